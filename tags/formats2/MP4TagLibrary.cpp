/*
 * Holds the items of an MP4 tag as objects and turns their raw bytes into typed values and back.
 * LoadFromFile opens the file and hands over to LoadFromStream, which checks for "ftyp", gathers
 * the stream facts, then walks down through "moov", "udta" and "meta" to "ilst" and passes the
 * items there to readItem. Payloads stay as bytes: getters decode them on request according to
 * DataType and length, and setters replace both bytes and type. The atom's value methods forward
 * to its first data child. Parent pointers do not own; the vectors of unique_ptr do, so deleting
 * through the parent frees the object.
 */
#include "tags/formats2/MP4TagLibrary.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/BufferedStream.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/TagLimits.h"
#include "tags/formats2/ByteReader.h"
#include "tags/formats2/MP4AudioProperties.h"
#include "tags/formats2/NameValueLists.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// A 32-bit big-endian size followed by the four type bytes. Items and their children are read with
// this short form alone.
constexpr uint32_t kItemHeader = 8;
// "data" child: header, type indicator, reserved.
constexpr uint32_t kDataChildHeader = 16;
// SetAsText writes these bytes as zeros in front of the text, and GetAsText skips them whatever
// they hold.
constexpr int kFreeformVersionBytes = 4;

// Compares exactly four bytes and ignores any terminator, so name must point to at least four
// characters.
bool is(const TAtomName &type, const char *name)
{
    return std::memcmp(type.data(), name, 4) == 0;
}

// One item atom of "ilst", every child bounded by the item; the stream ends after the item.
void readItem(TStream &s, TMP4Atom &atom, int64_t start, int64_t end, bool skipPayloads)
{
    // A failed read ends this item, not the load: the children read so far stay in the atom, and
    // the caller goes on with the next item.
    try {
        int64_t pos = start + kItemHeader;
        while (FitsWithin(pos, kItemHeader, end)) {
            s.SetPosition(pos);
            uint8_t header[kItemHeader];
            s.ReadBuffer(header, kItemHeader);
            const uint32_t size = GetU32BE(header);
            // The lower bound also keeps the loop moving: a size of 0 would leave pos where it is
            // and read the same header again without end.
            if (size < kItemHeader || !FitsWithin(pos, size, end))
                break;
            const TAtomName type = {header[4], header[5], header[6], header[7]};
            if (is(type, "mean") || is(type, "name")) {
                // A repeated "mean" or "name" replaces the earlier one, because the text is
                // cleared before the new bytes go in.
                TMP4AtomText &text = is(type, "mean") ? atom.mean : atom.name;
                text.Data.Clear();
                text.Data.WriteBytes(s.ReadBytes(size - kItemHeader));
                text.Data.SetPosition(0);
            } else if (is(type, "data") && size >= kDataChildHeader) {
                if (atom.Datas.size() >= size_t(kMaxTagFields))
                    break; // countless tiny values: the rest of the item reads as damaged
                TMP4AtomData *data = atom.AddData();
                uint8_t fields[8];
                s.ReadBuffer(fields, 8);
                data->DataType = GetU32BE(fields);
                data->Reserved = GetU32BE(fields + 4);
                // A skipped payload still leaves a child with its type and reserved fields, so the
                // count of values stays right while Data is empty.
                if (!skipPayloads)
                    data->Data.WriteBytes(s.ReadBytes(size - kDataChildHeader));
                data->Data.SetPosition(0);
            }
            // Advances by the declared size, not by what was read, so unknown children and skipped
            // payloads are passed over. A child at 108 with size 24 puts the next header at 132.
            pos += size;
        }
    } catch (const EStreamError &) {
    }
    // Runs after a normal end, a break or a caught error alike. The "ilst" loop takes the stream
    // position as the start of the next item, so it must be exactly the end of this one.
    s.SetPosition(end);
}

} // namespace

// Looks at eight bytes. 00 00 00 21 "hdlr" is a child header, so the answer is false. 00 00 00 00
// 00 00 00 21 starts with version and flags of zero, so it is true. The name test covers non-zero
// flags: bytes 4 to 7 are then the first child's size, such as 00 00 00 21, which is not
// printable. With fewer than eight bytes left there is no child header to recognise, and the
// answer is true.
bool MP4MetaHasVersionAndFlags(TStream &s, int64_t metaEnd)
{
    const int64_t content = s.Position();
    if (!FitsWithin(content, kItemHeader, metaEnd))
        return true;
    uint8_t head[kItemHeader];
    ReadZeroFilled(s, head, kItemHeader);
    s.SetPosition(content);
    const bool printableName = std::all_of(head + 4, head + 8, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
    return GetU32BE(head) == 0 || !printableName;
}

// --- values ---

QString TMP4AtomText::GetAsText()
{
    AlreadyParsed = true;
    const QByteArray &b = Data.Bytes();
    // Anything shorter than the version bytes has no text. With exactly four bytes mid gives an
    // empty array, and so an empty text.
    if (b.size() <= 3)
        return {};
    return QString::fromUtf8(b.mid(kFreeformVersionBytes));
}

// "ab" is stored as 00 00 00 00 61 62. An empty text stores nothing at all, not even the four
// zeros, which is what makes Write leave the child out.
void TMP4AtomText::SetAsText(const QString &text)
{
    Data.Clear();
    if (!text.isEmpty())
        Data.WriteBytes(QByteArray(kFreeformVersionBytes, '\0') + text.toUtf8());
}

// The source must be another object, since the own bytes are cleared before the source is read.
// Parent and AlreadyParsed keep their values.
void TMP4AtomText::Assign(const TMP4AtomText &source)
{
    Data.Clear();
    Data.WriteBytes(source.Data.Bytes());
}

// Returns exactly width bytes, so the getters can index without checking the length. Short
// payloads are padded on the right: a single byte 05 becomes 05 00 for width 2, which
// GetAsInteger16 reads as 0x0500, or 1280.
QByteArray TMP4AtomData::leading(int width) const
{
    QByteArray b = Data.Bytes().left(width);
    b.append(QByteArray(width - b.size(), '\0'));
    return b;
}

QString TMP4AtomData::GetAsText()
{
    // Marked as parsed even when the type is not text and the result is empty.
    AlreadyParsed = true;
    return DataType == kMP4DataTypeText ? QString::fromUtf8(Data.Bytes()) : QString();
}

bool TMP4AtomData::SetAsText(const QString &text)
{
    Data.Clear();
    Data.WriteBytes(text.toUtf8());
    Data.SetPosition(0);
    DataType = kMP4DataTypeText;
    return true;
}

// A result of 0 can mean a stored zero, an empty payload or a type that is not an integer; check
// DataType where the difference matters.
uint8_t TMP4AtomData::GetAsInteger8()
{
    AlreadyParsed = true;
    return isInteger() ? uint8_t(leading(1)[0]) : 0;
}

uint16_t TMP4AtomData::GetAsInteger16()
{
    AlreadyParsed = true;
    if (!isInteger())
        return 0;
    const QByteArray b = leading(2);
    return uint16_t(uint8_t(b[0]) << 8 | uint8_t(b[1]));
}

uint32_t TMP4AtomData::GetAsInteger32()
{
    AlreadyParsed = true;
    if (!isInteger())
        return 0;
    const QByteArray b = leading(4);
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData());
    // A full four-byte payload is big-endian. Other lengths are read with the lowest byte first,
    // so a lone 05, padded to 05 00 00 00, gives 5. GetAsInteger comes here for four bytes alone
    // and so takes the first path.
    if (Data.Bytes().size() == 4)
        return GetU32BE(p);
    return GetU32LE(p);
}

// The first two bytes are the high word and the next four the low one: 00 01 00 00 00 02 gives
// high 1, low 2 and the value 4294967298. For a type that is not an integer the out parameters are
// still set, to 0.
uint32_t TMP4AtomData::GetAsInteger48(uint16_t *high, uint64_t *value)
{
    AlreadyParsed = true;
    uint16_t h = 0;
    uint32_t low = 0;
    if (isInteger()) {
        const QByteArray b = leading(6);
        const auto *p = reinterpret_cast<const uint8_t *>(b.constData());
        h = uint16_t(p[0] << 8 | p[1]);
        low = GetU32BE(p + 2);
    }
    if (high)
        *high = h;
    if (value)
        *value = uint64_t(h) << 32 | low;
    return low;
}

uint64_t TMP4AtomData::GetAsInteger64(uint32_t *low, uint32_t *high)
{
    AlreadyParsed = true;
    uint64_t v = 0;
    if (isInteger()) {
        const QByteArray b = leading(8);
        const auto *p = reinterpret_cast<const uint8_t *>(b.constData());
        v = uint64_t(GetU32BE(p)) << 32 | GetU32BE(p + 4);
    }
    if (low)
        *low = uint32_t(v);
    if (high)
        *high = uint32_t(v >> 32);
    return v;
}

// True means that the payload has a supported length, not that it is an integer: four bytes of
// another type give true with value 0, because the getter called here checks the type itself.
bool TMP4AtomData::GetAsInteger(uint64_t &value)
{
    value = 0;
    switch (Data.Bytes().size()) {
    case 1: value = GetAsInteger8(); return true;
    case 2: value = GetAsInteger16(); return true;
    case 4: value = GetAsInteger32(); return true;
    case 6: GetAsInteger48(nullptr, &value); return true;
    case 8: value = GetAsInteger64(); return true;
    default: return false;
    }
}

// The list is emptied first, so it holds nothing stale when the type is wrong. A text payload that
// decodes to no entries also gives false.
bool TMP4AtomData::GetAsList(QStringList &list)
{
    list.clear();
    if (DataType != kMP4DataTypeText)
        return false;
    AlreadyParsed = true;
    list = DecodeNameValueList(Data.Bytes());
    return !list.isEmpty();
}

// Writes the highest byte first: 0x0102 with width 2 is shifted by 8, then by 0, giving 01 02.
// Bits above the width are lost. The type becomes 0 even if the replaced value had type 21, and
// Reserved is left alone.
bool TMP4AtomData::setInteger(uint64_t value, int width)
{
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[i] = char(value >> (8 * (width - 1 - i)));
    Data.Clear();
    Data.WriteBytes(bytes);
    Data.SetPosition(0);
    DataType = kMP4DataTypeInteger;
    return true;
}

bool TMP4AtomData::SetAsInteger8(uint8_t value)
{
    return setInteger(value, 1);
}

bool TMP4AtomData::SetAsInteger16(uint16_t value)
{
    return setInteger(value, 2);
}

bool TMP4AtomData::SetAsInteger32(uint32_t value)
{
    return setInteger(value, 4);
}

bool TMP4AtomData::SetAsInteger48(uint64_t value)
{
    // Bits 48 and up are dropped rather than refused, so a value of 2^48 is stored as 0.
    return setInteger(value & 0xFFFFFFFFFFFFULL, 6);
}

bool TMP4AtomData::SetAsInteger48(uint32_t low, uint16_t high)
{
    // The cast must come before the shift: a uint16_t is promoted to int, and shifting that by 32
    // is undefined where int has 32 bits.
    return setInteger(uint64_t(high) << 32 | low, 6);
}

bool TMP4AtomData::SetAsInteger64(uint64_t value)
{
    return setInteger(value, 8);
}

bool TMP4AtomData::SetAsInteger64(uint32_t low, uint32_t high)
{
    return setInteger(uint64_t(high) << 32 | low, 8);
}

bool TMP4AtomData::SetAsList(const QStringList &list)
{
    Data.Clear();
    Data.WriteBytes(EncodeNameValueList(list));
    Data.SetPosition(0);
    DataType = kMP4DataTypeText;
    return true;
}

bool TMP4AtomData::Delete()
{
    // Found by identity: Index is where the child was added and goes stale after deletions.
    if (!Parent)
        return false;
    // DeleteData destroys this very object, so its result is returned at once and no member may be
    // touched afterwards.
    for (size_t i = 0; i < Parent->Datas.size(); ++i)
        if (Parent->Datas[i].get() == this)
            return Parent->DeleteData(int(i));
    return false;
}

// Resets type and payload; Reserved, Index and AlreadyParsed keep their values.
void TMP4AtomData::Clear()
{
    DataType = kMP4DataTypeInteger;
    Data.Clear();
}

// Copies the value but not the place: Parent and Index stay those of this child. The source must
// be a different child, since Data is cleared before the source bytes are read.
void TMP4AtomData::Assign(const TMP4AtomData &source)
{
    DataType = source.DataType;
    Reserved = source.Reserved;
    Data.Clear();
    Data.WriteBytes(source.Data.Bytes());
    Data.SetPosition(0);
}

// --- TMP4Atom ---

int TMP4Atom::Index() const
{
    // The position is searched for, not stored, so it stays right after other atoms are removed,
    // at a cost that grows with the list.
    if (!Parent)
        return -1;
    for (size_t i = 0; i < Parent->Atoms.size(); ++i)
        if (Parent->Atoms[i].get() == this)
            return int(i);
    return -1;
}

// The pointer returned stays valid while more children are added, because the vector moves the
// unique_ptrs and not the objects. It ends with the child's deletion.
TMP4AtomData *TMP4Atom::AddData()
{
    Datas.push_back(std::make_unique<TMP4AtomData>(this));
    Datas.back()->Index = int32_t(Datas.size() - 1);
    return Datas.back().get();
}

// Later children move down one place but keep their Index: removing the first of three leaves
// Index 1 and 2 at positions 0 and 1.
bool TMP4Atom::DeleteData(int index)
{
    if (index < 0 || index >= Count())
        return false;
    Datas.erase(Datas.begin() + index);
    return true;
}

// Drops the values but keeps ID, Flags and Size, so the atom can be filled again under the same
// ID.
void TMP4Atom::Clear()
{
    Datas.clear();
    mean.Clear();
    name.Clear();
}

// Copies the children into new objects owned by this atom. Size is not taken over, as it records
// what the loader read. The source must be another atom, because Clear runs first.
void TMP4Atom::Assign(const TMP4Atom &source)
{
    Clear();
    ID = source.ID;
    Flags = source.Flags;
    for (const auto &d : source.Datas)
        AddData()->Assign(*d);
    mean.Assign(source.mean);
    name.Assign(source.name);
}

// A payload of any type other than text goes by its length: 00 07 of type 0 gives "7", while a
// 100-byte picture has no integer length and gives an empty text.
QString TMP4Atom::GetAsText()
{
    TMP4AtomData *d = first();
    if (!d)
        return {};
    AlreadyParsed = true;
    if (d->DataType == kMP4DataTypeText)
        return d->GetAsText();
    uint64_t v = 0;
    return d->GetAsInteger(v) ? QString::number(v) : QString();
}

bool TMP4Atom::GetAsInteger(uint64_t &value)
{
    value = 0;
    return first() && first()->GetAsInteger(value);
}

uint8_t TMP4Atom::GetAsInteger8()
{
    return first() ? first()->GetAsInteger8() : 0;
}

uint16_t TMP4Atom::GetAsInteger16()
{
    return first() ? first()->GetAsInteger16() : 0;
}

uint32_t TMP4Atom::GetAsInteger32()
{
    return first() ? first()->GetAsInteger32() : 0;
}

uint32_t TMP4Atom::GetAsInteger48(uint16_t *high, uint64_t *value)
{
    if (first())
        return first()->GetAsInteger48(high, value);
    // Without a data child the out parameters are set to 0 too, so callers never see them
    // uninitialised.
    if (high)
        *high = 0;
    if (value)
        *value = 0;
    return 0;
}

uint64_t TMP4Atom::GetAsInteger64(uint32_t *low, uint32_t *high)
{
    if (first())
        return first()->GetAsInteger64(low, high);
    if (low)
        *low = 0;
    if (high)
        *high = 0;
    return 0;
}

bool TMP4Atom::GetAsBool()
{
    return first() && first()->GetAsBool();
}

bool TMP4Atom::GetAsList(QStringList &list)
{
    list.clear();
    return first() && first()->GetAsList(list);
}

QString TMP4Atom::GetAsCommonText(QString &nameText, QString &meanText)
{
    nameText = name.GetAsText();
    meanText = mean.GetAsText();
    return GetAsText();
}

bool TMP4Atom::SetAsText(const QString &text)
{
    // Only the first child changes; further data children keep their old values. SetAsTexts is the
    // way to replace them all.
    return firstOrNew().SetAsText(text);
}

bool TMP4Atom::SetAsTexts(const QStringList &texts)
{
    Datas.clear();
    bool set = true;
    // The call stands before "&& set" so that every text is stored even after one has reported
    // failure. An empty list leaves the atom without children and gives true.
    for (const QString &text : texts)
        set = AddData()->SetAsText(text) && set;
    return set;
}

bool TMP4Atom::SetAsList(const QStringList &list)
{
    return firstOrNew().SetAsList(list);
}

bool TMP4Atom::SetAsInteger8(uint8_t value)
{
    return firstOrNew().SetAsInteger8(value);
}

bool TMP4Atom::SetAsInteger16(uint16_t value)
{
    return firstOrNew().SetAsInteger16(value);
}

bool TMP4Atom::SetAsInteger32(uint32_t value)
{
    return firstOrNew().SetAsInteger32(value);
}

bool TMP4Atom::SetAsInteger48(uint64_t value)
{
    return firstOrNew().SetAsInteger48(value);
}

bool TMP4Atom::SetAsInteger48(uint32_t low, uint16_t high)
{
    return firstOrNew().SetAsInteger48(low, high);
}

bool TMP4Atom::SetAsInteger64(uint64_t value)
{
    return firstOrNew().SetAsInteger64(value);
}

bool TMP4Atom::SetAsInteger64(uint32_t low, uint32_t high)
{
    return firstOrNew().SetAsInteger64(low, high);
}

bool TMP4Atom::SetAsBool(bool value)
{
    return firstOrNew().SetAsBool(value);
}

bool TMP4Atom::SetAsCommonText(const QString &nameText, const QString &meanText, const QString &value)
{
    name.SetAsText(nameText);
    mean.SetAsText(meanText);
    return SetAsText(value);
}

bool TMP4Atom::Delete()
{
    return Parent && Parent->DeleteAtom(Index());
}

// --- TMP4Tag ---

void TMP4Tag::Clear()
{
    // Items, Xtra fields and stream facts go; FileName, PaddingToWrite and the parse and Xtra
    // settings survive, so a tag set up once can load several files.
    while (!Atoms.empty())
        Atoms.pop_back();
    Xtras.clear();
    Version = 0;
    Flags = 0;
    FValid = false;
    FLoaded = false;
    FFileSize = 0;
    // Reset to -1, unlike the other positions, so that it cannot be taken for a real offset.
    FAtommdatPosition = -1;
    FAtommdatSize = 0;
    FAtommoovPosition = FAtommoovSize = 0;
    FAtomudtaPosition = FAtomudtaSize = 0;
    FAtommetaPosition = FAtommetaSize = 0;
    FAtomilstPosition = FAtomilstSize = 0;
    FPlaytime = 0;
    FBitRate = 0;
    FAudioChannelCount = 0;
    FAudioResolution = 0;
    FAudioSampleRate = 0;
    FVideoWidth = 0;
    FVideoHeight = 0;
    FAudioFormat = TMP4AudioFormat::mp4afUnknown;
}

// Clears marks only, no values. The getters set them again, so after a reset they show which parts
// have been read since.
void TMP4Tag::ReSetAlreadyParsedState()
{
    for (const auto &atom : Atoms) {
        atom->AlreadyParsed = false;
        atom->mean.AlreadyParsed = false;
        atom->name.AlreadyParsed = false;
        for (const auto &d : atom->Datas)
            d->AlreadyParsed = false;
    }
    for (const auto &xtra : Xtras) {
        xtra->AlreadyParsed = false;
        for (const auto &p : xtra->Properties)
            p->AlreadyParsed = false;
    }
}

int TMP4Tag::LoadFromFile(const QString &fileName)
{
    // Declared outside the try so that the stream outlives it. Loading then runs outside as well,
    // which keeps its errors from being reported as a failure to open.
    std::optional<TFileStream> file;
    try {
        if (!QFileInfo(fileName).isFile())
            return MP4_RESULT_OPEN;
        file.emplace(fileName, TFileMode::fmOpenRead);
    } catch (const EStreamError &) {
        return MP4_RESULT_OPEN;
    }
    return LoadFromStream(*file, true);
}

int TMP4Tag::LoadFromStream(TStream &source, bool buffered)
{
    // The old contents go before the first read, so a failed load does not leave items of the
    // previous file behind.
    Clear();
    FileName.clear();
    int result = MP4_RESULT_NO_ITEMS;
    std::optional<TBufferedStream> wrapped;
    try {
        if (buffered)
            wrapped.emplace(source);
        // The cast gives both branches the type TStream, so the reference binds to the chosen
        // stream itself.
        TStream &s = buffered ? static_cast<TStream &>(*wrapped) : source;
        TAtomName type;
        uint64_t size = 0;
        bool is64 = false;
        const int64_t ftypStart = s.Position();
        // The size is not judged until the type is known to be "ftyp", so a foreign file is
        // reported as not MP4 instead of corrupted.
        ReadMP4AtomHeader(s, type, size, is64, false);
        if (!is(type, "ftyp"))
            return MP4_RESULT_NOT_MP4;
        // Set before the size checks, so Valid() stays true when a later atom turns the result
        // into MP4_RESULT_CORRUPTED.
        FValid = true;
        FFileSize = s.Size();
        FindMdatAtom(s, FAtommdatPosition, FAtommdatSize);
        FPlaytime = ReadMP4Playtime(s);
        // Needs the "mdat" size found just above, and a non-zero playtime to divide by. Dividing
        // by 125 turns bytes per second into kilobits, and 0.5 rounds: 4,800,000 bytes over 300
        // seconds give 128.
        if (FPlaytime != 0)
            FBitRate = int32_t(double(FAtommdatSize) / FPlaytime / 125.0 + 0.5);
        // The position less ftypStart stands for the header length, so the stream must be back
        // right after the "ftyp" header here.
        if (size < uint64_t(s.Position() - ftypStart) || !FitsWithin(ftypStart, size, s.Size()))
            throw EMP4Corrupted(QStringLiteral("Corrupted MP4 file. Atom name: ftyp"));
        s.SetPosition(ftypStart + int64_t(size));
        if (ParseMediaAttributes) {
            const int64_t remembered = s.Position();
            const TMP4MediaAttributes m = ReadMP4MediaAttributes(s);
            FVideoWidth = m.VideoWidth;
            FVideoHeight = m.VideoHeight;
            FAudioChannelCount = m.AudioChannelCount;
            FAudioResolution = m.AudioResolution;
            FAudioSampleRate = m.AudioSampleRate;
            FAudioFormat = m.AudioFormat;
            // The walk below goes on from the atom after "ftyp", wherever reading the attributes
            // left the stream.
            s.SetPosition(remembered);
        }

        // Checked headers from here on: each atom must fit the stream.
        auto next = [&](int64_t &start, int64_t &end, int64_t &content) {
            // Overwrites the shared type and size, and the callers reuse start, end and content at
            // every depth. A level that goes deeper must therefore first keep its own end, as
            // moovEnd, udtaEnd, childEnd and ilstEnd do.
            start = s.Position();
            ReadMP4AtomHeader(s, type, size, is64, true);
            content = s.Position();
            end = start + int64_t(size);
        };
        int64_t start, end, content;
        while (s.Position() < s.Size()) {
            next(start, end, content);
            if (!is(type, "moov")) {
                s.SetPosition(end);
                continue;
            }
            FAtommoovPosition = start;
            FAtommoovSize = int64_t(size);
            const int64_t moovEnd = end;
            while (s.Position() < moovEnd && s.Position() < s.Size()) {
                next(start, end, content);
                if (!is(type, "udta")) {
                    s.SetPosition(end);
                    continue;
                }
                FAtomudtaPosition = start;
                FAtomudtaSize = int64_t(size);
                const int64_t udtaEnd = end;
                // "ilst" and "Xtra" may come in either order. The two flags let the walk stop as
                // soon as both are read, or "ilst" alone when ParseXtra is off.
                bool ilstRead = false;
                bool xtraRead = false;
                while (s.Position() < udtaEnd && s.Position() < s.Size()) {
                    next(start, end, content);
                    const int64_t childEnd = end;
                    if (is(type, "meta")) {
                        FAtommetaPosition = start;
                        FAtommetaSize = int64_t(size);
                        if (MP4MetaHasVersionAndFlags(s, childEnd)) {
                            uint8_t versionFlags[4];
                            ReadZeroFilled(s, versionFlags, 4);
                            Version = versionFlags[0];
                            Flags = uint32_t(versionFlags[1]) << 16 | uint32_t(versionFlags[2]) << 8 | versionFlags[3];
                        }
                        while (s.Position() < childEnd) {
                            next(start, end, content);
                            if (!is(type, "ilst")) {
                                s.SetPosition(end);
                                continue;
                            }
                            FAtomilstPosition = start;
                            FAtomilstSize = int64_t(size);
                            const int64_t ilstEnd = end;
                            // Fewer than eight bytes left at the end of "ilst" cannot hold an item
                            // and are passed over without an error.
                            while (FitsWithin(s.Position(), kItemHeader, ilstEnd)) {
                                const int64_t itemStart = s.Position();
                                uint8_t header[kItemHeader];
                                s.ReadBuffer(header, kItemHeader);
                                const uint32_t itemSize = GetU32BE(header);
                                // An item must lie inside "ilst": its length is never trusted beyond.
                                if (itemSize < kItemHeader || !FitsWithin(itemStart, itemSize, ilstEnd)
                                    || Atoms.size() >= size_t(kMaxTagItems))
                                    throw EMP4Corrupted(
                                        QStringLiteral("Corrupted MP4 file. Atom name: ")
                                        + AtomNameToString({header[4], header[5], header[6], header[7]}));
                                TMP4Atom *atom = AddAtom(TAtomName{header[4], header[5], header[6], header[7]});
                                atom->Size = itemSize;
                                readItem(s, *atom, itemStart, itemStart + itemSize,
                                         !ParseCoverArts && is(atom->ID, "covr"));
                                // Set with the first item, so an empty "ilst" still gives
                                // MP4_RESULT_NO_ITEMS. A later error changes the result but leaves
                                // FLoaded true.
                                result = MP4_RESULT_OK;
                                FLoaded = true;
                            }
                            ilstRead = true;
                            s.SetPosition(ilstEnd);
                            break;
                        }
                        if (ilstRead && (!ParseXtra || xtraRead))
                            return result;
                    } else if (is(type, "Xtra") && ParseXtra) {
                        LoadXtra(s, end - content);
                        xtraRead = true;
                        if (ilstRead)
                            return result;
                    }
                    // Goes to the end of the child whatever was read of it, which also brings the
                    // stream back when the version bytes of a very short "meta" were read past its
                    // end.
                    s.SetPosition(childEnd);
                }
                // The first "udta" found inside a "moov" ends the walk, with or without items;
                // later ones are not looked at.
                return result;
            }
        }
    } catch (const std::exception &) {
        result = MP4_RESULT_CORRUPTED;
    }
    return result;
}

// The size is checked against the stream before ReadBytes, so a false length cannot ask for more
// than is there. A direct caller gets the exception, while LoadFromStream turns it into a result
// code. True means that the number of fields grew.
bool TMP4Tag::LoadXtra(TStream &stream, int64_t size)
{
    if (!FitsWithin(stream.Position(), size, stream.Size()))
        throw EMP4Corrupted(QStringLiteral("Corrupted MP4 file. Atom name: Xtra"));
    const size_t before = Xtras.size();
    ParseXtraAtom(stream.ReadBytes(size), this, Xtras);
    return Xtras.size() > before;
}

void TMP4Tag::Assign(const TMP4Tag &source)
{
    // Without this test Clear would empty the source before it is copied.
    if (&source == this)
        return;
    Clear();
    FileName = source.FileName;
    FValid = source.FValid;
    FLoaded = source.FLoaded;
    Version = source.Version;
    Flags = source.Flags;
    PaddingToWrite = source.PaddingToWrite;
    for (const auto &atom : source.Atoms)
        AddAtom(atom->ID)->Assign(*atom);
    for (const auto &xtra : source.Xtras) {
        // The copy is created with this tag as its parent, so it does not depend on the source tag
        // staying alive.
        Xtras.push_back(std::make_unique<TMP4Xtra>(this));
        Xtras.back()->Assign(*xtra);
    }
}
