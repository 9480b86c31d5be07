#pragma once
// File-level (stream 0) attributes of an ASF header: reading them from the Content Description,
// Extended Content Description, Metadata and Metadata Library objects, and writing them back.
// Values are held in the editor's layout: type codes of the attribute API, booleans as
// 4 bytes, strings as UTF-16LE with a 0 unit, "WM/Picture" in its in-memory picture layout.

#include "platform/asf/AsfObjects.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace qv::asf {

// Attribute data types as the attribute API numbers them (not as the objects store them).
enum class TAsfDataType : uint16_t {
    Dword = 0,
    String = 1,
    Binary = 2,
    Bool = 3,
    Qword = 4,
    Word = 5,
    Guid = 6,
};

struct TAsfAttribute {
    QString name;
    TAsfDataType type = TAsfDataType::Binary;
    QByteArray value;
    bool readOnly = false;
};

inline const QString PictureAttributeName = QStringLiteral("WM/Picture");

// Fixed byte count of a type, or -1 for strings and binary values of any length.
int fixedValueSize(TAsfDataType type);
bool isKnownType(uint16_t code);

// "WM/Picture": the file stores type, byte count, MIME type, description, data; callers see
// 8-byte address slots (always written as zero, never read) around type and count.
constexpr int PictureHeaderSize = 29;
// The texts of a stored picture value begin after its type and count.
constexpr int StoredPictureHeaderSize = 5;
// How much longer the memory layout's head is than the stored one.
constexpr int PictureHeadGrowth = PictureHeaderSize - StoredPictureHeaderSize;
QByteArray pictureFileToMemory(const QByteArray &fileValue);   // raises EAsfError when damaged
QByteArray pictureMemoryToFile(const QByteArray &memoryValue); // raises EAsfError when damaged

// A stored picture value: its type, the picture's byte count and where its texts end (the
// picture bytes follow them). Raises EAsfError when the value is damaged.
struct TStoredPictureParts {
    uint8_t type = 0;
    uint32_t count = 0;
    int64_t textsEnd = 0;
};
TStoredPictureParts storedPictureParts(const QByteArray &fileValue);
// Writes the memory layout's head (PictureHeaderSize bytes) of a picture at to.
void writePictureMemoryHead(char *to, uint8_t type, uint32_t count);

// Records kept byte-exact because they belong to another stream or language.
struct TAsfForeignRecords {
    std::vector<QByteArray> metadata;        // whole Metadata records
    std::vector<QByteArray> metadataLibrary; // whole Metadata Library records
};

enum class TPictureValues {
    MemoryLayout, // in the editor's layout, copied out of the header
    AsStored,     // slices of the header as the file stores them, checked to be sound
};

// Reads the stream-0 attributes of the metadata objects in file order: Content Description,
// Extended Content Description, Metadata, Metadata Library; damaged pictures are left out.
// Raises EAsfError on damage.
std::vector<TAsfAttribute> readAttributes(const TAsfHeader &header, TAsfForeignRecords &foreign,
                                          TPictureValues pictures = TPictureValues::MemoryLayout);
bool isPictureAttribute(const TAsfAttribute &attribute);

// Replaces the metadata objects of header with ones built from attributes and foreign:
// the five descriptive strings go to the Content Description, values up to 65,535 bytes to
// the Extended Content Description, larger ones and GUIDs to the Metadata Library (inside the
// Header Extension, created when needed). Other objects stay as they are. Raises EAsfError
// when an attribute cannot be stored.
void writeAttributes(TAsfHeader &header, const std::vector<TAsfAttribute> &attributes,
                     const TAsfForeignRecords &foreign);

} // namespace qv::asf
