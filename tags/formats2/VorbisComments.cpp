/*
 * Reads and writes a Vorbis comment list: vendor text, item count, then NAME=value items, each
 * text or item preceded by its length as a 32-bit little-endian number. Reading calls the caller's
 * ensure before every read or skip, so a length from the data is checked before it sizes a buffer.
 * A list that breaks off keeps what was read so far and returns before Complete is set. Writing
 * encodes and measures everything first, then appends to a single buffer.
 */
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

TVorbisCommentList ReadVorbisComments(TStream &stream, const TEnsureBytes &ensure, TVorbisItems items)
{
    TVorbisCommentList list;
    uint32_t vendorLength = 0;
    QByteArray vendor;
    if (!readLE32(stream, ensure, vendorLength) || !readBytes(stream, ensure, vendorLength, vendor))
        return list;
    list.Vendor = QString::fromUtf8(vendor);
    if (!readLE32(stream, ensure, list.DeclaredCount))
        return list;
    // With Skip the loop never runs: the list counts as complete after vendor and count, and the
    // stream stays at the first item.
    for (uint32_t i = 0; items != TVorbisItems::Skip && i < list.DeclaredCount; ++i) {
        if (list.Items.size() >= size_t(kMaxTagFields))
            return list; // countless tiny fields: the rest reads as damaged
        uint32_t length = 0;
        // A length with the sign bit set is not a length: what follows is not comments.
        if (!readLE32(stream, ensure, length) || int32_t(length) < 0)
            return list;
        if (length == 0)
            continue;
        // Check walks the lengths to prove the list is whole without copying values, so Items
        // stays empty.
        if (items == TVorbisItems::Check) {
            if (!ensure(length))
                return list;
            stream.Seek(length, TSeekOrigin::soCurrent);
            continue;
        }
        QByteArray bytes;
        if (!readBytes(stream, ensure, length, bytes))
            return list;
        TVorbisCommentItem item;
        // An item without "=" is dropped without ending the read, so Items can hold fewer entries
        // than DeclaredCount.
        if (SplitCommentItem(std::move(bytes), item.Name, item.Value))
            list.Items.push_back(std::move(item));
    }
    list.Complete = true;
    return list;
}

TVorbisCommentList ReadVorbisComments(const QByteArray &body)
{
    TMemoryStream stream(body);
    // The stream is captured by reference, so each check measures from the current position.
    return ReadVorbisComments(stream,
                              [&](uint64_t count) { return FitsWithin(stream.Position(), count, stream.Size()); });
}

// bytesToFollow only enlarges the reservation for what the caller appends next; nothing is written
// for it.
void AppendVorbisComments(QByteArray &out, const QString &vendor, const std::vector<TVorbisCommentItem> &items,
                          bool upperCaseNames, qsizetype bytesToFollow)
{
    const QByteArray vendorBytes = vendor.toUtf8();
    std::vector<QByteArray> names;
    names.reserve(items.size());
    // The 8 covers the vendor length and the item count. Vendor "abc" with the one item TITLE=Hi
    // gives 8 + 3 + 4 + 5 + 1 + 2 = 23 bytes.
    qsizetype size = 8 + vendorBytes.size();
    for (const TVorbisCommentItem &item : items) {
        const QByteArray name = item.Name.toUtf8();
        names.push_back(upperCaseNames ? AsciiUpperCase(name) : name);
        size += 4 + names.back().size() + 1 + item.Value.size();
    }
    // Sized once and filled in place: a picture's value is copied only into the list.
    out.reserve(out.size() + size + bytesToFollow);
    PutU32LE(out, uint32_t(vendorBytes.size()));
    out += vendorBytes;
    PutU32LE(out, uint32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        PutU32LE(out, uint32_t(names[i].size() + 1 + items[i].Value.size()));
        out += names[i];
        out += '=';
        out += items[i].Value;
    }
}

QByteArray BuildVorbisComments(const QString &vendor, const std::vector<TVorbisCommentItem> &items, bool upperCaseNames)
{
    QByteArray out;
    AppendVorbisComments(out, vendor, items, upperCaseNames, 0);
    return out;
}

bool SplitCommentItem(QByteArray item, QString &name, QByteArray &value)
{
    // The first "=" splits, so a value may contain more: "a=b=c" gives name "A" and value "b=c".
    // On false, name and value are left untouched.
    const qsizetype eq = item.indexOf('=');
    if (eq < 0)
        return false;
    name = QString::fromUtf8(AsciiUpperCase(item.left(eq)));
    // Removing from the front of bytes held once moves where they begin instead of the bytes.
    item.remove(0, eq + 1);
    value = std::move(item);
    return true;
}
