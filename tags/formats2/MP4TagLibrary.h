#pragma once
// Metadata of MP4/M4A/M4B files: the item atoms of "ilst" with their "mean", "name" and "data"
// children, the Windows Media fields of "Xtra", and the stream facts found on the way.
// Load results: 0 at least one item read, 1 an MP4 file without items, 4 the file cannot be
// opened, 5 a corrupted atom or a read error (items read before it stay), 9 no "ftyp" first.

#include "platform/base/uExceptions.h"
#include "tags/formats2/MP4Xtra.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int MP4_RESULT_OK = 0;
constexpr int MP4_RESULT_NO_ITEMS = 1;
constexpr int MP4_RESULT_OPEN = 4;
constexpr int MP4_RESULT_CORRUPTED = 5;
constexpr int MP4_RESULT_NOT_MP4 = 9;

constexpr uint32_t kMP4DataTypeText = 1;
constexpr uint32_t kMP4DataTypeInteger = 0;
constexpr uint32_t kMP4DataTypeInteger21 = 21;
constexpr uint32_t kMP4DataTypeJPEG = 13;

using TAtomName = std::array<uint8_t, 4>;

// The 4-byte ID of a text: the low byte of each of its first four characters ("©nam" is A9 "nam").
TAtomName AtomName(const QString &text);
QString AtomNameToString(const TAtomName &name);

class EMP4Corrupted : public EQvError {
public:
    using EQvError::EQvError;
    QString className() const override { return QStringLiteral("EMP4Corrupted"); }
};

enum class TMP4AudioFormat : int32_t { mp4afUnknown, mp4afAAC, mp4afALAC, mpfafAC3 };
enum class TMP4XtraUsageConversion : int32_t { mp4eucNone, mp4eucParse, mp4eucWrite, mp4eucParseAndWrite, mp4eucWriteJustXtra };
enum class TMP4XtraPriority : int32_t { mp4epXtraHasPriority, mp4epCommonHasPriority };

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
    void Clear();
    void Assign(const TMP4AtomData &source);

private:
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

private:
    TMP4AtomData *first() const { return Datas.empty() ? nullptr : Datas.front().get(); }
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

    TMP4Atom *AddAtom(const TAtomName &id);
    TMP4Atom *FindAtom(const TAtomName &id) const;
    TMP4Atom *FindAtom(const QString &id) const { return FindAtom(AtomName(id)); }
    TMP4Atom *FindAtomCommon(const TAtomName &id, const QString &nameText, const QString &meanText) const;
    TMP4Xtra *FindAtomXtra(const QString &name) const;
    int CoverArtCount() const;
    bool DeleteAtom(int index);

    QString GetText(const QString &id) const;
    int GetTrack() const;
    int GetTotalTracks() const;
    int GetDisc() const;
    int GetTotalDiscs() const;
    QString GetGenre() const;
    QString GetMediaType() const;
    QString GetPurchaseCountry() const;
    bool GetMultipleValuesMultipleAtoms(const QString &id, QStringList &list) const;
    QString GetTextXtra(const QString &name, bool multipleValues) const;

private:
    uint32_t pairValue(const char *id) const;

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

// Reads an atom header at the position: false at the end of the stream. With check, a size
// below the header or beyond the stream raises EMP4Corrupted.
bool ReadMP4AtomHeader(TStream &stream, TAtomName &type, uint64_t &size, bool &is64, bool check);
