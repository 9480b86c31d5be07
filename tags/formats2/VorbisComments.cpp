#include "tags/formats2/VorbisComments.h"

#include "tags/formats1/Bounds.h"
#include "tags/formats1/TagLimits.h"
#include "tags/formats2/AsciiText.h"
#include "tags/formats2/ByteReader.h"

namespace {

bool readLE32(TStream &stream, const TEnsureBytes &ensure, uint32_t &value)
{
    if (!ensure(4))
        return false;
    uint8_t b[4];
    if (stream.Read(b, 4) != 4)
        return false;
    value = GetU32LE(b);
    return true;
}

bool readBytes(TStream &stream, const TEnsureBytes &ensure, uint32_t count, QByteArray &bytes)
{
    if (!ensure(count))
        return false;
    bytes = stream.ReadBytes(count);
    return bytes.size() == qsizetype(count);
}

} // namespace

TVorbisCommentList ReadVorbisComments(TStream &stream, const TEnsureBytes &ensure, bool withItems)
{
    TVorbisCommentList list;
    uint32_t vendorLength = 0;
    QByteArray vendor;
    if (!readLE32(stream, ensure, vendorLength) || !readBytes(stream, ensure, vendorLength, vendor))
        return list;
    list.Vendor = QString::fromUtf8(vendor);
    if (!readLE32(stream, ensure, list.DeclaredCount))
        return list;
    for (uint32_t i = 0; withItems && i < list.DeclaredCount; ++i) {
        if (list.Items.size() >= size_t(kMaxTagFields))
            return list; // countless tiny fields: the rest reads as damaged
        uint32_t length = 0;
        // A length with the sign bit set is not a length: what follows is not comments.
        if (!readLE32(stream, ensure, length) || int32_t(length) < 0)
            return list;
        if (length == 0)
            continue;
        QByteArray bytes;
        if (!readBytes(stream, ensure, length, bytes))
            return list;
        TVorbisCommentItem item;
        if (SplitCommentItem(bytes, item.Name, item.Value))
            list.Items.push_back(std::move(item));
    }
    list.Complete = true;
    return list;
}

TVorbisCommentList ReadVorbisComments(const QByteArray &body)
{
    TMemoryStream stream(body);
    return ReadVorbisComments(stream,
                              [&](uint64_t count) { return FitsWithin(stream.Position(), count, stream.Size()); });
}

QByteArray BuildVorbisComments(const QString &vendor, const std::vector<TVorbisCommentItem> &items, bool upperCaseNames)
{
    QByteArray out;
    const QByteArray vendorBytes = vendor.toUtf8();
    PutU32LE(out, uint32_t(vendorBytes.size()));
    out += vendorBytes;
    PutU32LE(out, uint32_t(items.size()));
    for (const TVorbisCommentItem &item : items) {
        const QByteArray name = item.Name.toUtf8();
        const QByteArray entry = (upperCaseNames ? AsciiUpperCase(name) : name) + '=' + item.Value;
        PutU32LE(out, uint32_t(entry.size()));
        out += entry;
    }
    return out;
}

bool SplitCommentItem(const QByteArray &item, QString &name, QByteArray &value)
{
    const qsizetype eq = item.indexOf('=');
    if (eq < 0)
        return false;
    name = QString::fromUtf8(AsciiUpperCase(item.left(eq)));
    value = item.mid(eq + 1);
    return true;
}
