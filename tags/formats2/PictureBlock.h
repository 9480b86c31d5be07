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

// The FLAC and Ogg cover-art infos carry the block's fields under the same names; the MIME
// type is given by the caller, as each library encodes or decodes it its own way.
template <typename Info>
TPictureBlock PictureBlockOf(const Info &info, const QByteArray &mimeType)
{
    TPictureBlock block;
    block.PictureType = info.PictureType;
    block.MIMEType = mimeType;
    block.Description = info.Description;
    block.Width = info.Width;
    block.Height = info.Height;
    block.ColorDepth = info.ColorDepth;
    block.NoOfColors = info.NoOfColors;
    return block;
}

template <typename Info>
void CopyPictureFields(const TPictureBlock &block, const QString &mimeType, Info &info)
{
    info.PictureType = block.PictureType;
    info.MIMEType = mimeType;
    info.Description = block.Description;
    info.Width = block.Width;
    info.Height = block.Height;
    info.ColorDepth = block.ColorDepth;
    info.NoOfColors = block.NoOfColors;
}

// The body of the fields (DataOffset and DataSize are not used) followed by the picture's
// length and bytes; without a picture the body ends after the number of colours.
QByteArray BuildPictureBlock(const TPictureBlock &fields, const QByteArray *picture);
// Whether body is what BuildPictureBlock makes of fields and picture, found without building it:
// a picture runs to megabytes.
bool IsPictureBlockOf(const QByteArray &body, const TPictureBlock &fields, const QByteArray *picture);
