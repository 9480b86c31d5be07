/*
 * Splits an ASF header into its objects and joins them again, on top of small little-endian
 * readers and writers. parseHeader walks the bytes with a TAsfReader, which throws EAsfError
 * instead of passing its end, and keeps each object as a slice of the input. The first Header
 * Extension is also split into a list of its own; serializeHeader builds that object anew from the
 * list and takes the others as they are. Sizes and counts are computed on writing, so objects can
 * be changed without keeping totals up to date.
 */
#include "platform/asf/AsfObjects.h"

#include "platform/files/Stream.h"

#include <cstring>

namespace qv::asf {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw EAsfError(QStringLiteral("Bad GUID text"));
}

} // namespace

// Hyphens are skipped wherever they stand, and 32 hex digits are required; fewer, or another
// character among them, throws.
TAsfGuid guidFromText(const char *text)
{
    // The text reads most-significant first; the first three groups are stored little-endian.
    uint8_t plain[16];
    int n = 0;
    for (const char *p = text; *p && n < 32; ++p) {
        if (*p == '-')
            continue;
        const int v = hexValue(*p);
        // The first digit of a pair assigns the byte and the second adds the low half: 7 and 5
        // give 0x70, then 0x75. The assignment matters because plain starts uninitialised.
        if (n % 2 == 0)
            plain[n / 2] = uint8_t(v << 4);
        else
            plain[n / 2] |= uint8_t(v);
        ++n;
    }
    if (n != 32)
        throw EAsfError(QStringLiteral("Bad GUID text"));
    // Reverses the first groups of 4, 2 and 2 bytes and leaves the last 8 alone: 75B22630 is
    // stored as 30 26 B2 75.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    TAsfGuid g{};
    for (int i = 0; i < 16; ++i)
        g[i] = plain[order[i]];
    return g;
}

QByteArray guidBytes(const TAsfGuid &guid)
{
    return QByteArray(reinterpret_cast<const char *>(guid.data()), 16);
}

namespace guids {
// These constants are filled in during start-up, so static initialisers in other source files must
// not depend on them.
const TAsfGuid Header = guidFromText("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const TAsfGuid Data = guidFromText("75B22636-668E-11CF-A6D9-00AA0062CE6C");
const TAsfGuid FileProperties = guidFromText("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const TAsfGuid StreamProperties = guidFromText("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
const TAsfGuid HeaderExtension = guidFromText("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
const TAsfGuid HeaderExtensionReserved = guidFromText("ABD3D211-A9BA-11CF-8EE6-00C00C205365");
const TAsfGuid CodecList = guidFromText("86D15240-311D-11D0-A3A4-00A0C90348F6");
const TAsfGuid ContentDescription = guidFromText("75B22633-668E-11CF-A6D9-00AA0062CE6C");
const TAsfGuid ExtendedContentDescription = guidFromText("D2D0A440-E307-11D2-97F0-00A0C95EA850");
const TAsfGuid StreamBitrateProperties = guidFromText("7BF875CE-468D-11D1-8D82-006097C9A2B2");
const TAsfGuid ContentEncryption = guidFromText("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E");
const TAsfGuid ExtendedContentEncryption = guidFromText("298AE614-2622-4C17-B935-DAE07EE9289C");
const TAsfGuid Padding = guidFromText("1806D474-CADF-4509-A4BA-9AABCB96AAE8");
const TAsfGuid Metadata = guidFromText("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
const TAsfGuid MetadataLibrary = guidFromText("44231C94-9498-49D1-A141-1D134E457054");
const TAsfGuid AudioMedia = guidFromText("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
const TAsfGuid VideoMedia = guidFromText("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
} // namespace guids

// begin and end are offsets into data, and position() counts from the start of data as well, not
// from begin.
TAsfReader::TAsfReader(const QByteArray &data, int64_t begin, int64_t end) : data_(data), pos_(begin), end_(end)
{
    if (begin < 0 || end < begin || end > data.size())
        throw EAsfError(QStringLiteral("ASF structure outside its data"));
}

void TAsfReader::need(int64_t count) const
{
    // Comparing with the bytes left, not adding count to the position, keeps a huge count from
    // overflowing.
    if (count < 0 || count > end_ - pos_)
        throw EAsfError(QStringLiteral("ASF structure runs past its enclosing object"));
}

uint8_t TAsfReader::u8()
{
    need(1);
    return uint8_t(data_.at(qsizetype(pos_++)));
}

uint16_t TAsfReader::u16()
{
    need(2);
    const auto *p = reinterpret_cast<const uint8_t *>(data_.constData() + pos_);
    pos_ += 2;
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t TAsfReader::u32()
{
    // The low half needs a statement of its own: within one expression the two reads could run in
    // either order and swap the halves.
    const uint32_t lo = u16();
    return lo | (uint32_t(u16()) << 16);
}

uint64_t TAsfReader::u64()
{
    const uint64_t lo = u32();
    return lo | (uint64_t(u32()) << 32);
}

TAsfGuid TAsfReader::guid()
{
    need(16);
    TAsfGuid g{};
    std::memcpy(g.data(), data_.constData() + pos_, 16);
    pos_ += 16;
    return g;
}

QByteArray TAsfReader::bytes(int64_t count)
{
    need(count);
    // Returns a slice of the data without copying, which keeps large pictures cheap.
    QByteArray out = SharedSlice(data_, qsizetype(pos_), qsizetype(count));
    pos_ += count;
    return out;
}

void TAsfReader::skip(int64_t count)
{
    need(count);
    pos_ += count;
}

void putU16(QByteArray &out, uint16_t value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

// Low half first: 0x12345678 is appended as 78 56 34 12.
void putU32(QByteArray &out, uint32_t value)
{
    putU16(out, uint16_t(value));
    putU16(out, uint16_t(value >> 16));
}

void putU64(QByteArray &out, uint64_t value)
{
    putU32(out, uint32_t(value));
    putU32(out, uint32_t(value >> 32));
}

// Overwrites bytes that must already exist; the caller ensures that offset + 4 lies within the
// array.
void patchU32(QByteArray &out, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = char((value >> (8 * i)) & 0xFF);
}

void patchU64(QByteArray &out, int offset, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Builds the value from the highest byte down, without a bounds check of its own. The cast to
// uint8_t stops a byte from 0x80 up from being sign-extended into the higher bits.
uint64_t readU64At(const QByteArray &data, int offset)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | uint8_t(data[offset + i]);
    return v;
}

QByteArray makeObject(const TAsfGuid &id, const QByteArray &payload)
{
    QByteArray out = guidBytes(id);
    // The stored size includes the 24-byte object header, so an empty payload gives 24.
    putU64(out, uint64_t(payload.size()) + ObjectHeaderSize);
    out += payload;
    return out;
}

namespace {

// Splits [begin, end) of data into objects; each object's size must fit what is left.
std::vector<TAsfObject> readObjects(const QByteArray &data, int64_t begin, int64_t end)
{
    std::vector<TAsfObject> objects;
    TAsfReader r(data, begin, end);
    while (!r.atEnd()) {
        const int64_t start = r.position();
        TAsfObject obj;
        obj.id = r.guid();
        const uint64_t size = r.u64();
        // The test comes before the size is made signed, so a huge value cannot turn negative. The
        // lower bound makes each round consume at least 24 bytes, so the loop ends; a shorter
        // remainder throws from the reader.
        if (size < uint64_t(ObjectHeaderSize) || size > uint64_t(end - start))
            throw EAsfError(QStringLiteral("ASF object size outside its enclosing object"));
        obj.bytes = SharedSlice(data, qsizetype(start), qsizetype(size));
        r.skip(int64_t(size) - ObjectHeaderSize);
        objects.push_back(std::move(obj));
    }
    return objects;
}

} // namespace

// Returns the first match at top level, or null. The pointer goes into the vector and is valid
// only until that list changes.
const TAsfObject *TAsfHeader::find(const TAsfGuid &id) const
{
    for (const auto &o : objects)
        if (o.id == id)
            return &o;
    return nullptr;
}

const TAsfObject *TAsfHeader::findInExtension(const TAsfGuid &id) const
{
    for (const auto &o : extensionObjects)
        if (o.id == id)
            return &o;
    return nullptr;
}

TAsfHeader parseHeader(const QByteArray &bytes)
{
    TAsfReader r(bytes, 0, bytes.size());
    if (r.guid() != guids::Header)
        throw EAsfError(QStringLiteral("Not an ASF file"));
    const uint64_t size = r.u64();
    if (size < uint64_t(HeaderObjectPrefixSize) || size > uint64_t(bytes.size()))
        throw EAsfError(QStringLiteral("ASF header size outside the file"));
    TAsfHeader h;
    h.size = int64_t(size);
    r.skip(4); // object count: recomputed on writing
    h.reserved = r.bytes(2);
    h.objects = readObjects(bytes, HeaderObjectPrefixSize, h.size);
    // Only the first Header Extension is split up; a further one stays an ordinary object and is
    // written back as it was.
    for (size_t i = 0; i < h.objects.size(); ++i) {
        if (h.objects[i].id != guids::HeaderExtension)
            continue;
        const QByteArray &ext = h.objects[i].bytes;
        TAsfReader er(ext, ObjectHeaderSize, ext.size());
        // These 18 bytes are kept as read and written back in front of the new data size.
        QByteArray reserved = er.bytes(18);
        const uint32_t dataSize = er.u32();
        if (dataSize > uint64_t(er.remaining()))
            throw EAsfError(QStringLiteral("ASF header extension data outside its object"));
        // The entry in objects keeps its old bytes, but from here on extensionObjects is what gets
        // written for it.
        h.extensionIndex = int(i);
        h.extensionReserved = reserved;
        h.extensionObjects = readObjects(ext, er.position(), er.position() + dataSize);
        break;
    }
    return h;
}

QByteArray serializeHeader(const TAsfHeader &header)
{
    QByteArray body;
    for (size_t i = 0; i < header.objects.size(); ++i) {
        if (int(i) != header.extensionIndex) {
            body += header.objects[i].bytes;
            continue;
        }
        QByteArray data;
        for (const auto &o : header.extensionObjects)
            data += o.bytes;
        QByteArray payload = header.extensionReserved;
        putU32(payload, uint32_t(data.size()));
        body += makeObject(guids::HeaderExtension, payload + data);
    }
    QByteArray out = guidBytes(guids::Header);
    putU64(out, uint64_t(body.size()) + HeaderObjectPrefixSize);
    // Counts top-level objects; the extension counts as one, whatever it contains.
    putU32(out, uint32_t(header.objects.size()));
    out += header.reserved;
    out += body;
    return out;
}

// Must follow serializeHeader step by step, because finishHeader uses this figure to resize
// Padding and to set the file size without building the header.
int64_t serializedHeaderSize(const TAsfHeader &header)
{
    // The Header Object's ID and size, its object count, its reserved bytes.
    int64_t size = ObjectHeaderSize + 4 + header.reserved.size();
    for (size_t i = 0; i < header.objects.size(); ++i) {
        if (int(i) != header.extensionIndex) {
            size += header.objects[i].bytes.size();
            continue;
        }
        // An empty extension still takes 24 + 18 + 4 = 46 bytes.
        size += ObjectHeaderSize + header.extensionReserved.size() + 4;
        for (const auto &o : header.extensionObjects)
            size += o.bytes.size();
    }
    return size;
}

} // namespace qv::asf
