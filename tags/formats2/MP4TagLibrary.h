#pragma once
// Metadata of MP4/M4A/M4B files: the item atoms of "ilst" with their "mean", "name" and "data"
// children, the Windows Media fields of "Xtra", and the stream facts found on the way.
// Load results: 0 at least one item read, 1 an MP4 file without items, 4 the file cannot be
// opened, 5 a corrupted atom or a read error (items read before it stay), 9 no "ftyp" first.
// Save results: 0 saved, 4 the file could not be opened or written (SaveToFile), 9 no "ftyp"
// first, 11 / 12 a damaged "stco" / "co64" table that the save would have to shift; on every
// code but 0 the file is as it was.

#include "platform/base/uExceptions.h"
#include "tags/formats2/MP4Atoms.h"
#include "tags/formats2/MP4AudioProperties.h"
#include "tags/formats2/MP4Xtra.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int MP4_RESULT_OK = 0;
constexpr int MP4_RESULT_NO_ITEMS = 1;
constexpr int MP4_RESULT_OPEN = 4;
constexpr int MP4_RESULT_CORRUPTED = 5;
constexpr int MP4_RESULT_NOT_MP4 = 9;
// Writing only: a chunk-offset table ("stco" or "co64") that the save would have to shift is
// damaged; nothing was written.
constexpr int MP4_RESULT_STCO = 11;
constexpr int MP4_RESULT_CO64 = 12;

constexpr uint32_t kMP4DataTypeText = 1;
constexpr uint32_t kMP4DataTypeInteger = 0;
constexpr uint32_t kMP4DataTypeInteger21 = 21;
constexpr uint32_t kMP4DataTypeJPEG = 13;

// An item's ID as the item operations take it: the 4 bytes, or a text turned into them by
// AtomName. A plain C string is taken byte by byte, so "\xA9nam" names the same item as u"\u00A9nam".
class TMP4AtomID {
public:
    TMP4AtomID(const TAtomName &bytes) : bytes_(bytes) {}
    TMP4AtomID(const QString &text) : bytes_(AtomName(text)) {}
    TMP4AtomID(const char *text) : bytes_(AtomName(QString::fromLatin1(text))) {}
    const TAtomName &Bytes() const { return bytes_; }

private:
    TAtomName bytes_;
};

// A save that would damage the file is refused: a fragmented file whose media data would move,
// or a "moov" beyond what this writer holds in memory.
class EMP4WriteRefused : public EQvError {
public:
    using EQvError::EQvError;
    QString className() const override { return QStringLiteral("EMP4WriteRefused"); }
};

enum class TMP4XtraUsageConversion : int32_t {
    mp4eucNone,
    mp4eucParse,
    mp4eucWrite,
    mp4eucParseAndWrite,
    mp4eucWriteJustXtra
};
enum class TMP4XtraPriority : int32_t { mp4epXtraHasPriority, mp4epCommonHasPriority };
enum class TMP4MergeMode : int32_t { mp4mmReplace, mp4mmKeepOriginal };

class TMP4Atom;

// "mean" or "name" of a freeform item: 4 version/flag bytes, then UTF-8 text.
class TMP4AtomText {
public:
    explicit TMP4AtomText(TMP4Atom *parent) : Parent(parent) {}
    TMemoryStream Data;
    TMP4Atom *Parent;
    bool AlreadyParsed = false;

    QString GetAsText();
    void SetAsText(const QString &text);
    void Clear() { Data.Clear(); }
    void Assign(const TMP4AtomText &source);
    // The child atom of the given type ("mean" or "name"); an empty child writes nothing, false.
    bool Write(TStream &stream, const char *type) const;
};
using TMP4Atommean = TMP4AtomText;
using TMP4Atomname = TMP4AtomText;

class TMP4AtomData {
public:
    explicit TMP4AtomData(TMP4Atom *parent) : Parent(parent) {}
    TMP4AtomData(const TMP4AtomData &) = delete;
    TMP4AtomData &operator=(const TMP4AtomData &) = delete;

    TMemoryStream Data;
    uint32_t DataType = 0;
    uint32_t Reserved = 0;
    TMP4Atom *Parent;
    int32_t Index = 0;
    bool AlreadyParsed = false;

    QString GetAsText();
    bool SetAsText(const QString &text);
    uint8_t GetAsInteger8();
    uint16_t GetAsInteger16();
    uint32_t GetAsInteger32();
    // Low 32 bits; high word and the whole value through the out parameters.
    uint32_t GetAsInteger48(uint16_t *high = nullptr, uint64_t *value = nullptr);
    uint64_t GetAsInteger64(uint32_t *low = nullptr, uint32_t *high = nullptr);
    bool GetAsBool() { return GetAsInteger8() != 0; }
    // By payload length (1, 2, 4, 6 or 8 bytes); false for any other length.
    bool GetAsInteger(uint64_t &value);
    QByteArray GetAsBytes() const { return Data.Bytes(); }
    bool GetAsList(QStringList &list);

    // Every integer setter writes big-endian bytes of its width with DataType 0.
    bool SetAsInteger8(uint8_t value);
    bool SetAsInteger16(uint16_t value);
    bool SetAsInteger32(uint32_t value);
    bool SetAsInteger48(uint64_t value);
    bool SetAsInteger48(uint32_t low, uint16_t high);
    bool SetAsInteger64(uint64_t value);
    bool SetAsInteger64(uint32_t low, uint32_t high);
    bool SetAsBool(bool value) { return SetAsInteger8(value ? 1 : 0); }
    bool SetAsList(const QStringList &list);
    void Clear();
    // Removes this child from its atom; the object is freed.
    bool Delete();
    void Assign(const TMP4AtomData &source);
    // The "data" child: header, type indicator, reserved bytes, payload.
    bool Write(TStream &stream) const;

private:
    bool setInteger(uint64_t value, int width);
    bool isInteger() const { return DataType == kMP4DataTypeInteger || DataType == kMP4DataTypeInteger21; }
    QByteArray leading(int width) const;
};

class TMP4Tag;

class TMP4Atom {
public:
    explicit TMP4Atom(TMP4Tag *parent) : mean(this), name(this), Parent(parent) {}
    TMP4Atom(const TMP4Atom &) = delete;
    TMP4Atom &operator=(const TMP4Atom &) = delete;

    TAtomName ID{};
    uint32_t Size = 0;
    TMP4Atommean mean;
    TMP4Atomname name;
    std::vector<std::unique_ptr<TMP4AtomData>> Datas;
    uint32_t Flags = 0;
    TMP4Tag *Parent;
    bool AlreadyParsed = false;

    int Index() const;
    int Count() const { return int(Datas.size()); }
    TMP4AtomData *AddData();
    bool DeleteData(int index);
    void Clear();
    void Assign(const TMP4Atom &source);

    // Text of the first data child; an integer payload as unsigned decimal text.
    QString GetAsText();
    bool GetAsInteger(uint64_t &value);
    uint8_t GetAsInteger8();
    uint16_t GetAsInteger16();
    uint32_t GetAsInteger32();
    uint32_t GetAsInteger48(uint16_t *high = nullptr, uint64_t *value = nullptr);
    uint64_t GetAsInteger64(uint32_t *low = nullptr, uint32_t *high = nullptr);
    bool GetAsBool();
    bool GetAsList(QStringList &list);
    // First value with the texts of "name" and "mean".
    QString GetAsCommonText(QString &nameText, QString &meanText);

    // Each setter writes the first data child, adding one when there is none.
    bool SetAsText(const QString &text);
    bool SetAsList(const QStringList &list);
    bool SetAsInteger8(uint8_t value);
    bool SetAsInteger16(uint16_t value);
    bool SetAsInteger32(uint32_t value);
    bool SetAsInteger48(uint64_t value);
    bool SetAsInteger48(uint32_t low, uint16_t high);
    bool SetAsInteger64(uint64_t value);
    bool SetAsInteger64(uint32_t low, uint32_t high);
    bool SetAsBool(bool value);
    bool SetAsCommonText(const QString &nameText, const QString &meanText, const QString &value);
    // The texts as the atom's only data children, one each, as taggers store several values.
    bool SetAsTexts(const QStringList &texts);
    void Deletemean() { mean.Clear(); }
    void Deletename() { name.Clear(); }
    // Removes the atom from its tag; the object is freed.
    bool Delete();

    // The atom as written into "ilst": header, "mean", "name", then every data child.
    uint64_t CalculateAtomSize() const;
    bool Write(TStream &stream) const;

private:
    TMP4AtomData *first() const { return Datas.empty() ? nullptr : Datas.front().get(); }
    TMP4AtomData &firstOrNew() { return Datas.empty() ? *AddData() : *Datas.front(); }
};

class TMP4Tag {
public:
    TMP4Tag() = default;
    TMP4Tag(const TMP4Tag &) = delete;
    TMP4Tag &operator=(const TMP4Tag &) = delete;

    QString FileName;
    std::vector<std::unique_ptr<TMP4Atom>> Atoms;
    std::vector<std::unique_ptr<TMP4Xtra>> Xtras;
    uint8_t Version = 0;
    uint32_t Flags = 0;
    uint32_t PaddingToWrite = 4096;
    bool ParseXtra = true;
    TMP4XtraUsageConversion XtraUsageConversion = TMP4XtraUsageConversion::mp4eucParseAndWrite;
    TMP4XtraPriority XtraPriority = TMP4XtraPriority::mp4epXtraHasPriority;
    bool ParseCoverArts = true;
    bool ParseMediaAttributes = true;
    bool PreserveFileDateTime = false;

    bool Valid() const { return FValid; }
    bool Loaded() const { return FLoaded; }
    int64_t FileSize() const { return FFileSize; }
    int64_t mdatAtomPosition() const { return FAtommdatPosition; }
    int64_t mdatAtomSize() const { return FAtommdatSize; }
    double Playtime() const { return FPlaytime; }
    uint16_t AudioChannelCount() const { return FAudioChannelCount; }
    int32_t AudioResolution() const { return FAudioResolution; }
    uint32_t AudioSampleRate() const { return FAudioSampleRate; }
    int32_t BitRate() const { return FBitRate; }
    int32_t VideoWidth() const { return FVideoWidth; }
    int32_t VideoHeight() const { return FVideoHeight; }
    TMP4AudioFormat AudioFormat() const { return FAudioFormat; }
    int64_t AtommoovPosition() const { return FAtommoovPosition; }
    int64_t AtommoovSize() const { return FAtommoovSize; }
    int64_t AtomudtaPosition() const { return FAtomudtaPosition; }
    int64_t AtomudtaSize() const { return FAtomudtaSize; }
    int64_t AtommetaPosition() const { return FAtommetaPosition; }
    int64_t AtommetaSize() const { return FAtommetaSize; }
    int64_t AtomilstPosition() const { return FAtomilstPosition; }
    int64_t AtomilstSize() const { return FAtomilstSize; }

    void Clear();
    void ClearXtras() { Xtras.clear(); }
    // Copies the items, the Xtra fields and what a save needs of the source; the stream facts
    // and the parse settings stay this tag's own.
    void Assign(const TMP4Tag &source);
    int Count() const { return int(Atoms.size()); }
    void ReSetAlreadyParsedState();

    int LoadFromFile(const QString &fileName);
    int LoadFromStream(TStream &stream, bool buffered = false);
    // Reads the records of an "Xtra" atom whose content (after the header) has size bytes.
    bool LoadXtra(TStream &stream, int64_t size);

    // --- items: the atom of an ID is the first one with that ID; its value the first data child ---
    TMP4Atom *AddAtom(const TMP4AtomID &id);
    TMP4Atom *FindAtom(const TMP4AtomID &id) const;
    TMP4Atom *FindAtomCommon(const TMP4AtomID &id, const QString &nameText, const QString &meanText) const;
    int CoverArtCount() const;
    bool DeleteAtom(int index);
    bool DeleteAtom(const TMP4AtomID &id);
    bool DeleteAtomCommon(const TMP4AtomID &id, const QString &nameText, const QString &meanText);
    // Every atom of the ID; true when at least one went.
    bool DeleteAllAtoms(const TMP4AtomID &id);

    QString GetText(const TMP4AtomID &id) const;
    bool GetInteger(const TMP4AtomID &id, uint64_t &value) const;
    uint8_t GetInteger8(const TMP4AtomID &id) const;
    uint16_t GetInteger16(const TMP4AtomID &id) const;
    uint32_t GetInteger32(const TMP4AtomID &id) const;
    uint32_t GetInteger48(const TMP4AtomID &id, uint64_t *value = nullptr) const;
    uint64_t GetInteger64(const TMP4AtomID &id, uint32_t *low = nullptr, uint32_t *high = nullptr) const;
    bool GetBool(const TMP4AtomID &id) const;
    bool GetList(const TMP4AtomID &id, QStringList &list) const;

    // An empty text deletes the atom of the ID.
    bool SetText(const TMP4AtomID &id, const QString &text);
    // The texts as the values of the atom of the ID (added when missing), one data child each.
    bool SetTexts(const TMP4AtomID &id, const QStringList &texts);
    bool SetInteger8(const TMP4AtomID &id, uint8_t value);
    bool SetInteger16(const TMP4AtomID &id, uint16_t value);
    bool SetInteger32(const TMP4AtomID &id, uint32_t value);
    bool SetInteger48(const TMP4AtomID &id, uint64_t value);
    bool SetInteger48(const TMP4AtomID &id, uint32_t low, uint16_t high);
    bool SetInteger64(const TMP4AtomID &id, uint64_t value);
    bool SetInteger64(const TMP4AtomID &id, uint32_t low, uint32_t high);
    bool SetBool(const TMP4AtomID &id, bool value);
    bool SetList(const TMP4AtomID &id, const QStringList &list);

    int GetTrack() const;
    int GetTotalTracks() const;
    int GetDisc() const;
    int GetTotalDiscs() const;
    // Both 0 deletes the item.
    bool SetTrack(int track, int totalTracks);
    bool SetDisc(int disc, int totalDiscs);
    QString GetGenre() const;
    bool SetGenre(const QString &text);
    // Every genre, in the order of the atoms: each numbered one ("gnre") by its name (numbers
    // outside the table left out), then each text of "\xA9gen".
    QStringList GetGenres() const;
    // One genre as SetGenre; several as the texts of one "\xA9gen" atom, where taggers put them.
    bool SetGenres(const QStringList &genres);
    QString GetMediaType() const;
    // Exact names only ("Movie", not "movie"); any other text writes nothing and gives false.
    bool SetMediaType(const QString &text);
    QString GetPurchaseCountry() const;
    bool SetPurchaseCountry(const QString &text);

    bool GetMultipleValuesMultipleAtoms(const TMP4AtomID &id, QStringList &list) const;
    bool SetMultipleValuesMultipleAtoms(const TMP4AtomID &id, const QStringList &list);
    bool SetMultipleValuesCommaSeparated(const TMP4AtomID &id, const QStringList &list);
    bool MergeTags(const TMP4Tag &other, TMP4MergeMode mode);

    // --- Xtra fields; names compare without regard to ASCII case unless told ---
    TMP4Xtra *AddXtra(const QString &name);
    TMP4Xtra *FindAtomXtra(const QString &name) const;
    int FindAtomXtraIndex(const QString &name) const;
    bool DeleteXtra(int index);
    bool DeleteXtra(const QString &name);
    // Fields whose name equals name exactly; with onlyValid only named ones holding a value.
    int XtraCount(const QString &name, bool onlyValid) const;
    QString GetTextXtra(const QString &name, bool multipleValues) const;
    // An empty value deletes the field.
    bool SetTextXtra(const QString &name, const QString &value, bool multipleValues);
    bool GetIntegerXtra(const QString &name, int64_t &value) const;
    bool SetIntegerXtra(const QString &name, int64_t value);
    // All zeros without the field.
    QUuid GetGUIDXtra(const QString &name) const;
    bool SetGUIDXtra(const QString &name, const QUuid &value);
    bool GetFileTimeXtra(const QString &name, QDateTime &value) const;
    // An invalid (null) date-time deletes the field.
    bool SetFileTimeXtra(const QString &name, const QDateTime &value);
    // The whole "Xtra" atom into an empty stream; false (nothing written) without a valid value.
    bool CreateXtraAtomStream(TStream &stream) const;
    // A freeform item mirrored into its Windows Media field, by XtraUsageConversion and XtraPriority.
    QString GetCommon(const QString &nameText, const QString &meanText) const;
    bool SetCommon(const QString &nameText, const QString &meanText, const QString &value);
    // Whether the common name (or its alias) has a Windows Media field of its own in "Xtra".
    static bool IsCommonXtraName(const QString &nameText);

    // --- writing ---
    // Size of the "ilst" atom the items make; 0 without items.
    uint64_t CalculateSize() const;
    // Writes the items and Xtra fields into the file (MP4_RESULT_* codes). The new "moov" goes
    // in place when it fits the old one with the "free" atoms after it; otherwise the whole file
    // is written anew beside the old one and renamed over it. The last parameter is kept for
    // callers; the media data is streamed from the old file whatever its size.
    int SaveToFile(const QString &fileName, bool keepPadding, int64_t useMemoryForTempDataMaxFileSize = 262144000);
    // The same on an open stream (an empty one receives a minimal "ftyp" first). Errors other
    // than the result codes raise.
    int SaveToStream(TStream &stream, bool buffered, bool keepPadding, const QString &fileName = {});

private:
    bool FValid = false;
    bool FLoaded = false;
    int64_t FFileSize = 0;
    int64_t FAtommdatPosition = -1;
    int64_t FAtommdatSize = 0;
    double FPlaytime = 0;
    uint16_t FAudioChannelCount = 0;
    int32_t FAudioResolution = 0;
    uint32_t FAudioSampleRate = 0;
    int32_t FBitRate = 0;
    int32_t FVideoWidth = 0;
    int32_t FVideoHeight = 0;
    TMP4AudioFormat FAudioFormat = TMP4AudioFormat::mp4afUnknown;
    int64_t FAtommoovPosition = 0, FAtommoovSize = 0;
    int64_t FAtomudtaPosition = 0, FAtomudtaSize = 0;
    int64_t FAtommetaPosition = 0, FAtommetaSize = 0;
    int64_t FAtomilstPosition = 0, FAtomilstSize = 0;
};

// iTunes writes "meta" as a full atom (version and flags before its children), QuickTime as a
// plain one whose first child follows at once: a child's header holds a non-zero size and a
// printable name, which version 0 with flags 0 never looks like. From the position right after
// the "meta" header; the stream stays in place.
bool MP4MetaHasVersionAndFlags(TStream &stream, int64_t metaEnd);
