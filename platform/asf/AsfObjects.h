#pragma once
// ASF header structure: object identifiers, a bounds-checked little-endian reader and writer,
// and the object tree of a file's Header Object (top level and inside the Header Extension).

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qv::asf {

class EAsfError : public std::runtime_error {
public:
    explicit EAsfError(const QString &message) : std::runtime_error(message.toStdString()) {}
    virtual QString className() const { return QStringLiteral("EAsfError"); }
};

// A GUID as its 16 bytes lie in the file (first three groups little-endian).
using TAsfGuid = std::array<uint8_t, 16>;
TAsfGuid guidFromText(const char *text); // "75B22630-668E-11CF-A6D9-00AA0062CE6C"
QByteArray guidBytes(const TAsfGuid &guid);

namespace guids {
extern const TAsfGuid Header;
extern const TAsfGuid Data;
extern const TAsfGuid FileProperties;
extern const TAsfGuid StreamProperties;
extern const TAsfGuid HeaderExtension;
extern const TAsfGuid HeaderExtensionReserved;
extern const TAsfGuid CodecList;
extern const TAsfGuid ContentDescription;
extern const TAsfGuid ExtendedContentDescription;
extern const TAsfGuid StreamBitrateProperties;
extern const TAsfGuid ContentEncryption;
extern const TAsfGuid ExtendedContentEncryption;
extern const TAsfGuid Padding;
extern const TAsfGuid Metadata;
extern const TAsfGuid MetadataLibrary;
extern const TAsfGuid AudioMedia;
extern const TAsfGuid VideoMedia;
} // namespace guids

// Object header: GUID + 64-bit size.
constexpr int ObjectHeaderSize = 24;
// Header Object: object header + object count (4) + two reserved bytes.
constexpr int HeaderObjectPrefixSize = 30;
// Header Extension: object header + reserved GUID (16) + reserved word (2) + data size (4).
constexpr int HeaderExtensionPrefixSize = 46;
// A header larger than this is refused rather than read into memory.
constexpr int64_t MaxHeaderSize = 256LL * 1024 * 1024;

// Reads little-endian values from a byte range; any read past the range raises EAsfError,
// so every length taken from the data is checked against its enclosing object before use.
class TAsfReader {
public:
    TAsfReader(const QByteArray &data, int64_t begin, int64_t end);
    int64_t position() const { return pos_; }
    int64_t remaining() const { return end_ - pos_; }
    bool atEnd() const { return pos_ >= end_; }
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    TAsfGuid guid();
    QByteArray bytes(int64_t count);
    void skip(int64_t count);

private:
    void need(int64_t count) const;
    const QByteArray &data_;
    int64_t pos_;
    int64_t end_;
};

void putU16(QByteArray &out, uint16_t value);
void putU32(QByteArray &out, uint32_t value);
void putU64(QByteArray &out, uint64_t value);
void patchU32(QByteArray &out, int offset, uint32_t value);
void patchU64(QByteArray &out, int offset, uint64_t value);
uint64_t readU64At(const QByteArray &data, int offset); // caller guarantees the range

// One object: its identifier and all its bytes, the 24-byte object header included.
struct TAsfObject {
    TAsfGuid id{};
    QByteArray bytes;
    // Payload (bytes after the object header).
    QByteArray payload() const { return bytes.mid(ObjectHeaderSize); }
};

// Wraps a payload into an object with the given identifier.
QByteArray makeObject(const TAsfGuid &id, const QByteArray &payload);

// The parsed Header Object. Objects inside the Header Extension are listed apart.
struct TAsfHeader {
    QByteArray reserved;             // the two reserved bytes after the object count
    std::vector<TAsfObject> objects; // top-level objects, in file order
    int extensionIndex = -1;         // position of the Header Extension in objects, or -1
    QByteArray extensionReserved;    // its reserved GUID and word (18 bytes)
    std::vector<TAsfObject> extensionObjects;
    int64_t size = 0; // the Header Object's size in the file

    const TAsfObject *find(const TAsfGuid &id) const;
    const TAsfObject *findInExtension(const TAsfGuid &id) const;
};

// Parses a complete Header Object (bytes starts with its GUID). Raises EAsfError on any damage.
TAsfHeader parseHeader(const QByteArray &bytes);

// Serialises a header: the reserved bytes, the given top-level objects, with the Header
// Extension (when extensionIndex >= 0) rebuilt from extensionObjects.
QByteArray serializeHeader(const TAsfHeader &header);
// The size serializeHeader gives, without building it.
int64_t serializedHeaderSize(const TAsfHeader &header);

} // namespace qv::asf
