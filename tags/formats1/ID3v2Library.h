#pragma once
// The ID3v2 tag held in memory: an ordered list of frames, each keeping the raw payload that
// follows its frame header; contents are decoded only when an accessor asks for them.
// Accessors never raise: they give an empty result, false or -1.

#include "platform/files/Stream.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/MPEGInfo.h"

#include <QStringList>
#include <memory>
#include <vector>

class TID3v2Tag;
class TID3v2Frames;

enum class TSourceFileType { sftUnknown, sftMPEG, sftWAVE, sftRF64, sftAIFF, sftDSF, sftDFF };
enum class TAPICTextEncoding { ateUnicode, ateUTF8, ateANSI };
enum class TID3v2SaveVersion { sfid3v2NoChange, sfid3v23, sfid3v24 };

// Validity findings of CheckValidFrame, as bit values.
enum TID3v2FrameError : uint8_t {
    id3v2feInvalidFrameID = 1,
    id3v2feInvalidTextEncoding = 2,
    id3v2feInvalidFlags = 4,
    id3v2feNoContent = 8,
    id3v2feContentToLarge = 16,
    id3v2feSizeSpecifiedToLarge = 32,
};
using TID3v2FrameErrors = uint8_t;

// Largest frame or tag size the 28-bit syncsafe fields can hold.
constexpr uint32_t kMaxSyncSafeSize = 0x0FFFFFFF;
// A compressed frame never inflates beyond its stated data length, and never beyond these:
// a few crafted bytes must not allocate gigabytes.
constexpr int64_t kMaxInflatedFrameSize = kMaxSyncSafeSize;
constexpr int64_t kMaxInflatedSizeWithoutLength = 16 * 1024 * 1024;

class TID3v2Frame {
public:
    explicit TID3v2Frame(TID3v2Frames *parent);
    virtual ~TID3v2Frame() = default;
    TID3v2Frame(const TID3v2Frame &) = delete;
    TID3v2Frame &operator=(const TID3v2Frame &) = delete;

    bool FWasUnsynchronised = false;
    TFrameID ID{};
    TID3v2Frames *Parent;
    uint32_t Size = 0;
    TMemoryStream Stream;
    uint16_t Flags = 0;
    bool TagAlterPreservation = false;
    bool FileAlterPreservation = false;
    bool ReadOnly = false;
    bool Compressed = false;
    bool Encrypted = false;
    bool GroupingIdentity = false;
    bool Unsynchronised = false;
    bool DataLengthIndicator = false;
    uint8_t GroupIdentifier = 0;
    uint8_t EncryptionMethod = 0;
    uint32_t DataLengthIndicatorValue = 0;
    bool AlreadyParsed = false;

    bool WasUnsynchronised() const { return FWasUnsynchronised; }
    int Index() const;
    const QByteArray &Payload() const { return Stream.Bytes(); }
    // Replaces the payload and rewinds it.
    void SetPayload(const QByteArray &bytes);

    void Clear();
    void Assign(const TID3v2Frame *source);
    void Delete();

    void DecodeFlags3();
    void EncodeFlags3();
    void DecodeFlags4();
    void EncodeFlags4();

    bool Compress();
    bool DeCompress();
    bool RemoveUnsynchronisation();
    bool ApplyUnsynchronisation();
};

class TID3v2Frames {
public:
    explicit TID3v2Frames(TID3v2Tag *root);
    virtual ~TID3v2Frames();
    TID3v2Frames(const TID3v2Frames &) = delete;
    TID3v2Frames &operator=(const TID3v2Frames &) = delete;

    TID3v2Tag *Root;
    std::vector<std::unique_ptr<TID3v2Frame>> Frames;

    int FrameCount() const { return int(Frames.size()); }
    // The frame at the index, or null outside the list.
    TID3v2Frame *Frame(int index) const;

    void Clear() { DeleteAllFrames(); }
    void DeleteAllFrames();
    int AddFrame(const TFrameID &frameID);
    int AddFrame(const QString &frameID);
    TID3v2Frame *AddFrameEx(const QString &frameID);
    int FrameExists(const TFrameID &frameID) const;
    int FrameExists(const QString &frameID) const;
    int FrameTypeCount(const TFrameID &frameID) const;
    int FrameTypeCount(const QString &frameID) const;
    bool DeleteFrame(int frameIndex);
    bool DeleteFrame(const TFrameID &frameID);
    bool DeleteFrame(const QString &frameID);
    int CoverArtCount() const;
    void DeleteAllCoverArts();
    void AssignFrames(const TID3v2Frames &source);

    // Text frames (ID3v2Text.cpp). FrameID overloads work on the first frame with that ID;
    // getters give their empty result without one, setters add it.
    QString GetUnicodeText(int frameIndex, bool returnNativeText = false) const;
    QString GetUnicodeText(const QString &frameID, bool returnNativeText = false) const;
    bool GetUnicodeTextMultiple(int frameIndex, QStringList &list) const;
    bool GetUnicodeTextMultiple(const QString &frameID, QStringList &list) const;
    bool SetUnicodeText(int frameIndex, const QString &text);
    bool SetUnicodeText(const QString &frameID, const QString &text);
    bool SetUnicodeTextMultiple(int frameIndex, const QStringList &list);
    bool SetUnicodeTextMultiple(const QString &frameID, const QStringList &list);
    bool SetUTF8Text(int frameIndex, const QString &text);
    bool SetUTF8Text(const QString &frameID, const QString &text);
    bool SetUTF8TextMultiple(int frameIndex, const QStringList &list);
    bool SetUTF8TextMultiple(const QString &frameID, const QStringList &list);
    bool SetText(int frameIndex, const QString &text);
    bool SetText(const QString &frameID, const QString &text);
    bool SetRawText(int frameIndex, const QString &text);
    bool SetRawText(const QString &frameID, const QString &text);
    TDateTime GetTime(int frameIndex) const;
    TDateTime GetTime(const QString &frameID) const;
    bool SetTime(int frameIndex, TDateTime dateTime);
    bool SetTime(const QString &frameID, TDateTime dateTime);
    TID3v2FrameErrors CheckValidFrame(int frameIndex) const;

protected:
    // Index of the first frame with the ID, appended when missing.
    int frameForWriting(const QString &frameID);
    bool trimText() const;
};

class TID3v2Tag : public TID3v2Frames {
public:
    TID3v2Tag();
    ~TID3v2Tag() override;

    uint32_t CodedSize = 0;
    int64_t FPosition = 0;
    TSourceFileType FSourceFileType = TSourceFileType::sftUnknown;
    double FPlayTime = 0;
    int64_t FFileSize = 0;
    bool FWasUnsynchronised = false;
    int64_t FSampleCount = 0;
    int32_t FBitRate = 0;
    QString SourceFileName;
    bool Loaded = false;
    uint8_t Flags = 0;
    bool Unsynchronised = false;
    bool Compressed = false;
    bool ExtendedHeader = false;
    bool Experimental = false;
    bool FooterPresent = false;
    uint32_t PaddingSize = 0;
    uint32_t PaddingToWrite = 4096;
    TMPEGHeader MPEGInfo;
    bool ParseAudioAttributes = true;
    uint32_t BeginningSearchLength = 0;
    int32_t MPEGSearchLength = 4096;
    bool AutoRemoveUnsynchronisation = true;
    bool UseTLENForPlaytime = false;
    int32_t APEv2TagSize = 0;
    uint8_t MajorVersion = 3;
    uint8_t MinorVersion = 0;
    bool FError = false;
    uint32_t Size = 0;
    bool ParseCoverArts = true;
    bool TrimText = true;
    TAPICTextEncoding APICTextEncodingToWrite = TAPICTextEncoding::ateUnicode;
    bool PreserveFileDateTime = false;
    TID3v2SaveVersion WriteVersion = TID3v2SaveVersion::sfid3v2NoChange;

    int64_t Position() const { return FPosition; }
    TSourceFileType SourceFileType() const { return FSourceFileType; }
    int64_t FileSize() const { return FFileSize; }
    bool WasUnsynchronised() const { return FWasUnsynchronised; }
    bool Error() const { return FError; }

    void Clear();
    void Assign(const TID3v2Tag &source);

    bool RemoveUnsynchronisationOnAllFrames();
    bool ApplyUnsynchronisationOnAllFrames();
    bool DeCompressAllFrames();
    void ReSetAlreadyParsedState();

    // Stream facts of MPEG audio (seconds, samples, kbit/s).
    double PlayTime();
    int64_t SampleCount();
    int32_t BitRate() const { return FBitRate; }

    // Reads the facts of the MPEG audio whose first frame header is at framePosition:
    // APEv2 size, header, VBR header and the bit rate. A step of loading an MPEG file.
    void ReadMPEGAttributes(TStream &stream, int64_t framePosition);
};

// The kind by which callers choose a frame's getter and setter: 1 text, 2 TXXX, 3 COMM/USLT,
// 4 TIPL/TMCL, 5 URL, 6 WXXX, 7 PCNT, 8 binary, 9 CTOC, 10 CHAP, 11 PRIV.
int ID3v2FrameKind(const TFrameID &frameID);

// Unsynchronisation of raw bytes: removal drops every 00 directly after an FF; application
// inserts 00 after an FF followed by 00 or by a byte of 0x20 and above.
QByteArray RemoveUnsynchronisationBytes(const QByteArray &bytes);
QByteArray ApplyUnsynchronisationBytes(const QByteArray &bytes);
// zlib stream inflation that refuses output beyond maxSize; false on any failure.
bool InflateBounded(const QByteArray &compressed, int64_t maxSize, QByteArray &out);
