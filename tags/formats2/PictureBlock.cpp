/*
 * Turns a picture body into its fields and back, and checks a body against fields and a picture
 * without assembling the full body. The check builds its leading part with the same builder, so
 * both agree on the layout.
 */
#include "tags/formats2/PictureBlock.h"

#include "tags/formats2/ByteReader.h"

namespace {

void appendSized(QByteArray &out, const QByteArray &bytes)
{
    PutU32BE(out, uint32_t(bytes.size()));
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
    // Taken before the skip, so the image is located rather than copied; the skip then holds the
    // stated size against the body's end.
    block.DataOffset = r.Position();
    r.Skip(block.DataSize);
    return block;
}

QByteArray BuildPictureBlock(const TPictureBlock &fields, const QByteArray *picture)
{
    QByteArray body;
    PutU32BE(body, fields.PictureType);
    appendSized(body, fields.MIMEType);
    appendSized(body, fields.Description.toUtf8());
    PutU32BE(body, fields.Width);
    PutU32BE(body, fields.Height);
    PutU32BE(body, fields.ColorDepth);
    PutU32BE(body, fields.NoOfColors);
    if (picture)
        appendSized(body, *picture);
    return body;
}

bool IsPictureBlockOf(const QByteArray &body, const TPictureBlock &fields, const QByteArray *picture)
{
    const QByteArray head = BuildPictureBlock(fields, nullptr);
    if (!picture)
        return body == head;
    // The 4 is the picture's length field. With a 9-byte MIME type and no description, head is 37
    // bytes and the picture starts at 41. The size test below comes first and keeps the later
    // reads inside body.
    const qsizetype pictureAt = head.size() + 4;
    return body.size() == pictureAt + picture->size() && body.startsWith(head)
           && GetU32BE(reinterpret_cast<const uint8_t *>(body.constData()) + head.size()) == uint32_t(picture->size())
           && QByteArrayView(body).sliced(pictureAt) == *picture;
}
