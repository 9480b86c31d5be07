/*
 * Parses a PICTURE body field by field with a TByteReader and splits comment items.
 */
#include "tags/formats2/CommentBlocks.h"

#include "tags/formats2/AsciiText.h"
#include "tags/formats2/ByteReader.h"

TPictureBlock ReadPictureBlock(const QByteArray &body)
{
    TByteReader r(body);
    TPictureBlock block;
    block.PictureType = r.U32BE();
    // The inner U32BE() reads the length first, so Bytes() starts on the text.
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

bool SplitCommentItem(const QByteArray &item, QString &name, QByteArray &value)
{
    // Only the first "=" splits: "A=b=c" gives "A" and "b=c".
    const qsizetype eq = item.indexOf('=');
    if (eq < 0)
        return false;
    name = QString::fromUtf8(AsciiUpperCase(item.left(eq)));
    value = item.mid(eq + 1);
    return true;
}
