#pragma once
// Metadata of native FLAC and Ogg FLAC files: STREAMINFO facts, Vorbis comments, PICTURE
// blocks, every other block kept verbatim, and where the comments, the padding and the audio
// lie, which the writer needs to decide between writing in place and rewriting.
// Load results: 0 loaded (or a block type of 7 and above ended the scan), 1 STREAMINFO is the
// only block, 4 missing, unopenable or empty, 7 Ogg but not FLAC mapping 1, 8 neither FLAC nor
// Ogg, 0xFFFF an exception in LoadFromStream.
// Save results: 0 written, 4 the file is missing, empty or may not be written, 6 the new file
// cannot be made or put in place, 7 and 8 as for loading, 0xFFFF a failure while writing, a
// block too large for FLAC's 24-bit lengths, or metadata whose layout cannot be rewritten
// safely. The file stays as it was whenever the result is not 0.

#include "tags/formats2/OggPageStream.h"
#include "tags/formats2/VorbisCommentField.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr int FLAC_RESULT_OK = 0;
constexpr int FLAC_RESULT_ONLY_STREAMINFO = 1;
constexpr int FLAC_RESULT_OPEN = 4;
constexpr int FLAC_RESULT_OTHER_OGG = 7;
constexpr int FLAC_RESULT_NOT_FLAC = 8;
constexpr int FLAC_RESULT_REPLACE = 6;
constexpr int FLAC_RESULT_EXCEPTION = 0xFFFF;

constexpr uint8_t kFlacBlockStreamInfo = 0;
constexpr uint8_t kFlacBlockPadding = 1;
constexpr uint8_t kFlacBlockVorbisComment = 4;
constexpr uint8_t kFlacBlockPicture = 6;
// Block types from here on are not known and end the scan.
constexpr uint8_t kFlacFirstUnknownBlock = 7;
constexpr uint8_t kFlacLastBlockBit = 0x80;
// A block's length is 24 bits.
constexpr uint32_t kFlacMaxBlockLength = 0xFFFFFF;
// Written when the comments have no vendor text.
inline constexpr char kFlacDefaultVendor[] = "reference libFLAC 1.1.0 20030126";

namespace flac {

// The FLAC library's page reader.
using TOGGStream = TOggPageStream;

} // namespace flac

enum class TFlacStreamType : int32_t { fstUnknown, fstNativeFlac, fstOggFlac };
enum class TVorbisCommentFormat : int32_t { vcfUnknown, vcfText, vcfBinary };

// "fLaC" and the STREAMINFO block, 42 bytes.
struct TFlacHeader {
    static constexpr int kSize = 42;
    std::array<char, 4> StreamMarker{};
    std::array<uint8_t, 4> MetaDataBlockHeader{};
    std::array<uint8_t, 18> Info{};
    std::array<uint8_t, 16> MD5Sum{};

    void Decode(const uint8_t *bytes);
    bool HasMarker() const;
};

// The first packet of an Ogg FLAC stream, 51 bytes.
struct TOggFlacHeader {
    static constexpr int kSize = 51;
    uint8_t PacketType = 0;
    std::array<char, 4> Signature{};
    uint8_t MajorVersion = 0;
    uint8_t MinorVersion = 0;
    uint16_t NumberOfHeaderPackets = 0;
    TFlacHeader StreamInfo;

    void Decode(const uint8_t *bytes);
};

struct TFlacTagCoverArtInfo {
    uint32_t PictureType = 0;
    QString MIMEType;
    QString Description;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t ColorDepth = 0;
    uint32_t NoOfColors = 0;
    // Into the block's data; null when the block holds no readable picture.
    const char *PictureData = nullptr;
    uint32_t SizeOfPictureData = 0;
};

struct TMetaData {
    std::array<uint8_t, 4> MetaDataBlockHeader{};
    TMemoryStream Data;
    int32_t BlockType = 0;
    TFlacTagCoverArtInfo CoverArtInfo;
    // The body parsed as a PICTURE block.
    bool CoverArtValid = false;
};

class TFlacTag;

class TVorbisComment : public TVorbisCommentField<TVorbisCommentFormat, TVorbisCommentFormat::vcfText> {
public:
    explicit TVorbisComment(TFlacTag *parent) : Parent(parent) {}
    TVorbisComment(const TVorbisComment &) = delete;
    TVorbisComment &operator=(const TVorbisComment &) = delete;

    TFlacTag *Parent;

    int Index() const;
    QString GetAsText();
    // Empty text deletes the comment from its parent.
    bool SetAsText(const QString &text);
    bool Delete();
    void Assign(const TVorbisComment *source);
};

class TFlacTag {
public:
    TFlacTag() = default;
    TFlacTag(const TFlacTag &) = delete;
    TFlacTag &operator=(const TFlacTag &) = delete;

    // Stream facts
    TFlacHeader FHeader;
    TOggFlacHeader FOggFlacHeader;
    TFlacStreamType StreamType = TFlacStreamType::fstUnknown;
    uint8_t Channels = 0;
    uint32_t SampleRate = 0;
    uint8_t BitsPerSample = 0;
    // All 36 bits of STREAMINFO's total.
    int64_t SampleCount = 0;
    int64_t FileSize = 0;
    int32_t Bitrate = 0;
    int64_t AudioOffset = 0;
    int64_t AudioSize = 0;

    // Layout facts for the writer
    int64_t VCOffset = 0;
    int64_t FTagSize = 0;
    int FVorbisIndex = 0;
    uint32_t FPadding = 0;
    int FPaddingIndex = 0;
    bool FPaddingLast = false;
    bool FPaddingFragments = false;
    uint32_t FMetaBlocksSize = 0;
    // Where the metadata ends and the audio begins, also when the stream facts are not valid
    // (an unknown sample count leaves AudioOffset at 0).
    int64_t MetaDataEnd = 0;
    bool Exists = false;

    // Content
    std::vector<std::unique_ptr<TVorbisComment>> Tags;
    QString VendorString;
    std::vector<std::unique_ptr<TMetaData>> MetaBlocksCoverArts;
    std::vector<std::unique_ptr<TMetaData>> aMetaBlockOther;

    // Options
    uint32_t PaddingSizeToWrite = 4092;
    bool UpperCaseFieldNamesToWrite = true;
    bool PreserveFileDateTime = false;
    // Off: a load counts the pictures and passes over their bytes (PictureCount); such a tag
    // refuses to be saved, as it does not hold the pictures the file has.
    bool ParseCoverArts = true;
    bool ForceReWrite = false;

    bool Loaded = false;
    QString FileName;

    bool Valid() const;
    double Playtime() const;
    double Ratio() const;
    QString ChannelMode() const;

    void Clear();
    int LoadFromFile(const QString &fileName, bool buffered = true);
    // The same on a file that the caller opened already; its exceptions pass as LoadFromFile's.
    int LoadFromOpenFile(TStream &file, bool buffered = true);
    int LoadFromStream(TStream &stream, bool buffered = false);
    // The scan; parseComments off keeps the comments and pictures the caller prepared.
    int ReadMetaData(TStream &stream, bool buffered, bool parseComments);

    int Count() const { return int(Tags.size()); }
    TVorbisComment *AddTag(const QString &name);
    // AddTag then SetAsText; the comment's index (-1 when an empty text removed it again).
    int AddTextTag(const QString &name, const QString &text);
    bool DeleteFrame(int frameIndex);
    void DeleteAllFrames();
    // Index of the first comment named exactly name, or -1.
    int FrameExists(const QString &name) const;
    // The following match names ignoring ASCII case and act on the first match.
    QString ReadFrameByNameAsText(const QString &name) const;
    bool ReadFrameByNameAsList(const QString &name, QStringList &list) const;
    // Empty text deletes the match; without a match a non-empty text is added.
    void SetTextFrameText(const QString &name, const QString &text);
    void SetListFrameText(const QString &name, const QStringList &list);
    bool DeleteFrameByName(const QString &name);
    // The texts of every matching comment; true when there is one.
    bool GetMultipleValues(const QString &tagName, QStringList &list) const;
    // Every matching comment deleted, then one comment per entry of list.
    void SetMultipleValues(const QString &tagName, const QStringList &list);
    void ReSetAlreadyParsedState();

    int CoverArtCount() const { return int(MetaBlocksCoverArts.size()); }
    // The pictures of the file, also those a load without ParseCoverArts passed over.
    int PictureCount() const { return CoverArtCount() + FSkippedCoverArts; }
    bool GetCoverArt(int index, TStream &pictureStream, TFlacTagCoverArtInfo &info) const;
    // As GetCoverArt, the picture into bytes when given.
    bool GetCoverArtInfo(int index, TFlacTagCoverArtInfo &info, QByteArray *bytes = nullptr) const;
    // The block's body made of info and the whole picture stream (left at its start); false
    // for an index out of range or a body too long for a block.
    bool SetCoverArt(int index, TStream *pictureStream, const TFlacTagCoverArtInfo &info);
    bool DeleteCoverArt(int index);
    void DeleteAllCoverArts();
    // A new PICTURE block, with blockLength bytes of stream when one is given; its index.
    int AddMetaDataCoverArt(TStream *stream, int64_t blockLength);
    void Assign(const TFlacTag &source);

    // Saving (FlacTagWriting.cpp). The comments and pictures as prepared are written; the
    // audio and every other block stay as they are.
    int SaveToFile(const QString &fileName, bool buffered = true);
    int SaveToStream(TStream &stream, bool buffered = false);
    // The VORBIS_COMMENT body: vendor (the default when empty, which then stays in
    // VendorString), and every comment with a non-empty text.
    QByteArray BuildVorbisCommentBlock();
    // Comment body + the other blocks + the padding when asked.
    int64_t CalculateTagSize(bool includePadding);
    // Header and body of every PICTURE block and every other kept block (PADDING blocks only
    // when asked).
    int64_t CalculateMetaBlocksSize(bool includePadding) const;
    // Writers over the layout the last scan found; the source is the opened file or the
    // target stream (target set: the result goes into it).
    int WriteNativeFlac(TStream &source, const QString &fileName, TStream *target, const QByteArray &vorbisBody);
    int WriteOggFlac(TStream &source, const QString &fileName, TStream *target, const QByteArray &vorbisBody);

private:
    void clearFacts();
    void readStreamInfo(const TFlacHeader &header);
    int scanBlocks(TStream &blocks, const std::function<void(int64_t)> &ensure, bool parseComments);
    void readVorbisComments(const QByteArray &body);
    void addOtherBlock(const uint8_t *header, uint8_t type, const QByteArray &body);
    // A PICTURE block made of body, parsed.
    void addCoverArtBlock(const QByteArray &body);
    int findComment(const QString &name) const;
    bool picturesAsInFile() const;
    int saveInto(TStream &source, const QString &fileName, TStream *target, int scanResult);

    // The file's PICTURE bodies as a scan without comment parsing met them: a save may leave
    // the pictures where they are only when they did not change.
    std::vector<QByteArray> filePictures_;
    int FSkippedCoverArts = 0; // pictures the last load passed over
    // Ogg FLAC: the last metadata page holds nothing else, as the mapping demands.
    bool metaDataEndsPage_ = true;
};

// Parses a PICTURE body; false when a length in it runs past the body.
bool ReadFlacPicture(const QByteArray &body, TFlacTagCoverArtInfo &info);
// Whether a native FLAC stream (behind its ID3v2 tag) has a metadata block that says it runs
// past the end: once the file grew behind it, the block would take in the bytes added there.
bool FlacMetaDataRunsPastTheEnd(TStream &stream);
