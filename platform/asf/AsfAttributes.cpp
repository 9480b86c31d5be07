/*
 * Converts between the metadata objects of an ASF header and one flat list of attributes. On
 * reading, each object is cut into records that pass through appendStored, which brings values
 * into the editor's layout, while records of other streams or languages are set aside unchanged.
 * On writing, each attribute that is not read-only is given a destination, the payloads are built
 * in full, and placeObject then swaps them into the header while keeping extensionIndex on the
 * Header Extension. The foreign records from a read must be handed to the following write, or they
 * are lost.
 */
#include "platform/asf/AsfAttributes.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>

namespace qv::asf {

namespace {

// The order is that of the lengths and texts in the object; reading and writing both use the index
// as the slot.
const std::array<QString, 5> ContentDescriptionNames = {QStringLiteral("Title"), QStringLiteral("Author"),
                                                        QStringLiteral("Copyright"), QStringLiteral("Description"),
                                                        QStringLiteral("Rating")};

// The most a 16-bit field can hold; it limits record counts as well as byte lengths.
constexpr int64_t MaxWordLength = 0xFFFF;
constexpr int64_t MaxDwordLength = 0xFFFFFFFFLL;

// Stored type codes of the Extended Content Description, Metadata and Metadata Library.
enum StoredType : uint16_t { sString = 0, sBinary = 1, sBool = 2, sDword = 3, sQword = 4, sWord = 5, sGuid = 6 };

// The two numberings differ, so a cast would not do: stored 3 is a Dword, which the attribute API
// numbers 0, while stored 0 is a String.
TAsfDataType fromStored(uint16_t code)
{
    switch (code) {
    case sString: return TAsfDataType::String;
    case sBinary: return TAsfDataType::Binary;
    case sBool: return TAsfDataType::Bool;
    case sDword: return TAsfDataType::Dword;
    case sQword: return TAsfDataType::Qword;
    case sWord: return TAsfDataType::Word;
    case sGuid: return TAsfDataType::Guid;
    }
    throw EAsfError(QStringLiteral("Unknown ASF attribute type %1").arg(code));
}

uint16_t toStored(TAsfDataType type)
{
    switch (type) {
    case TAsfDataType::String: return sString;
    case TAsfDataType::Binary: return sBinary;
    case TAsfDataType::Bool: return sBool;
    case TAsfDataType::Dword: return sDword;
    case TAsfDataType::Qword: return sQword;
    case TAsfDataType::Word: return sWord;
    case TAsfDataType::Guid: return sGuid;
    }
    return sBinary;
}

// Halving the size ignores an odd last byte, and all trailing 0 units go, so a text made only of
// terminators decodes as empty.
QString decodeName(const QByteArray &bytes)
{
    QString s = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

// The terminator counts towards the stored length: "Title" takes 5 * 2 + 2 = 12 bytes.
QByteArray encodeName(const QString &name)
{
    QByteArray out(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
    out.append(2, '\0');
    return out;
}

// Brings a stored value into the editor's layout for its type.
QByteArray normalizeValue(TAsfDataType type, QByteArray value)
{
    if (type == TAsfDataType::String) {
        // An odd last byte is half a unit; dropping it keeps the terminator added below on a unit
        // boundary.
        if (value.size() % 2)
            value.chop(1);
        // An empty value stays empty instead of becoming a lone terminator.
        if (!value.isEmpty() && !value.endsWith(QByteArray(2, '\0')))
            value.append(2, '\0');
        return value;
    }
    const int size = fixedValueSize(type);
    if (size < 0)
        return value;
    if (type == TAsfDataType::Bool) {
        // Any non-zero byte means true, whatever the stored width: the two bytes 01 00 become 01
        // 00 00 00. An empty value is false, as both counts are 0.
        bool set = value.count('\0') != value.size();
        QByteArray b(4, '\0');
        b[0] = set ? 1 : 0;
        return b;
    }
    // Numbers are little-endian, so zeros added at the end leave the value unchanged; surplus
    // bytes are cut off.
    value.resize(size, '\0');
    return value;
}

// Appends an attribute read from a stored record; damaged pictures are left out.
void appendStored(std::vector<TAsfAttribute> &out, const QString &name, TAsfDataType type, QByteArray value)
{
    TAsfAttribute a;
    a.name = name;
    a.type = type;
    if (isPictureAttribute(a)) {
        // The check only decides whether to keep the picture: catching the error here drops one
        // bad picture instead of failing the whole read. The value stays in its stored form, and
        // readAttributes converts it later if asked.
        try {
            storedPictureParts(value);
        } catch (const EAsfError &) {
            return;
        }
        a.value = std::move(value);
    } else {
        a.value = normalizeValue(type, std::move(value));
    }
    out.push_back(std::move(a));
}

void readContentDescription(const TAsfObject &obj, std::vector<TAsfAttribute> &out)
{
    TAsfReader r(obj.bytes, ObjectHeaderSize, obj.bytes.size());
    uint16_t lengths[5];
    // All five lengths stand before the first text, so they must be read before any text is.
    for (auto &l : lengths)
        l = r.u16();
    for (int i = 0; i < 5; ++i) {
        // The bytes are taken even when the text turns out to be empty, so that the reader stands
        // at the start of the next one.
        QByteArray value = r.bytes(lengths[i]);
        if (decodeName(value).isEmpty())
            continue;
        appendStored(out, ContentDescriptionNames[i], TAsfDataType::String, value);
    }
}

void readExtendedContentDescription(const TAsfObject &obj, std::vector<TAsfAttribute> &out)
{
    TAsfReader r(obj.bytes, ObjectHeaderSize, obj.bytes.size());
    const uint16_t count = r.u16();
    for (int i = 0; i < count; ++i) {
        const QString name = decodeName(r.bytes(r.u16()));
        const uint16_t code = r.u16();
        // fromStored would accept a GUID (6), but this object's types end at Word (5).
        if (code > sWord)
            throw EAsfError(QStringLiteral("Unknown ASF descriptor type %1").arg(code));
        QByteArray value = r.bytes(r.u16());
        appendStored(out, name, fromStored(code), value);
    }
}

// Metadata and Metadata Library share one record layout; the Metadata object's first word is
// reserved, the library's the language index.
void readMetadataRecords(const TAsfObject &obj, bool library, std::vector<TAsfAttribute> &out,
                         std::vector<QByteArray> &foreign)
{
    TAsfReader r(obj.bytes, ObjectHeaderSize, obj.bytes.size());
    const uint16_t count = r.u16();
    for (int i = 0; i < count; ++i) {
        const int64_t start = r.position();
        const uint16_t language = r.u16();
        const uint16_t stream = r.u16();
        const uint16_t nameLength = r.u16();
        const uint16_t code = r.u16();
        const uint32_t dataLength = r.u32();
        const QByteArray nameBytes = r.bytes(nameLength);
        // Tested before fromStored, so a foreign record of an unknown type is kept rather than
        // raising an error. The first word of a plain Metadata record is never tested.
        if (stream != 0 || (library && language != 0)) {
            r.skip(dataLength);
            // The slice runs from the record's first word to the end of its data: 12 bytes of
            // fixed fields, then name and data. A 6-byte name with 4 bytes of data gives 22 bytes,
            // ready to be written back as they are.
            foreign.push_back(obj.bytes.mid(start, r.position() - start));
            continue;
        }
        const TAsfDataType type = fromStored(code);
        appendStored(out, decodeName(nameBytes), type, r.bytes(dataLength));
    }
}

// Turns an editor value into its file form. Booleans take 2 bytes in the Metadata Library
// (shortBool) and 4 in the Extended Content Description. Pictures must be in the memory layout, so
// values read with TPictureValues::AsStored need pictureFileToMemory first; a damaged one raises
// EAsfError.
QByteArray storedValue(const TAsfAttribute &a, bool shortBool)
{
    if (a.type == TAsfDataType::Bool) {
        QByteArray b(shortBool ? 2 : 4, '\0');
        b[0] = a.value.count('\0') != a.value.size() ? 1 : 0;
        return b;
    }
    if (isPictureAttribute(a))
        return pictureMemoryToFile(a.value);
    return a.value;
}

// Sizes are measured in file form, since that is what the 16-bit length fields describe. A name of
// 32,766 characters takes 65,534 bytes with its terminator and fits; one more character makes
// 65,536 and does not.
bool fitsExtendedContent(const TAsfAttribute &a)
{
    return a.type != TAsfDataType::Guid && storedValue(a, false).size() <= MaxWordLength
           && encodeName(a.name).size() <= MaxWordLength;
}

// Replaces (or inserts before any padding, or removes when payload is empty) an object.
void placeObject(std::vector<TAsfObject> &objects, const TAsfGuid &id, const QByteArray &payload,
                 int *extensionIndex = nullptr)
{
    auto matches = [&](const TAsfObject &o) { return o.id == id; };
    auto it = std::find_if(objects.begin(), objects.end(), matches);
    // Later copies go; the first keeps its place.
    if (it != objects.end()) {
        // Erasing invalidates iterators from the erased place onwards but not it, which lies
        // before, so each search starts again from it + 1.
        for (auto later = std::find_if(it + 1, objects.end(), matches); later != objects.end();
             later = std::find_if(it + 1, objects.end(), matches)) {
            const int removed = int(later - objects.begin());
            objects.erase(later);
            // Removing an object ahead of the Header Extension moves it down one place: with index
            // 4 and removed 2, it becomes 3. An index of -1, meaning there is none, is never
            // greater and stays.
            if (extensionIndex && *extensionIndex > removed)
                --*extensionIndex;
        }
    }
    if (payload.isEmpty()) {
        if (it != objects.end()) {
            const int removed = int(it - objects.begin());
            objects.erase(it);
            if (extensionIndex && *extensionIndex > removed)
                --*extensionIndex;
        }
        return;
    }
    TAsfObject obj;
    obj.id = id;
    obj.bytes = makeObject(id, payload);
    // Overwriting in place moves no other object, so extensionIndex needs no change.
    if (it != objects.end()) {
        *it = std::move(obj);
        return;
    }
    // Without a padding object pad is the end of the list, and the new object is appended.
    auto pad = std::find_if(objects.begin(), objects.end(), [](const TAsfObject &o) { return o.id == guids::Padding; });
    // Taken before the insertion, which invalidates pad.
    const int at = int(pad - objects.begin());
    objects.insert(pad, std::move(obj));
    // An extension standing exactly at the insertion point is pushed back too, hence >=: inserting
    // at 2 turns index 2 into 3.
    if (extensionIndex && *extensionIndex >= at)
        ++*extensionIndex;
}

} // namespace

// These are sizes in the editor's layout, so Bool is 4 even though the Metadata Library stores it
// in 2 bytes.
int fixedValueSize(TAsfDataType type)
{
    switch (type) {
    case TAsfDataType::Dword:
    case TAsfDataType::Bool: return 4;
    case TAsfDataType::Qword: return 8;
    case TAsfDataType::Word: return 2;
    case TAsfDataType::Guid: return 16;
    case TAsfDataType::String:
    case TAsfDataType::Binary: return -1;
    }
    return -1;
}

// The codes run from 0 to 6 without a gap, so one upper bound is enough.
bool isKnownType(uint16_t code)
{
    return code <= uint16_t(TAsfDataType::Guid);
}

TStoredPictureParts storedPictureParts(const QByteArray &fileValue)
{
    TAsfReader r(fileValue, 0, fileValue.size());
    TStoredPictureParts parts;
    parts.type = r.u8();
    parts.count = r.u32();
    // Two 0-terminated UTF-16 texts, then the data.
    int64_t mimeEnd = -1;
    // Steps by whole units from the first text, so two zero bytes that straddle neighbouring units
    // are not taken for a terminator. With "image/png" and no description, the first terminator is
    // at 23 (mimeEnd 25) and the second at 25, giving textsEnd 27.
    for (int64_t p = StoredPictureHeaderSize; p + 1 < fileValue.size(); p += 2) {
        if (fileValue.at(qsizetype(p)) == 0 && fileValue.at(qsizetype(p + 1)) == 0) {
            if (mimeEnd < 0) {
                mimeEnd = p + 2;
            } else {
                parts.textsEnd = p + 2;
                break;
            }
        }
    }
    // textsEnd is still 0 when a terminator is lacking. The subtraction cannot go negative, as a
    // terminator lies wholly inside the value. Bytes beyond count are tolerated.
    if (parts.textsEnd == 0 || uint64_t(parts.count) > uint64_t(fileValue.size() - parts.textsEnd))
        throw EAsfError(QStringLiteral("Damaged picture attribute"));
    return parts;
}

void writePictureMemoryHead(char *to, uint8_t type, uint32_t count)
{
    // The head is 8 bytes of slot, 1 of type, 8 of slot, 4 of count and 8 of slot: type at 8,
    // count at 8 + 1 + 8 = 17, 29 bytes in all.
    constexpr int TypeAt = 8, CountAt = 17;
    std::memset(to, 0, PictureHeaderSize);
    to[TypeAt] = char(type);
    // Writes the count low byte first whatever the machine's byte order: 0x12345 becomes 45 23 01
    // 00.
    for (int i = 0; i < 4; ++i)
        to[CountAt + i] = char(count >> (8 * i));
}

QByteArray pictureFileToMemory(const QByteArray &fileValue)
{
    const TStoredPictureParts parts = storedPictureParts(fileValue);
    // Texts and picture are adjacent in both layouts, so one copy moves them together. With
    // textsEnd 27 and 1,000 picture bytes, rest is 1,022 and the result 1,051 bytes; anything
    // after the picture is left behind.
    const int64_t rest = parts.textsEnd - StoredPictureHeaderSize + parts.count;
    // May start uninitialised because the head and the copy below fill every byte.
    QByteArray out(qsizetype(PictureHeaderSize + rest), Qt::Uninitialized);
    writePictureMemoryHead(out.data(), parts.type, parts.count);
    std::memcpy(out.data() + PictureHeaderSize, fileValue.constData() + StoredPictureHeaderSize, size_t(rest));
    return out;
}

QByteArray pictureMemoryToFile(const QByteArray &memoryValue)
{
    TAsfReader r(memoryValue, 0, memoryValue.size());
    // The skips pass over the address slots, whose contents are ignored.
    r.skip(8);
    const uint8_t pictureType = r.u8();
    r.skip(8);
    const uint32_t count = r.u32();
    r.skip(8);
    int64_t descEnd = -1;
    int terminators = 0;
    for (int64_t p = PictureHeaderSize; p + 1 < memoryValue.size(); p += 2) {
        // The counter goes up only on a 0 unit, since && stops earlier otherwise; the second one
        // ends the description.
        if (memoryValue.at(qsizetype(p)) == 0 && memoryValue.at(qsizetype(p + 1)) == 0 && ++terminators == 2) {
            descEnd = p + 2;
            break;
        }
    }
    if (descEnd < 0 || uint64_t(count) > uint64_t(memoryValue.size() - descEnd))
        throw EAsfError(QStringLiteral("Damaged picture value"));
    QByteArray out;
    out.reserve(qsizetype(5 + (descEnd - PictureHeaderSize) + count));
    out.append(char(pictureType));
    putU32(out, count);
    out.append(memoryValue.constData() + PictureHeaderSize, qsizetype(descEnd - PictureHeaderSize));
    out.append(memoryValue.constData() + descEnd, qsizetype(count));
    return out;
}

// The name alone does not decide: a String called "WM/Picture" is handled as ordinary text.
bool isPictureAttribute(const TAsfAttribute &attribute)
{
    return attribute.type == TAsfDataType::Binary && attribute.name == PictureAttributeName;
}

std::vector<TAsfAttribute> readAttributes(const TAsfHeader &header, TAsfForeignRecords &foreign,
                                          TPictureValues pictures)
{
    std::vector<TAsfAttribute> out;
    // Clears records left from an earlier read, which would otherwise be written into this header.
    foreign = {};
    // A header should hold one of each; any further copies are read too, and merged on writing.
    for (const auto &o : header.objects)
        if (o.id == guids::ContentDescription)
            readContentDescription(o, out);
    for (const auto &o : header.objects)
        if (o.id == guids::ExtendedContentDescription)
            readExtendedContentDescription(o, out);
    // Either object may sit at the top level as well as inside the Header Extension.
    for (const auto *list : {&header.objects, &header.extensionObjects})
        for (const auto &o : *list)
            if (o.id == guids::Metadata)
                readMetadataRecords(o, false, out, foreign.metadata);
    for (const auto *list : {&header.objects, &header.extensionObjects})
        for (const auto &o : *list)
            if (o.id == guids::MetadataLibrary)
                readMetadataRecords(o, true, out, foreign.metadataLibrary);
    // Each picture in out has already passed storedPictureParts in appendStored, so the conversion
    // does not meet a damaged one.
    if (pictures == TPictureValues::MemoryLayout)
        for (auto &a : out)
            if (isPictureAttribute(a))
                a.value = pictureFileToMemory(a.value);
    return out;
}

void writeAttributes(TAsfHeader &header, const std::vector<TAsfAttribute> &attributes,
                     const TAsfForeignRecords &foreign)
{
    std::array<QByteArray, 5> cdValues;
    std::array<bool, 5> cdUsed{};
    QByteArray ecd, library;
    int ecdCount = 0;
    // Foreign records share the library's 16-bit record count with the attributes added below, so
    // they count from the start.
    int libraryCount = int(foreign.metadataLibrary.size());
    for (const auto &r : foreign.metadataLibrary)
        library += r;

    // Values of one name stay in one object, so that their order (the first picture is the
    // front one) survives reading back the Extended Content Description before the library.
    QSet<QString> libraryNames;
    // Needs a pass of its own, since a later value can decide where an earlier one goes: with
    // pictures of 20,000 and 100,000 bytes, both go to the library.
    for (const auto &a : attributes)
        if (!a.readOnly && !fitsExtendedContent(a))
            libraryNames.insert(a.name);

    for (const auto &a : attributes) {
        if (a.readOnly)
            continue;
        if (a.type == TAsfDataType::String) {
            auto it = std::find(ContentDescriptionNames.begin(), ContentDescriptionNames.end(), a.name);
            const int slot = int(it - ContentDescriptionNames.begin());
            // An empty text reads back as no attribute from here, so it goes with the others.
            if (it != ContentDescriptionNames.end() && !cdUsed[slot] && a.value.size() <= MaxWordLength
                && !decodeName(a.value).isEmpty()) {
                // Each slot holds one text. A second "Author" finds it taken and goes on to the
                // objects below.
                cdUsed[slot] = true;
                cdValues[slot] = a.value;
                continue;
            }
        }
        const QByteArray name = encodeName(a.name);
        // Once this object holds 65,535 records, the remaining attributes overflow into the
        // library.
        if (!libraryNames.contains(a.name) && ecdCount < MaxWordLength) {
            const QByteArray value = storedValue(a, false);
            putU16(ecd, uint16_t(name.size()));
            ecd += name;
            putU16(ecd, toStored(a.type));
            putU16(ecd, uint16_t(value.size()));
            ecd += value;
            ++ecdCount;
            continue;
        }
        const QByteArray libraryValue = storedValue(a, true);
        // Nothing in header has changed yet when this or storedValue raises an error, so a refused
        // attribute leaves the header as it was.
        if (name.size() > MaxWordLength || libraryValue.size() > MaxDwordLength || libraryCount >= MaxWordLength)
            throw EAsfError(QStringLiteral("ASF attribute \"%1\" is too large to store").arg(a.name));
        // The field order must match what readMetadataRecords expects: both lengths come before
        // the name and the data.
        putU16(library, 0); // language 0
        putU16(library, 0); // stream 0: the file
        putU16(library, uint16_t(name.size()));
        putU16(library, toStored(a.type));
        putU32(library, uint32_t(libraryValue.size()));
        library += name;
        library += libraryValue;
        ++libraryCount;
    }

    QByteArray cd;
    if (std::any_of(cdUsed.begin(), cdUsed.end(), [](bool b) { return b; })) {
        // Unused slots are written with length 0 so that the others keep their places. If no slot
        // is used, cd stays empty and placeObject removes the object.
        for (const auto &v : cdValues)
            putU16(cd, uint16_t(v.size()));
        for (const auto &v : cdValues)
            cd += v;
    }
    placeObject(header.objects, guids::ContentDescription, cd, &header.extensionIndex);
    // The count is known only after the loop, so it is put in front now. With no records ecd stays
    // empty, which removes the object instead of storing a zero count.
    if (ecdCount > 0) {
        QByteArray payload;
        putU16(payload, uint16_t(ecdCount));
        ecd.prepend(payload);
    }
    placeObject(header.objects, guids::ExtendedContentDescription, ecd, &header.extensionIndex);

    // Stream-0 records of a top-level Metadata or Metadata Library object were read above and are
    // rewritten below inside the Header Extension, where these objects belong.
    for (const auto *id : {&guids::Metadata, &guids::MetadataLibrary}) {
        // Goes on until none is left, as a header may hold several copies.
        while (true) {
            auto it = std::find_if(header.objects.begin(), header.objects.end(),
                                   [&](const TAsfObject &o) { return o.id == *id; });
            if (it == header.objects.end())
                break;
            const int removed = int(it - header.objects.begin());
            header.objects.erase(it);
            if (header.extensionIndex > removed)
                --header.extensionIndex;
        }
    }

    // Only foreign records return to the Metadata object; its stream-0 attributes have been placed
    // in the other objects above.
    QByteArray metadata;
    if (!foreign.metadata.empty()) {
        putU16(metadata, uint16_t(foreign.metadata.size()));
        for (const auto &r : foreign.metadata)
            metadata += r;
    }
    if (libraryCount > 0) {
        QByteArray payload;
        putU16(payload, uint16_t(libraryCount));
        library.prepend(payload);
    }
    // A header without an extension gets one only if there is something to put in it.
    if (header.extensionIndex < 0 && (!metadata.isEmpty() || !library.isEmpty())) {
        header.extensionReserved = guidBytes(guids::HeaderExtensionReserved);
        putU16(header.extensionReserved, 6);
        header.extensionObjects.clear();
        TAsfObject ext;
        ext.id = guids::HeaderExtension;
        auto pad = std::find_if(header.objects.begin(), header.objects.end(),
                                [](const TAsfObject &o) { return o.id == guids::Padding; });
        // Taken before the insertion: the new object lands exactly where pad stood.
        header.extensionIndex = int(pad - header.objects.begin());
        header.objects.insert(pad, std::move(ext));
    }
    if (header.extensionIndex >= 0) {
        // Also called with empty payloads, so that old objects disappear. No index is passed,
        // because extensionIndex refers to the top-level list.
        placeObject(header.extensionObjects, guids::Metadata, metadata);
        placeObject(header.extensionObjects, guids::MetadataLibrary, library);
    }
}

} // namespace qv::asf
