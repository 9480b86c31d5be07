#pragma once
// The comment header of an Ogg file whose first logical stream is Opus, Vorbis or Theora:
// vendor text, comments (pictures as Base64 text), the identification header and the play
// time and bit rate found from the last page.
// Load results: 0 loaded, 4 missing or unopenable, 7 a broken comment list, 0xFFFF not an Ogg
// stream with one of the three comment headers, or an exception.

#include "tags/formats2/OggPageStream.h"
#include "tags/formats2/VorbisCommentField.h"
#include "tags/formats2/VorbisComments.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TPictureBlock;

constexpr int OGG_RESULT_OK = 0;
constexpr int OGG_RESULT_OPEN = 4;
constexpr int OGG_RESULT_BROKEN_COMMENTS = 7;
constexpr int OGG_RESULT_NOT_OGG = 0xFFFF;
constexpr int OGG_RESULT_CANNOT_REPLACE = 6;
constexpr int OGG_RESULT_UNSUPPORTED_STREAM = 9;
constexpr int OGG_RESULT_CANNOT_WRITE = 10;
constexpr int OGG_RESULT_FAILED = 0xFFFF;

struct TOggStreamLayout;
struct TOggHeaderPages;

enum class TOggFormat : int32_t { ofUnknown, ofVorbis, ofOpus, ofTheora, ofSpeex };
enum class TOpusTagFrameFormat : int32_t { otffUnknown, otffText, otffCoverArt, otffBinary };

namespace ogg {

// The Vorbis/Opus library's page reader.
class TOGGStream : public TOggPageStream {
public:
    using TOggPageStream::TOggPageStream;
    int64_t GetPosition() { return FStream->Position(); }
    int64_t GetSize() { return FStream->Size(); }
    // Wraps a comment header (the first tagSize bytes of tagStream from its position) and the
    // setup header behind it into pages numbered from FirstOGGHeader's page number.
    int CreateTagStreamVorbis(uint32_t tagSize, TStream &tagStream, TStream &output) const;
    static uint32_t CalculateWrappedStreamSizeVorbis(uint32_t tagSize, uint32_t inputDataSize);
    // An estimate with room that must stay free; paddingNeeded is set when a page is added for it.
    static uint32_t CalculateWrappedStreamSizeEx(uint32_t inputDataSize, uint32_t mustFitSize, uint32_t &paddingNeeded);
};

// Identification header of Opus (19 bytes).
struct TOpusHeader {
    std::array<char, 8> ID{};
    uint8_t BitstreamVersion = 0;
    uint8_t ChannelCount = 0;
    uint16_t PreSkip = 0;
    uint32_t SampleRate = 0;
    int16_t OutputGain = 0;
    uint8_t MappingFamily = 0;
};

// Vorbis I identification header (30 bytes).
struct TVorbisHeader {
    std::array<char, 7> ID{};
    uint32_t BitstreamVersion = 0;
    uint8_t ChannelMode = 0;
    uint32_t SampleRate = 0;
    int32_t BitRateMaximal = 0;
    int32_t BitRateNominal = 0;
    int32_t BitRateMinimal = 0;
    uint8_t BlockSize = 0;
    uint8_t StopFlag = 0;
};

struct TOpusTags {
    std::array<char, 8> ID{};
    uint32_t Fields = 0;
};

struct TVorbisTag {
    std::array<char, 7> ID{};
    uint32_t Fields = 0;
};

struct TTheoraHeader {
    std::array<char, 7> ID{};
    std::array<uint8_t, 35> HeaderData{};
};

// This library's file facts (not the core's file record).
struct TFileInfo {
    TOggHeader FPage;
    TOpusHeader OpusParameters;
    TOpusTags Tag;
    TVorbisHeader VorbisParameters;
    TVorbisTag VorbisTag;
    TTheoraHeader TheoraHeader;
    uint32_t FileSize = 0;
    uint32_t ID3v2Size = 0;
    uint32_t SPagePos = 0;
    uint32_t TagEndPos = 0;
    int64_t DataPageNumberStartsFrom = 0;
    int64_t HeaderOggPageCount = 0;
    int64_t SampleCount = 0;
    double PlayTime = 0;
    int32_t BitRate = 0;
};

} // namespace ogg

struct TOpusVorbisCoverArtInfo {
    uint32_t PictureType = 0;
    QString MIMEType;
    QString Description;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t ColorDepth = 0;
    uint32_t NoOfColors = 0;
    uint32_t SizeOfPictureData = 0;
};

class TOpusTag;

// Stream holds the value's bytes; for pictures and binary frames their Base64 text.
class TOpusTagFrame : public TVorbisCommentField<TOpusTagFrameFormat, TOpusTagFrameFormat::otffText> {
public:
    explicit TOpusTagFrame(TOpusTag *parent) : Parent(parent) {}
    TOpusTagFrame(const TOpusTagFrame &) = delete;
    TOpusTagFrame &operator=(const TOpusTagFrame &) = delete;

    TOpusTag *Parent;

    int Index() const;
    QString GetAsText();
    bool SetAsText(const QString &text);
    bool IsCoverArt() const { return Format == TOpusTagFrameFormat::otffCoverArt; }
    void Assign(const TOpusTagFrame &source);
};

class TOpusTag {
public:
    TOpusTag();
    TOpusTag(const TOpusTag &) = delete;
    TOpusTag &operator=(const TOpusTag &) = delete;

    int64_t FileSize = 0;
    QString FileName;
    bool Loaded = false;
    std::vector<std::unique_ptr<TOpusTagFrame>> Frames;
    ogg::TFileInfo Info;
    QString VendorString;
    TMemoryStream FirstOGGPage;
    TOggFormat Format = TOggFormat::ofUnknown;
    // Header data that follows the comments in the same pages (the setup header).
    TMemoryStream VorbisData;

    bool WritePadding = false;
    uint32_t PaddingSizeToWrite = 2048;
    bool UpperCaseFieldNamesToWrite = true;
    bool ParsePlayTime = false;
    bool DeepOpusBitRateScan = false;
    bool DeepVorbisBitRateScan = false;
    bool PreserveFileDateTime = false;

    // A load that only tells whether the comment header reads (a save's check of what it
    // wrote) walks the comments by their lengths and keeps none of them as frames.
    void CheckCommentsOnly() { commentItems_ = TVorbisItems::Check; }

    void Clear();
    int Count() const { return int(Frames.size()); }
    int LoadFromFile(const QString &fileName);
    // The same on a file that the caller opened already, with the name it was opened by.
    int LoadFromOpenFile(TStream &file, const QString &fileName);
    int LoadFromStream(TStream &stream);

    TOpusTagFrame *AddFrame(const QString &name);
    bool DeleteFrame(int frameIndex);
    void DeleteAllCoverArts();
    // The new frame's index, or -1.
    int AddCoverArtFrame(TStream *pictureStream, const TOpusVorbisCoverArtInfo &info);
    bool SetCoverArtFrame(int index, TStream *pictureStream, const TOpusVorbisCoverArtInfo &info);
    bool GetCoverArtFromFrame(int index, TStream &pictureStream, TOpusVorbisCoverArtInfo &info);
    bool Assign(const TOpusTag &source);

    // Frames by name, names compared ignoring ASCII case; the first match counts.
    int FrameExists(const QString &name) const;
    int FrameTypeCount(const QString &name) const;
    int AddTextFrame(const QString &name, const QString &text);
    // The value becomes the Base64 text of the whole stream; the stream's position is kept.
    int AddBinaryFrame(const QString &name, TStream &binaryStream);
    bool SetBinaryFrame(int frameIndex, TStream &binaryStream);
    // Appends the decoded value to binaryStream; false without such a frame.
    bool ReadBinaryFrame(const QString &name, TStream &binaryStream);
    bool ReadBinaryFrame(int frameIndex, TStream &binaryStream);
    // Sets the first match, deletes it for an empty text or list, adds a frame when none.
    void SetTextFrameText(const QString &name, const QString &text);
    void SetListFrameText(const QString &name, const QStringList &list);
    QString ReadFrameByNameAsText(const QString &name);
    bool ReadFrameByNameAsList(const QString &name, QStringList &list);
    bool DeleteFrameByName(const QString &name);
    void RemoveEmptyFrames();
    void ReSetAlreadyParsedState();
    int CoverArtCount() const;
    // Index of the n-th cover-art frame (from 0), -1 when there is none.
    int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
    bool GetCoverArtInfo(int index, TOpusVorbisCoverArtInfo &info);

    // Bytes of the comment packet: identification, vendor, framing byte, length fields and
    // every frame; without padding, the first PADDING frame is left out.
    int64_t CalculateTagSize(bool includePadding) const;
    // The comment packet of Format with paddingSize zero bytes after it; the stream is left
    // at its start.
    void BuildTag(TStream &stream, uint32_t paddingSize) const;
    // Tunes the PADDING frame of an Opus tag; true when the packet now wraps into exactly
    // tagSize bytes of pages.
    bool AdjustPadding(uint32_t tagSize);
    // Writes the frames into the file or stream the tag describes. Results: 0 written;
    // 4 the file does not exist or cannot be opened; 6 the rewritten file cannot be put in
    // place; 9 not an Ogg Opus, Vorbis or Theora stream of a single logical stream (several
    // streams, chained streams and header pages shared with audio are refused); 10 the file
    // cannot be written (read-only); 0xFFFF any other failure. On a failure the file or
    // stream is unchanged.
    int SaveToFile(const QString &fileName);
    int SaveToStream(TStream &stream);

private:
    void fillDefault();
    int getInfo(TStream &source);
    int readTag(TMemoryStream &packet, ogg::TOGGStream &pages);
    int64_t lastGranulePosition(TStream &source);
    int64_t pageDataFrom(ogg::TOGGStream &pages, int64_t position);
    void calculatePlayTimeAndBitRate(TStream &source, ogg::TOGGStream &pages);
    // The comment packet with paddingSize zero bytes and then after behind it.
    QByteArray buildPacket(uint32_t paddingSize, const QByteArray &after = {}) const;
    // Zero bytes after a Vorbis comment packet that make its pages fit tagSize bytes.
    uint32_t vorbisPadding(uint32_t tagSize) const;
    // Reads the layout of the file in source and builds the pages that replace its headers.
    int prepareHeaderPages(TStream &source, TOggStreamLayout &layout, TOggHeaderPages &pages);
    // Theora headers are always rewritten whole.
    bool writesInPlace() const { return Format != TOggFormat::ofTheora; }
    int saveFile(const QString &fileName);

    // Skipped by the writer's look at the file it saves into: it learns the format and vendor
    // there, and takes the comment packet whole from the header layout.
    TVorbisItems commentItems_ = TVorbisItems::Keep;

    // Picture comments read from the file: the decoded block and its Base64 text. A picture set
    // again as it was read (its MIME type in the case it was stored in) is written back as it
    // was: as the text where that is the block's own encoding, else as the block encoded anew.
    // A block that does not parse (Damaged) was handed over as its bytes with no fields, and
    // comes back so: its text is written back as it stands.
    struct TEncodedPicture {
        QByteArray Block;
        QByteArray Text;
        bool Exact = false;
        bool Damaged = false;
    };
    std::vector<TEncodedPicture> encodedPictures_;
    void rememberPicture(const TEncodedPicture &picture);
    // The picture read from the file that fields and the picture bytes give back, if any.
    const TEncodedPicture *pictureAsRead(const TPictureBlock &fields, const QByteArray *picture) const;
};

// "512 Byte", "1.50 KB": sizes as the comment lists show binary values.
QString FormatByteSize(int64_t size);
