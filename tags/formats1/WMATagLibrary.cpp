/*
 * Reads the metadata attributes of ASF files into a list of frames, lets callers look them up,
 * edit, add and remove them, and writes the list back. Loading takes a path or an open stream, and
 * both ways meet in loadTags, which empties the tag, copies attributes and audio facts out of a
 * temporary editor and then releases it. Each frame holds its value as raw little-endian bytes
 * plus a data type, and the typed getters and setters convert between the two. Saving deletes the
 * attributes found in the file and adds the frames afresh, so the list must be complete before it
 * is saved.
 */
#include "tags/formats1/WMATagLibrary.h"

#include "platform/asf/AsfMetadataEditor.h"
#include "platform/files/StreamDevice.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/OwnedItems.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <cstring>

// Compares the first 16 bytes of the stream with the ASF header GUID. It looks at offset 0
// whatever the current position is, and puts that position back on each way out, so a caller can
// probe a stream in the middle of other reading. A stream shorter than 16 bytes, or one that
// throws while being read, counts as not ASF.
bool IsASFHeader(TStream &stream)
{
    const int64_t position = stream.Position();
    uint8_t head[16] = {};
    try {
        stream.SetPosition(0);
        const bool full = stream.Read(head, sizeof head) == int64_t(sizeof head);
        stream.SetPosition(position);
        return full && std::memcmp(head, qv::asf::guids::Header.data(), sizeof head) == 0;
    } catch (const std::exception &) {
        stream.SetPosition(position);
        return false;
    }
}

namespace {

// Reserved up front so that the first 256 frames are added without moving the vector's storage.
constexpr int InitialFrameCapacity = 256;
// Codec texts arrive through fixed buffers of this many UTF-16 units, the last one for the 0.
constexpr int CodecTextCapacity = 128;
constexpr char16_t ListSeparator = 0x0A0D; // the bytes 0D 0A read as one UTF-16LE unit
const QString PictureName = QStringLiteral("WM/Picture");
const QString RatingName = QStringLiteral("WM/SharedUserRating");

// Little-endian number of up to 8 bytes at the value's start; missing bytes read as zero.
uint64_t readLE(const QByteArray &bytes, int count)
{
    uint64_t v = 0;
    // Goes from the highest byte down, so that the first byte ends up lowest: the bytes 2C 01 read
    // with count 4 give 0x0000012C, which is 300.
    for (int i = count - 1; i >= 0; --i)
        v = (v << 8) | (i < bytes.size() ? uint8_t(bytes.at(i)) : 0);
    return v;
}

// The counterpart of readLE: 300 with count 4 becomes 2C 01 00 00. Bits above the requested count
// are dropped, so 65537 written as 2 bytes is stored as 1.
QByteArray writeLE(uint64_t value, int count)
{
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

// Byte width of a numeric type, where 0 means "not a number". Callers use that 0 as the test for
// text, binary and GUID values, so a new numeric type has to be added here before the integer
// accessors and the rating scaling will accept it. Note that a BOOL takes 4 bytes.
int integerSize(WMT_ATTR_DATATYPE type)
{
    switch (type) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL: return 4;
    case WMT_TYPE_QWORD: return 8;
    case WMT_TYPE_WORD: return 2;
    default: return 0;
    }
}

// Copies the code units without a terminating 0. Callers that need the terminator append two zero
// bytes themselves, while list entries and the strings written on saving go without it.
QByteArray utf16Bytes(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Code units from a byte range, 0 units removed.
QString unitsWithoutZeros(const char *data, qsizetype byteCount)
{
    QString s = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), byteCount / 2);
    s.remove(QChar(0));
    return s;
}

QString localeUpper(const QString &s)
{
    return QLocale::system().toUpper(s);
}

void replaceValue(TMemoryStream &stream, const QByteArray &bytes)
{
    // Shared with the caller's bytes: a picture attribute is held once.
    stream.SetBytes(bytes);
}

// The parts of a picture value: type at 8, count at 17, then the MIME type and description
// (0-terminated UTF-16LE) and the picture bytes. The stored addresses are never used.
struct TPictureParts {
    uint8_t type = 0;
    uint32_t count = 0;
    qsizetype mimeAt = 0, descriptionAt = 0, dataAt = 0;
};

// Offset just past the next 0 unit from at, or -1 when there is none.
qsizetype afterZeroUnit(const QByteArray &v, qsizetype at)
{
    // Moves in whole units from the start offset, so two zero bytes that straddle neighbouring
    // units are not taken for a terminator. For the text "a" at 29, the bytes 61 00 00 00 end at
    // offset 33.
    for (qsizetype p = at; p + 1 < v.size(); p += 2)
        if (v.at(p) == 0 && v.at(p + 1) == 0)
            return p + 2;
    return -1;
}

// The fixed part is 29 bytes: an 8-byte address, the type, another 8-byte address, the 4-byte
// count and a third address. With the MIME type "image/png" (20 bytes with its terminator) the
// description starts at 49, and with an empty description the picture starts at 51. Both
// terminators must be present and the counted picture bytes must lie inside the value.
bool parsePicture(const QByteArray &v, TPictureParts &parts)
{
    constexpr qsizetype TextsAt = 29;
    if (v.size() < TextsAt)
        return false;
    parts.type = uint8_t(v.at(8));
    parts.count = uint32_t(readLE(v.mid(17, 4), 4));
    parts.mimeAt = TextsAt;
    parts.descriptionAt = afterZeroUnit(v, parts.mimeAt);
    if (parts.descriptionAt < 0)
        return false;
    parts.dataAt = afterZeroUnit(v, parts.descriptionAt);
    // dataAt is -1 when the description has no terminator, so this check has to turn down a
    // negative offset as well as a count that runs past the end.
    return FitsWithin(parts.dataAt, parts.count, v.size());
}

QString textAt(const QByteArray &v, qsizetype from, qsizetype to)
{
    return unitsWithoutZeros(v.constData() + from, to - from);
}

// The value of the picture attribute at index, split into parts; nullptr when it holds none.
const QByteArray *pictureAt(const TWMATag &tag, int index, TPictureParts &parts)
{
    if (index < 0 || index >= tag.Count() || tag.Frames[size_t(index)]->Format != WMT_TYPE_BINARY)
        return nullptr;
    const QByteArray &v = tag.Frames[size_t(index)]->Stream.Bytes();
    return parsePicture(v, parts) ? &v : nullptr;
}

} // namespace

// ---- TWMATagFrame ----

int TWMATagFrame::Index() const
{
    return Parent ? IndexOfOwned(Parent->Frames, this) : -1;
}

// The parent owns this frame, so the object is gone once the call returns and must not be touched
// again. Without a parent nothing happens.
void TWMATagFrame::Delete()
{
    if (Parent)
        Parent->DeleteFrame(Index());
}

// Numbers come out as unsigned decimal digits up to 32 bits, GUIDs in upper case with braces, and
// binary or unknown values as "0". In strings the 0 units are removed wherever they stand, not
// only at the end.
QString TWMATagFrame::GetAsText()
{
    switch (Format) {
    case WMT_TYPE_STRING: return unitsWithoutZeros(Stream.Bytes().constData(), Stream.Bytes().size());
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL:
    case WMT_TYPE_QWORD:
    case WMT_TYPE_WORD: return QString::number(GetAsInteger());
    case WMT_TYPE_GUID: {
        QUuid guid;
        GetAsGUID(guid);
        return guid.toString(QUuid::WithBraces).toUpper();
    }
    default: return QStringLiteral("0");
    }
}

bool TWMATagFrame::SetAsText(const QString &text)
{
    try {
        // Text is cut at its first 0 character, since that unit marks the end of the stored
        // string; a terminator is then added, so "Hi" is held as 6 bytes.
        const int zero = text.indexOf(QChar(0));
        replaceValue(Stream, utf16Bytes(zero >= 0 ? text.left(zero) : text) + QByteArray(2, '\0'));
        Format = WMT_TYPE_STRING;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Turns alternating name and value lines into "name=value" entries. The units of A, separator, 1,
// separator split into "A", "1" and an empty rest; the rest is dropped and "A=1" remains. Pairs
// with a blank name or value are left out, so the result can be true with an empty list. False
// means that the frame is not text or holds no lines.
bool TWMATagFrame::GetAsList(QStringList &list)
{
    list.clear();
    if (Format != WMT_TYPE_STRING)
        return false;
    const QByteArray &v = Stream.Bytes();
    const QString units = QString::fromUtf16(reinterpret_cast<const char16_t *>(v.constData()), v.size() / 2);
    QStringList lines = units.split(QChar(ListSeparator));
    // What follows the last separator is a line only when it holds more than 0 units.
    if (QString(lines.last()).remove(QChar(0)).isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return false;
    // Stops before a last line that has no partner, so a name without a value line is ignored.
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const QString name = lines[i].remove(QChar(0));
        const QString value = lines[i + 1].remove(QChar(0));
        if (!name.trimmed().isEmpty() && !value.trimmed().isEmpty())
            list.append(name + u'=' + value);
    }
    return true;
}

// Writes each entry as a name line and a value line, both closed by the separator that GetAsList
// splits on. Only the first '=' divides, so "a=b=c" gives the name "a" and the value "b=c". An
// entry without '=' gets an empty value line, which keeps the pairs in step, though GetAsList will
// leave that pair out.
bool TWMATagFrame::SetAsList(const QStringList &list)
{
    try {
        QByteArray v;
        const QByteArray separator("\x0D\x0A", 2);
        for (const QString &entry : list) {
            const int eq = entry.indexOf(u'=');
            v += utf16Bytes(eq >= 0 ? entry.left(eq) : entry) + separator;
            v += utf16Bytes(eq >= 0 ? entry.mid(eq + 1) : QString()) + separator;
        }
        replaceValue(Stream, v);
        Format = WMT_TYPE_STRING;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The stored bytes are widened with zeros, not with the sign: -1 set as a DWORD reads back as
// 4294967295. Types that are not numeric give 0.
int64_t TWMATagFrame::GetAsInteger()
{
    const int size = integerSize(Format);
    return size ? int64_t(readLE(Stream.Bytes(), size)) : 0;
}

// The old value is dropped before the type is checked. With a type that has no integer width the
// frame is therefore left empty, keeps its former Format, and the result is false.
bool TWMATagFrame::SetAsInteger(int64_t value, WMT_ATTR_DATATYPE type)
{
    Stream.Clear();
    const int size = integerSize(type);
    if (!size)
        return false;
    replaceValue(Stream, writeLE(uint64_t(value), size));
    Format = type;
    return true;
}

bool TWMATagFrame::GetAsGUID(QUuid &guid)
{
    const QByteArray &v = Stream.Bytes();
    uint8_t b[16] = {};
    // A value shorter than 16 bytes fills only the front of the buffer and the rest stays zero, so
    // this never reads past the stored bytes.
    std::memcpy(b, v.constData(), size_t(std::min<qsizetype>(16, v.size())));
    guid = QUuid(GetU32LE(b), GetU16LE(b + 4), GetU16LE(b + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return true;
}

bool TWMATagFrame::SetAsGUID(const QUuid &guid)
{
    // The first three GUID fields are stored little-endian and the last eight bytes in their
    // written order, which is the layout GetAsGUID expects. {00112233-4455-6677-8899-...} starts
    // with 33 22 11 00 55 44 77 66 88 99.
    QByteArray v = writeLE(guid.data1, 4) + writeLE(guid.data2, 2) + writeLE(guid.data3, 2);
    v.append(reinterpret_cast<const char *>(guid.data4), 8);
    replaceValue(Stream, v);
    Format = WMT_TYPE_GUID;
    return true;
}

bool TWMATagFrame::IsCoverArt() const
{
    return Name == PictureName;
}

void TWMATagFrame::Clear()
{
    Format = WMT_TYPE_UNKNOWN;
    Stream.Clear();
}

// Copies name, type and value, but neither the parent nor the parsed flag. The frame is emptied
// first, so source must be a different frame; with a null source it just ends up empty, its name
// kept.
bool TWMATagFrame::Assign(const TWMATagFrame *source)
{
    try {
        Clear();
        if (source) {
            Name = source->Name;
            Format = source->Format;
            replaceValue(Stream, source->Stream.Bytes());
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- TWMATag ----

TWMATag::TWMATag()
{
    Frames.reserve(InitialFrameCapacity);
}

TWMATag::~TWMATag()
{
    Clear();
}

int TWMATag::LoadFromFile(const QString &fileName)
{
    Loaded = false;
    const QFileInfo info(fileName);
    // Set before loading starts, because Clear inside loadTags leaves this field alone. A missing
    // file is recorded as -1.
    FFileSize = info.exists() ? info.size() : -1;
    if (!info.exists())
        return WMA_RESULT_FILE_MISSING;
    try {
        return LoadTags(fileName);
    } catch (const std::exception &) {
        ppEditor.reset();
        return WMA_RESULT_EXCEPTION;
    }
}

int TWMATag::LoadTags(const QString &fileName)
{
    return loadTags([&](qv::asf::TAsfMetadataEditor &editor) { editor.Open(fileName); });
}

int TWMATag::LoadFromOpenFile(TStream &file)
{
    Loaded = false;
    try {
        FFileSize = file.Size();
        TStreamReadDevice device(file);
        return loadTags([&](qv::asf::TAsfMetadataEditor &editor) { editor.Open(device); });
    } catch (const std::exception &) {
        ppEditor.reset();
        return WMA_RESULT_EXCEPTION;
    }
}

// Shared by both kinds of loading; the callback only decides what the editor is opened on. The tag
// is cleared before the open, so the former contents are gone even when opening fails.
int TWMATag::loadTags(const std::function<void(qv::asf::TAsfMetadataEditor &)> &open)
{
    using namespace qv::asf;
    Clear();
    ppEditor = std::make_unique<TAsfMetadataEditor>();
    open(*ppEditor);
    int count = 0;
    if (!ppEditor->GetAttributeCount(count)) {
        ppEditor.reset();
        return WMA_RESULT_NO_ATTRIBUTES;
    }
    // A file that reports zero attributes still returns the OK code, but leaves Loaded false.
    Loaded = count > 0;
    for (int i = 0; i < count; ++i) {
        TAsfAttribute a;
        // Attributes without a value get no frame, so frame indices need not match the attribute
        // indices in the file.
        if (!ppEditor->GetAttributeByIndex(i, a) || a.value.isEmpty())
            continue;
        TWMATagFrame *f = AddFrame(a.name);
        f->Format = WMT_ATTR_DATATYPE(a.type);
        replaceValue(f->Stream, a.value);
        // Only numbers are rescaled: rescaling would empty a rating stored as text.
        if (NormalizeRatingTo255 && f->Name == RatingName && integerSize(f->Format)) {
            // Stretches a stored 0 to 99 rating to 0 to 255, dropping the fraction: 99 becomes
            // 255, and 50 becomes 128 (from 128.78).
            const int64_t v = f->GetAsInteger();
            f->SetAsInteger(int64_t(std::trunc(double(v) / 99.0 * 255.0)), f->Format);
        }
    }
    const TAsfAudioFormat sound = ppEditor->AudioFormat();
    FChannels = sound.channels;
    FSampleRate = sound.sampleRate;
    FBitsPerSample = sound.bitsPerSample;
    TAsfCodecInfo codec;
    if (ppEditor->GetCodecInfo(0, codec)) {
        FCodecInfo = codec.name.left(CodecTextCapacity - 1);
        FCodecDescription = codec.description.left(CodecTextCapacity - 1);
    }
    ppEditor->Close();
    ppEditor.reset();
    return WMA_RESULT_OK;
}

// Replaces the whole attribute set of an existing file with the frames; no file is created here.
// Errors raised by the editor are not caught, so callers have to expect exceptions besides the
// result codes.
int TWMATag::SaveToFile(const QString &fileName)
{
    using namespace qv::asf;
    if (!QFileInfo::exists(fileName))
        return WMA_RESULT_FILE_MISSING;
    QDateTime modified;
    if (PreserveFileDateTime)
        modified = QFileInfo(fileName).lastModified();
    ppEditor = std::make_unique<TAsfMetadataEditor>();
    // Released, and the file time restored, on every way out, exceptions included.
    struct Finish {
        TWMATag &tag;
        const QString &fileName;
        const QDateTime &modified;
        ~Finish()
        {
            // The editor goes first, so that nothing it still does to the file on release can come
            // after the time has been set back.
            tag.ppEditor.reset();
            if (tag.PreserveFileDateTime && modified.isValid()) {
                QFile f(fileName);
                if (f.open(QIODevice::ReadWrite))
                    f.setFileTime(modified, QFileDevice::FileModificationTime);
            }
        }
    } finish{*this, fileName, modified};

    ppEditor->Open(fileName);
    int count = 0;
    // Unlike in loading, a failed count is no error here: there is just nothing to delete.
    if (!ppEditor->GetAttributeCount(count))
        count = 0;
    // From the last to the first, so that a deletion cannot shift the index of an attribute still
    // waiting to be deleted.
    for (int i = count - 1; i >= 0; --i)
        ppEditor->DeleteAttribute(i);

    // First pass: everything but pictures, which the loop below adds after all the others. Strings
    // go through GetAsText, which takes out the 0 units, so a frame that holds only a terminator
    // becomes empty and is not written. Frames of unknown type are skipped too.
    for (auto &f : Frames) {
        if (f->Name == PictureName)
            continue;
        if (NormalizeRatingTo255 && f->Name == RatingName && integerSize(f->Format))
            f->SetAsInteger(int64_t(std::trunc(double(f->GetAsInteger()) / 255.0 * 99.0)), f->Format);
        QByteArray value;
        if (f->Format == WMT_TYPE_STRING)
            value = utf16Bytes(f->GetAsText());
        else if (f->Format != WMT_TYPE_UNKNOWN)
            value = f->Stream.Bytes();
        if (!value.isEmpty())
            ppEditor->AddAttribute(f->Name, TAsfDataType(f->Format), value);
    }
    for (int i = 0; i < Count(); ++i) {
        if (Frames[size_t(i)]->Name != PictureName)
            continue;
        // Rebuilds the value from its parsed parts before it is written. When it cannot be parsed
        // the frame keeps its bytes, and these are written as they stand unless they are empty.
        ValidatePictureFrame(i);
        const QByteArray &value = Frames[size_t(i)]->Stream.Bytes();
        if (!value.isEmpty())
            ppEditor->AddAttribute(PictureName, TAsfDataType::Binary, value);
    }
    return ppEditor->Flush() ? WMA_RESULT_OK : WMA_RESULT_EXCEPTION;
}

TWMATagFrame *TWMATag::AddFrame(const QString &name)
{
    return AppendOwned(Frames, this, name);
}

bool TWMATag::DeleteFrame(int index)
{
    return EraseOwned(Frames, index);
}

bool TWMATag::DeleteFrameByName(const QString &name)
{
    const int index = FrameExists(name);
    return index >= 0 && DeleteFrame(index);
}

void TWMATag::DeleteAllFrames()
{
    // Clearing alone would keep the storage of a large tag; it is given up and the starting
    // capacity reserved again.
    Frames.clear();
    Frames.shrink_to_fit();
    Frames.reserve(InitialFrameCapacity);
}

int TWMATag::FrameExists(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextIgnoringASCIICase(Frames[size_t(i)]->Name, name))
            return i;
    return -1;
}

// Lookup for the by-name readers and setters, comparing names in upper case under the system
// locale. FrameExists, and with it DeleteFrameByName, uses a comparison of its own, so the two may
// disagree on names with letters outside ASCII. The first match wins.
TWMATagFrame *TWMATag::findLocale(const QString &name) const
{
    const QString wanted = localeUpper(name);
    for (const auto &f : Frames)
        if (localeUpper(f->Name) == wanted)
            return f.get();
    return nullptr;
}

QString TWMATag::ReadFrameByNameAsText(const QString &name)
{
    TWMATagFrame *f = findLocale(name);
    if (!f)
        return {};
    // Not the same as GetAsText for every type: a GUID frame gives "0" here, since whatever is not
    // a string is read as an integer.
    return f->Format == WMT_TYPE_STRING ? f->GetAsText() : QString::number(f->GetAsInteger());
}

bool TWMATag::ReadFrameByNameAsList(const QString &name, QStringList &list)
{
    TWMATagFrame *f = findLocale(name);
    return f && f->Format == WMT_TYPE_STRING && f->GetAsList(list);
}

int64_t TWMATag::ReadAsInteger(const QString &name)
{
    TWMATagFrame *f = findLocale(name);
    return f ? f->GetAsInteger() : 0;
}

// Empty text means removal: the first matching frame is deleted, and no frame is created when
// there is none. Otherwise the match is overwritten and becomes a string whatever type it had.
void TWMATag::SetTextFrameText(const QString &name, const QString &text)
{
    if (TWMATagFrame *f = findLocale(name)) {
        if (text.isEmpty())
            DeleteFrame(f->Index());
        else
            f->SetAsText(text);
    } else if (!text.isEmpty()) {
        AddFrame(name)->SetAsText(text);
    }
}

void TWMATag::SetListFrameText(const QString &name, const QStringList &list)
{
    TWMATagFrame *f = findLocale(name);
    (f ? f : AddFrame(name))->SetAsList(list);
}

bool TWMATag::SetAsInteger(const QString &name, int64_t value, WMT_ATTR_DATATYPE type)
{
    TWMATagFrame *f = findLocale(name);
    (f ? f : AddFrame(name))->SetAsInteger(value, type);
    return true;
}

void TWMATag::ReSetAlreadyParsedState()
{
    for (auto &f : Frames)
        f->AlreadyParsed = false;
}

int TWMATag::CalculateTagSize() const
{
    // Counts two bytes per name unit, the value and 7 more bytes per frame: "Title" holding "Hi"
    // comes to 10 + 6 + 7 = 23.
    int64_t size = 0;
    for (const auto &f : Frames)
        size += 2 * f->Name.size() + f->Stream.Bytes().size() + 7;
    return int(size);
}

void TWMATag::Clear()
{
    DeleteAllFrames();
    FileName.clear();
    FCodecInfo.clear();
    FCodecDescription.clear();
    FChannels = 0;
    FSampleRate = 0;
    FBitsPerSample = 0;
    Loaded = false;
}

// Takes over the file name, the loaded state and copies of the frames; codec texts and audio facts
// stay cleared. Since Clear runs first, source must not be this tag itself.
bool TWMATag::Assign(const TWMATag *source)
{
    Clear();
    if (!source)
        return true;
    FileName = source->FileName;
    Loaded = source->Loaded;
    for (const auto &f : source->Frames)
        AddFrame(QString())->Assign(f.get());
    return true;
}

int TWMATag::CoverArtCount() const
{
    int n = 0;
    for (const auto &f : Frames)
        n += f->Name == PictureName ? 1 : 0;
    return n;
}

int TWMATag::GetFrameIndexOfCoverArtIndex(int n) const
{
    // n counts pictures from 0 and goes down only at picture frames, because the name is tested
    // first. With pictures at frames 2 and 5, n = 1 drops to 0 at frame 2 and matches at frame 5.
    // A negative n finds nothing.
    for (int i = 0; i < Count(); ++i)
        if (Frames[size_t(i)]->Name == PictureName && n-- == 0)
            return i;
    return -1;
}

void TWMATag::DeleteAllCoverArts()
{
    // Backwards, so that a deletion moves only frames that have been looked at already.
    for (int i = Count() - 1; i >= 0; --i)
        if (Frames[size_t(i)]->Name == PictureName)
            DeleteFrame(i);
}

int TWMATag::AddCoverArtFrame(TStream *picture, const QString &mimeType, uint8_t pictureType,
                              const QString &description)
{
    AddFrame(PictureName);
    // Relies on AddFrame appending at the end. If the picture cannot be stored, that same index is
    // used to take the frame out again.
    const int index = Count() - 1;
    if (SetCoverArtFrame(index, picture, mimeType, pictureType, description))
        return index;
    DeleteFrame(index);
    return -1;
}

bool TWMATag::SetCoverArtFrame(int index, TStream *picture, const QString &mimeType, uint8_t pictureType,
                               const QString &description)
{
    if (index < 0 || index >= Count())
        return false;
    try {
        TWMATagFrame &f = *Frames[size_t(index)];
        f.Format = WMT_TYPE_BINARY;
        const int64_t size = picture ? picture->Size() : 0;
        // The count field has 32 bits, so a larger picture cannot be described and is refused.
        if (size > int64_t(UINT32_MAX))
            return false;
        QByteArray v(8, '\0');
        v.append(char(pictureType));
        v.append(8, '\0');
        v += writeLE(uint64_t(size), 4);
        v.append(8, '\0');
        const qsizetype mimeAt = v.size();
        v += utf16Bytes(mimeType) + QByteArray(2, '\0');
        const qsizetype descriptionAt = v.size();
        v += utf16Bytes(description) + QByteArray(2, '\0');
        const qsizetype dataAt = v.size();
        if (picture) {
            // The whole stream is taken from its start, whatever its position was. A null picture
            // gives a value with count 0 and no picture bytes.
            picture->SetPosition(0);
            v += picture->ReadBytes(size);
        }
        // The address slots point into the block where it now lies; readers never use them.
        replaceValue(f.Stream, v);
        const auto base = reinterpret_cast<uintptr_t>(f.Stream.Bytes().constData());
        f.Stream.SetPosition(0);
        f.Stream.WriteBytes(writeLE(base + uintptr_t(mimeAt), 8));
        f.Stream.SetPosition(9);
        f.Stream.WriteBytes(writeLE(base + uintptr_t(descriptionAt), 8));
        f.Stream.SetPosition(21);
        f.Stream.WriteBytes(writeLE(base + uintptr_t(dataAt), 8));
        f.Stream.SetPosition(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TWMATag::GetCoverArtFromFrame(int index, TStream &picture, QString &mimeType, uint8_t &pictureType,
                                   QString &description)
{
    uint32_t byteCount = 0;
    if (!GetCoverArtInfo(index, mimeType, pictureType, description, byteCount))
        return false;
    try {
        TPictureParts parts;
        // Through a memory stream, so that a memory stream receiving the picture shares it.
        TMemoryStream value(*pictureAt(*this, index, parts));
        value.SetPosition(parts.dataAt);
        picture.CopyFrom(value, parts.count);
        picture.SetPosition(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TWMATag::GetCoverArtInfo(int index, QString &mimeType, uint8_t &pictureType, QString &description,
                              uint32_t &byteCount)
{
    mimeType.clear();
    description.clear();
    TPictureParts parts;
    const QByteArray *v = pictureAt(*this, index, parts);
    if (!v)
        return false;
    pictureType = parts.type;
    mimeType = textAt(*v, parts.mimeAt, parts.descriptionAt);
    description = textAt(*v, parts.descriptionAt, parts.dataAt);
    byteCount = parts.count;
    return true;
}

// Hands out pointers into the frame's own bytes instead of copies. They hold only until that value
// is changed or the frame is deleted, and saving rebuilds picture values. Both texts are
// 0-terminated, as parsePicture has checked.
bool TWMATag::GetCoverArtInfoPointer(int index, uint8_t &pictureType, const void *&data, uint32_t &byteCount,
                                     const char16_t *&description, const char16_t *&mimeType)
{
    TPictureParts parts;
    const QByteArray *v = pictureAt(*this, index, parts);
    if (!v)
        return false;
    pictureType = parts.type;
    byteCount = parts.count;
    data = v->constData() + parts.dataAt;
    description = reinterpret_cast<const char16_t *>(v->constData() + parts.descriptionAt);
    mimeType = reinterpret_cast<const char16_t *>(v->constData() + parts.mimeAt);
    return true;
}

// Takes the picture apart and stores it again, which refills the address slots and drops bytes
// behind the counted picture data.
bool TWMATag::ValidatePictureFrame(int index)
{
    TMemoryStream data;
    QString mimeType, description;
    uint8_t pictureType = 0;
    if (!GetCoverArtFromFrame(index, data, mimeType, pictureType, description))
        return false;
    return SetCoverArtFrame(index, &data, mimeType, pictureType, description);
}

int TWMATag::GetAttribIndex(const QString &name) const
{
    // Loading and saving release the editor when they finish, and from then on the answer is -1.
    if (!ppEditor)
        return -1;
    const std::vector<int> indices = ppEditor->GetAttributeIndices(name);
    return indices.empty() ? -1 : indices.front();
}

int64_t TWMATag::Duration()
{
    // The attribute counts units of 100 nanoseconds, 10000 to the millisecond: 1800000000 gives
    // 180000 ms, three minutes.
    return ReadAsInteger(QStringLiteral("Duration")) / 10000;
}

int TWMATag::BitRate()
{
    // Bits per second to kbit/s, halves rounded to the even neighbour.
    const int64_t bps = ReadAsInteger(QStringLiteral("Bitrate"));
    int64_t q = bps / 1000;
    const int64_t r = bps % 1000;
    // 128500 stays at 128 because 128 is even, 129500 goes up to 130, and 128501 is past the half
    // and gives 129.
    if (r > 500 || (r == 500 && (q % 2) != 0))
        ++q;
    return int(q);
}
