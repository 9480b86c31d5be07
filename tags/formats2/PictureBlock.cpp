#include "tags/formats2/PictureBlock.h"

#include "tags/formats2/ByteReader.h"

namespace {

void appendBE32(QByteArray &out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void appendSized(QByteArray &out, const QByteArray &bytes)
{
    appendBE32(out, uint32_t(bytes.size()));
    out += bytes;
}

} // namespace

TPictureBlock ReadPictureBlock(const QByteArray &body)
{
    TByteReader r(body);
    TPictureBlock block;
    block.PictureType = r.U32BE();
    block.MIMEType = r.Bytes(r.U32BE());
    block.Description = QString::fromUtf8(r.Bytes(r.U32BE()));
    block.Width = r.U32BE();
    block.Height = r.U32BE();
    block.ColorDepth = r.U32BE();
    block.NoOfColors = r.U32BE();
    block.DataSize = r.U32BE();
    block.DataOffset = r.Position();
    r.Skip(block.DataSize);
    return block;
}

QByteArray BuildPictureBlock(const TPictureBlock &fields, const QByteArray *picture)
{
    QByteArray body;
    appendBE32(body, fields.PictureType);
    appendSized(body, fields.MIMEType);
    appendSized(body, fields.Description.toUtf8());
    appendBE32(body, fields.Width);
    appendBE32(body, fields.Height);
    appendBE32(body, fields.ColorDepth);
    appendBE32(body, fields.NoOfColors);
    if (picture)
        appendSized(body, *picture);
    return body;
}
