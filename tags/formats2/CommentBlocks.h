#pragma once
// Pieces of the comment layout that native FLAC and Ogg streams share: the PICTURE block
// (a FLAC metadata block, or the Base64 body of an Ogg METADATA_BLOCK_PICTURE comment) and
// the NAME=value comment item.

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
    // Where the image lies in the body.
    qsizetype DataOffset = 0;
    uint32_t DataSize = 0;
};

// Raises ETagFormatError when a length in the body runs past its end.
TPictureBlock ReadPictureBlock(const QByteArray &body);

// A comment's name upper-cased (ASCII letters only) and its value's bytes; false when the
// item has no "=".
bool SplitCommentItem(const QByteArray &item, QString &name, QByteArray &value);
