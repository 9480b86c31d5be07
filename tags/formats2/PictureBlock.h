#pragma once
// The PICTURE body that native FLAC and Ogg streams share: a FLAC metadata block of its own, or
// the Base64 text of an Ogg METADATA_BLOCK_PICTURE comment. Every number is 32-bit big-endian.

#include <QByteArray>
#include <QString>
#include <cstdint>

struct TPictureBlock {
    uint32_t PictureType = 0;
    // As stored: the FLAC reader takes it as Latin-1, the Ogg reader as UTF-8.
    QByteArray MIMEType;
    QString Description;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t ColorDepth = 0;
    uint32_t NoOfColors = 0;
    // Where the image lies in the body (filled by reading).
    qsizetype DataOffset = 0;
    uint32_t DataSize = 0;
};

// Raises ETagFormatError when a length in the body runs past its end.
TPictureBlock ReadPictureBlock(const QByteArray &body);

// The body of the fields (DataOffset and DataSize are not used) followed by the picture's
// length and bytes; without a picture the body ends after the number of colours.
QByteArray BuildPictureBlock(const TPictureBlock &fields, const QByteArray *picture);
