#pragma once
// The ID3v2 tag held in memory: an ordered list of frames, each keeping the raw payload that
// follows its frame header; contents are decoded only when an accessor asks for them.
// Accessors never raise: they give an empty result, false or -1.

#include "platform/files/Stream.h"
#include "tags/formats1/DSDContainers.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/MPEGInfo.h"
#include "tags/formats1/OwnedItems.h"
#include "tags/formats1/RIFFContainers.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TID3v2Tag;
class TID3v2Frames;
struct TID3v2ChunkSave;
class TFileStream;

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

    // Private frames carrying iXML or XMP (ID3v2Pictures.cpp).
    bool IsiXML() const;
    bool IsXMP() const;
};

// A frame that owns a list of frames of its own: the chapter and table-of-contents frames.
class TID3v2FrameWithSubFrames : public TID3v2Frame {
public:
    explicit TID3v2FrameWithSubFrames(TID3v2Frames *parent);
    ~TID3v2FrameWithSubFrames() override;
    std::unique_ptr<TID3v2Frames> SubFrames;
};

class TID3v2FrameCHAP : public TID3v2FrameWithSubFrames {
public:
    using TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames;
    QString ElementID;
    uint32_t StartTime = 0;
    uint32_t EndTime = 0;
    uint32_t StartOffset = 0;
    uint32_t EndOffset = 0;

    void Parse();
    void SetData();
};

class TID3v2FrameCTOC : public TID3v2FrameWithSubFrames {
public:
    using TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames;
    QString ElementID;
    uint8_t CTOCFlags = 0;
    QStringList ChildElementIDs;

    void Parse();
    // The entry count is one byte: entries beyond 255 are not written.
    void SetData();
    void SetFlagBits(bool topLevelBit, bool orderedBit);
    bool TopLevelBit() const { return CTOCFlags & 2; }
    bool OrderedBit() const { return CTOCFlags & 1; }
    bool AddChapter(const QString &elementID);
    bool DeleteChapter(const QString &elementID);
};

// Chapters nest inside chapters only this deep: a crafted tag must not exhaust the stack.
constexpr int kMaxSubFrameNesting = 8;

class TID3v2Frames {
public:
    explicit TID3v2Frames(TID3v2Tag *root);
    virtual ~TID3v2Frames();
    TID3v2Frames(const TID3v2Frames &) = delete;
    TID3v2Frames &operator=(const TID3v2Frames &) = delete;

    TID3v2Tag *Root;
    std::vector<std::unique_ptr<TID3v2Frame>> Frames;
    // 0 for a tag's own list, 1 for the sub-frames of its chapters, and so on.
    int NestingLevel = 0;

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
    // Deletes every frame whose index doomed(index) accepts, in one pass; true when any went.
    template <typename Doomed>
    bool DeleteFramesWhere(Doomed &&doomed)
    {
        return EraseOwnedWhere(Frames, doomed) > 0;
    }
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

    // Reading (ID3v2Reading.cpp): one frame at the stream's position; false at the end of the frames.
    bool LoadFrame(TStream &stream);
    void LoadFrameData(TStream &stream, int frameIndex);
    bool Convertv2Tov3(int frameIndex);
    bool Convertv2PICtoAPIC(int frameIndex);

    // Writing (ID3v2Writing.cpp).
    int WriteAllFrames(TStream &stream);
    uint32_t FullFrameSize(int frameIndex) const;
    // Whether WriteAllFrames writes the frame: a valid 4-character ID and a payload.
    bool IsWritableFrame(int frameIndex) const;

    // Pictures and binary frames (ID3v2Pictures.cpp).
    bool GetUnicodeCoverPictureStream(int frameIndex, TStream &pictureStream, QString &mimeType, QString &description,
                                      int &coverType) const;
    bool GetUnicodeCoverPictureStream(const QString &frameID, TStream &pictureStream, QString &mimeType,
                                      QString &description, int &coverType) const;
    bool GetUnicodeCoverPictureInfo(int frameIndex, QByteArray *bytes, QString &mimeType, QString &description,
                                    int &coverType) const;
    bool GetUnicodeCoverPictureInfo(const QString &frameID, QByteArray *bytes, QString &mimeType, QString &description,
                                    int &coverType) const;
    // Addresses inside the payload, valid while the payload is neither changed nor freed.
    bool GetCoverPictureInfoPointer(int frameIndex, const char *&data, int64_t &dataSize, const char *&mimeType,
                                    const char *&description, int &encoding, int &coverType) const;
    bool SetUnicodeCoverPictureFromStream(int frameIndex, const QString &description, TStream &pictureStream,
                                          const QString &mimeType, int coverType);
    bool SetUnicodeCoverPictureFromStream(const QString &frameID, const QString &description, TStream &pictureStream,
                                          const QString &mimeType, int coverType);
    bool SetUnicodeCoverPictureFromFile(int frameIndex, const QString &description, const QString &pictureFileName,
                                        const QString &mimeType, int coverType);
    bool SetUnicodeCoverPictureFromFile(const QString &frameID, const QString &description,
                                        const QString &pictureFileName, const QString &mimeType, int coverType);
    int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
    QByteArray GetGEOB(int frameIndex, QString &mimeType, QString &fileName, QString &contentDescription) const;
    QByteArray GetGEOB(const QString &frameID, QString &mimeType, QString &fileName, QString &contentDescription) const;
    bool SetGEOB(int frameIndex, const QString &mimeType, const QString &fileName, const QString &contentDescription,
                 const QByteArray &object);
    bool SetGEOB(const QString &frameID, const QString &mimeType, const QString &fileName,
                 const QString &contentDescription, const QByteArray &object);
    bool GetOWNE(int frameIndex, QString &pricePaid, QString &dateOfPurchase, QString &seller) const;
    bool GetOWNE(const QString &frameID, QString &pricePaid, QString &dateOfPurchase, QString &seller) const;
    bool GetOWNE(int frameIndex, QString &pricePaid, TDateTime &dateOfPurchase, QString &seller) const;
    bool GetOWNE(const QString &frameID, QString &pricePaid, TDateTime &dateOfPurchase, QString &seller) const;
    bool SetOWNE(int frameIndex, const QString &pricePaid, const QString &dateOfPurchase, const QString &seller);
    bool SetOWNE(const QString &frameID, const QString &pricePaid, const QString &dateOfPurchase,
                 const QString &seller);
    bool SetOWNE(int frameIndex, const QString &pricePaid, TDateTime dateOfPurchase, const QString &seller);
    bool SetOWNE(const QString &frameID, const QString &pricePaid, TDateTime dateOfPurchase, const QString &seller);
    QByteArray GetAENC(int frameIndex, QString &ownerIdentifier, uint16_t &previewStart, uint16_t &previewLength) const;
    QByteArray GetAENC(const QString &frameID, QString &ownerIdentifier, uint16_t &previewStart,
                       uint16_t &previewLength) const;
    bool SetAENC(int frameIndex, const QString &ownerIdentifier, uint16_t previewStart, uint16_t previewLength,
                 const QByteArray &encryptionInfo);
    bool SetAENC(const QString &frameID, const QString &ownerIdentifier, uint16_t previewStart, uint16_t previewLength,
                 const QByteArray &encryptionInfo);
    QByteArray GetBytes(int frameIndex) const;
    QString GetiXML(int frameIndex) const;
    QString GetiXML(const QString &frameID) const;
    QString GetXMP(int frameIndex) const;
    QString GetXMP(const QString &frameID) const;
    bool SetiXML(int frameIndex, const QString &xmlText);
    bool SetiXML(const QString &frameID, const QString &xmlText);
    bool SetXMP(int frameIndex, const QString &xmpText);
    bool SetXMP(const QString &frameID, const QString &xmpText);

    // Comments, lyrics, URLs and terms of use (ID3v2Content.cpp).
    QString GetUnicodeContent(int frameIndex, TLanguageID &languageID, QString &description) const;
    QString GetUnicodeContent(const QString &frameID, TLanguageID &languageID, QString &description) const;
    QString GetUnicodeComment(int frameIndex, TLanguageID &languageID, QString &description) const;
    QString GetUnicodeComment(const QString &frameID, TLanguageID &languageID, QString &description) const;
    QString GetUnicodeLyrics(int frameIndex, TLanguageID &languageID, QString &description) const;
    QString GetUnicodeLyrics(const QString &frameID, TLanguageID &languageID, QString &description) const;
    bool SetUnicodeContent(int frameIndex, const QString &content, const TLanguageID &languageID,
                           const QString &description);
    bool SetUnicodeContent(const QString &frameID, const QString &content, const TLanguageID &languageID,
                           const QString &description);
    bool SetUTF8Content(int frameIndex, const QString &content, const TLanguageID &languageID,
                        const QString &description);
    bool SetUTF8Content(const QString &frameID, const QString &content, const TLanguageID &languageID,
                        const QString &description);
    bool SetContent(int frameIndex, const QString &content, const TLanguageID &languageID, const QString &description);
    bool SetContent(const QString &frameID, const QString &content, const TLanguageID &languageID,
                    const QString &description);
    bool SetUnicodeComment(int frameIndex, const QString &comment, const TLanguageID &languageID,
                           const QString &description);
    bool SetUnicodeComment(const QString &frameID, const QString &comment, const TLanguageID &languageID,
                           const QString &description);
    bool SetUnicodeLyrics(int frameIndex, const QString &lyrics, const TLanguageID &languageID,
                          const QString &description);
    bool SetUnicodeLyrics(const QString &frameID, const QString &lyrics, const TLanguageID &languageID,
                          const QString &description);
    int FindUnicodeCommentByDescription(const QString &description, TLanguageID &languageID, QString &comment) const;
    bool SetUnicodeCommentByDescription(const QString &description, const TLanguageID &languageID,
                                        const QString &comment);
    QString GetURL(int frameIndex) const;
    QString GetURL(const QString &frameID) const;
    bool SetURL(int frameIndex, const QString &url);
    bool SetURL(const QString &frameID, const QString &url);
    QString GetUnicodeUserDefinedURLLink(int frameIndex, QString &description) const;
    QString GetUnicodeUserDefinedURLLink(const QString &frameID, QString &description) const;
    int FindUnicodeUserDefinedURLLinkByDescription(const QString &description, QString &url) const;
    bool SetUserDefinedURLLink(int frameIndex, const QString &url, const QString &description);
    bool SetUserDefinedURLLink(const QString &frameID, const QString &url, const QString &description);
    bool SetUnicodeUserDefinedURLLink(int frameIndex, const QString &url, const QString &description);
    bool SetUnicodeUserDefinedURLLink(const QString &frameID, const QString &url, const QString &description);
    bool SetUTF8UserDefinedURLLink(int frameIndex, const QString &url, const QString &description);
    bool SetUTF8UserDefinedURLLink(const QString &frameID, const QString &url, const QString &description);
    bool SetUnicodeUserDefinedURLLinkByDescription(const QString &description, const QString &url);
    bool SetUTF8UserDefinedURLLinkByDescription(const QString &description, const QString &url);
    QString GetUSER(int frameIndex, TLanguageID &languageID) const;
    QString GetUSER(const QString &frameID, TLanguageID &languageID) const;
    bool SetUSER(int frameIndex, const TLanguageID &languageID, const QString &termsOfUse);
    bool SetUSER(const QString &frameID, const TLanguageID &languageID, const QString &termsOfUse);

    // Play counter, length, colours and the custom frames (ID3v2Numeric.cpp).
    uint32_t GetPlayCount(int frameIndex) const;
    uint32_t GetPlayCount(const QString &frameID) const;
    bool SetPlayCount(int frameIndex, uint32_t playCount);
    bool SetPlayCount(const QString &frameID, uint32_t playCount);
    bool SetTLEN(int frameIndex, int32_t tlen);
    bool SetTLEN(const QString &frameID, int32_t tlen);
    bool GetAlbumColors(int frameIndex, uint32_t &titleColor, uint32_t &textColor) const;
    bool GetAlbumColors(const QString &frameID, uint32_t &titleColor, uint32_t &textColor) const;
    bool SetAlbumColors(int frameIndex, uint32_t titleColor, uint32_t textColor);
    bool SetAlbumColors(const QString &frameID, uint32_t titleColor, uint32_t textColor);
    QString GetSEBRString(int frameIndex) const;
    double GetSEBR(int frameIndex) const;
    double GetSEBR(const QString &frameID) const;
    bool SetSEBR(int frameIndex, const QString &bitRateStr);
    bool SetSEBR(const QString &frameID, const QString &bitRateStr);
    int64_t GetSEFC(int frameIndex) const;
    bool SetSEFC(int frameIndex, int64_t sefc);
    QByteArray GetSampleCache(int frameIndex, bool forceDecompression, uint8_t &version, int32_t &channels);
    bool SetSampleCache(int frameIndex, const QByteArray &sesc, int32_t channels);

    // User-defined text, popularimeter, UFID and involvement lists (ID3v2UserFrames.cpp).
    QString GetUnicodeUserDefinedTextInformation(int frameIndex, QString &description) const;
    // The description alone, as the call above gives it, without decoding the text.
    QString GetUserDefinedTextDescription(int frameIndex) const;
    bool GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, QString &description, QStringList &list) const;
    bool GetUnicodeUserDefinedTextInformationMultiple(const QString &frameID, QString &description,
                                                      QStringList &list) const;
    bool SetUserDefinedTextInformation(int frameIndex, const QString &description, const QString &text);
    bool SetUserDefinedTextInformation(const QString &frameID, const QString &description, const QString &text);
    bool SetUnicodeUserDefinedTextInformation(int frameIndex, const QString &description, const QString &text);
    bool SetUnicodeUserDefinedTextInformation(const QString &frameID, const QString &description, const QString &text);
    bool SetUnicodeTXXX(int index, const QString &description, const QString &text);
    bool SetUTF8UserDefinedTextInformation(int frameIndex, const QString &description, const QString &text);
    bool SetUTF8UserDefinedTextInformation(const QString &frameID, const QString &description, const QString &text);
    bool SetUnicodeUserDefinedTextInformationMultiple(int frameIndex, const QString &description,
                                                      const QStringList &list);
    bool SetUnicodeUserDefinedTextInformationMultiple(const QString &frameID, const QString &description,
                                                      const QStringList &list);
    bool SetUTF8UserDefinedTextInformationMultiple(int frameIndex, const QString &description, const QStringList &list);
    bool SetUTF8UserDefinedTextInformationMultiple(const QString &frameID, const QString &description,
                                                   const QStringList &list);
    int FindTXXXByDescription(const QString &description, QString &text) const;
    int FindTXXXByDescriptionMultiple(const QString &description, QStringList &list) const;
    bool SetUnicodeTXXXByDescription(const QString &description, const QString &text);
    bool SetUnicodeTXXXByDescriptionMultiple(const QString &description, const QStringList &list);
    bool SetUTF8TXXXByDescriptionMultiple(const QString &description, const QStringList &list);
    int FindCustomFrame(const QString &frameID, const QString &description) const;
    bool GetPopularimeter(int frameIndex, QString &email, uint8_t &rating, uint32_t &playCounter) const;
    int FindPopularimeter(const QString &email, uint8_t &rating, uint32_t &playCounter) const;
    bool SetPopularimeter(int frameIndex, const QString &email, uint8_t rating, uint32_t playCounter);
    bool SetPopularimeterByEmail(const QString &email, uint8_t rating, uint32_t playCounter);
    QByteArray GetUFIDBytes(int frameIndex, QString &ownerIdentifier) const;
    QString GetUFID(int frameIndex, QString &ownerIdentifier) const;
    QString GetUFID(const QString &frameID, QString &ownerIdentifier) const;
    int FindUFIDByOwnerIdentifier(const QString &ownerIdentifier, QString &identifier) const;
    bool SetUFID(int frameIndex, const QString &ownerIdentifier, const QString &identifier);
    bool SetUFID(const QString &frameID, const QString &ownerIdentifier, const QString &identifier);
    bool SetUFIDByOwnerIdentifier(const QString &ownerIdentifier, const QString &identifier);
    QString GetUnicodeListFrameText(int frameIndex) const;
    bool GetUnicodeListFrame(int frameIndex, QStringList &list) const;
    bool GetUnicodeListFrame(const QString &frameID, QStringList &list) const;
    bool SetUnicodeListFrame(int index, const QStringList &list);
    bool SetUnicodeListFrame(const QString &frameID, const QStringList &list);
    bool SetUTF8ListFrame(int index, const QStringList &list);
    bool SetUTF8ListFrame(const QString &frameID, const QStringList &list);

    // Chapters (ID3v2Chapters.cpp).
    int FindChapterElementID(const QString &chapterElementID) const;
    // Rebuilds every chapter payload from its fields and sub-frames, innermost first.
    void SetAllFrameDataStreams();

protected:
    // Index of the first frame with the ID, appended when missing.
    int frameForWriting(const QString &frameID);
    // The frame at the index when its payload holds bytes, rewound; else null.
    TID3v2Frame *payloadFrame(int frameIndex) const;
    // Runs read over the rewound payload stream of the frame at the index, then rewinds it;
    // false when the frame holds no payload or read throws.
    bool readFramePayload(int frameIndex, const std::function<void(TMemoryStream &)> &read) const;
    // Index of the first frame with the ID for which matches(index) holds, or -1.
    int findFrame(const QString &frameID, const std::function<bool(int)> &matches) const;
    // found when it is an index (0 or more), else the index of a new frame with the ID.
    int foundOrAdded(int found, const QString &frameID);
    // Replaces the payload of the frame at the index; false outside the list or on failure.
    bool setFramePayload(int frameIndex, const QByteArray &payload);
    // Index of the first frame with the ID, or -1.
    int frameIndexOf(const QString &frameID) const { return FrameExists(StringToFrameID(frameID)); }
    bool trimText() const;
};

struct TID3v2ExtendedHeader3 {
    uint32_t Size = 0;
    uint32_t CodedSize = 0;
    QByteArray Data;
    uint16_t Flags = 0;
    bool CRCPresent = false;
};

struct TID3v2ExtendedHeader4 {
    uint32_t Size = 0;
    uint32_t CodedSize = 0;
    uint8_t FlagBytes = 0;
    uint8_t Flags = 0;
    uint32_t ExtendedFlagsDataSize = 0;
    QByteArray ExtendedFlagsData;
    bool TagIsAnUpdate = false;
    bool CRCPresent = false;
    bool TagRestrictions = false;
};

// Result codes of loading and saving.
namespace ID3v2Result {
constexpr int Success = 0;
constexpr int NoTag = 1;
constexpr int NoFrames = 2;
constexpr int NoWritableFrame = 3;
constexpr int CannotOpen = 4;
constexpr int ContainerFailure = 5;
constexpr int WriteFailed = 6;
constexpr int ContainerCheckFailed = 7;
constexpr int WrongVersion = 8;
constexpr int TooLarge = 12; // over what the 28-bit size fields can hold: nothing was written
// The tag lies in front of MP4 content, whose chunk offsets count from the start of the file, and
// the new tag does not fit the old one's place: a tag of another size would move the media data
// from under them. Nothing was written.
constexpr int MediaCountsFromTheStart = 13;
// The tag lies in front of a chunked container (WAVE, AIFF, DSF, DSDIFF) and would grow past
// what other players read to find the container behind it, while the container holds a tag of
// its own that the new tag cannot go into unread. Nothing was written.
constexpr int LeadingTagTooLarge = 14;
constexpr int OtherFailure = 0xFFFF;
} // namespace ID3v2Result

// Runs a write of the tag into a stream: whatever it raises gives WriteFailed, and the stream is
// left at its beginning either way.
int WriteID3v2IntoStream(TStream &stream, const std::function<int()> &write);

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
    // Stream facts of the container the tag was found in (zero for other containers).
    TWaveFmt WAVInfo;
    TAIFFInformation AIFFInfo;
    TDSFInfo DSFInfo;
    TDFFInfo DFFInfo;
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

    TID3v2ExtendedHeader3 ExtendedHeader3;
    TID3v2ExtendedHeader4 ExtendedHeader4;

    // Reading (ID3v2Reading.cpp). Result codes as in ID3v2Result.
    int LoadFromFile(const QString &fileName, bool buffered = true);
    // The same on a file that the caller opened already, with the name it was opened by.
    int LoadFromOpenFile(TStream &file, const QString &fileName, bool buffered = true);
    int LoadFromStream(TStream &stream, bool buffered = false);
    // Reads the tag at the start of a memory block of the given length; the block is never read
    // beyond it, whatever the tag header claims.
    int LoadFromMemory(const void *address, int64_t length);
    int LoadTagFromStream(TStream &stream);

    // Writing (ID3v2Writing.cpp).
    int SaveToFile(const QString &fileName, bool buffered = true);
    int SaveToStream(TStream &stream, bool buffered = false);
    int SaveTagToStream(TStream &stream, uint32_t paddingSizeToWrite);
    // 64-bit, so that an oversized tag is seen as such rather than wrapped.
    uint64_t CalculateTagSize(uint32_t paddingSize) const;
    int64_t CalculateTotalFramesSize() const;
    uint32_t CalculateTagCRC32();

    bool RewriteCoverArts();
    // Seconds of one MPEG audio frame.
    double GetFramePlayTime() const;

    // Stream facts of MPEG audio (seconds, samples, kbit/s).
    double PlayTime();
    int64_t SampleCount();
    int32_t BitRate() const { return FBitRate; }

    // Reads the facts of the MPEG audio whose first frame header is at framePosition:
    // APEv2 size, header, VBR header and the bit rate. A step of loading an MPEG file.
    void ReadMPEGAttributes(TStream &stream, int64_t framePosition);

private:
    void readExtendedHeader(TStream &stream);
    // Where the frame area ends: the tag's extent less a footer.
    int64_t framesEnd() const;
    // Recognises RIFF WAVE, RF64, AIFF/AIFC, DSF and DSDIFF at start: sets the source type,
    // reads the container's facts and places the stream on its ID3v2 tag; false without one.
    bool locateContainerTag(TStream &stream, int64_t start);
    // The MPEG file save: in place within the old tag's room, else a rewrite of the whole file.
    int saveMPEGFile(const QString &fileName, TFileStream *file, bool buffered);
    // Rewrites the tag at the stream's start over the old one of the same size.
    int writeTagInPlace(TStream &stream, uint32_t padding);
    // The save into a RIFF WAVE, RF64, AIFF/AIFC, DSF or DSDIFF file or stream: write is the
    // container writer for the one or the other.
    int saveIntoContainer(const std::function<int(const TID3v2ChunkSave &)> &write);
    // Takes the leading tag of oldSize bytes out of the stream and puts the new tag into the
    // container behind it; a refusal puts the leading tag back.
    int moveIntoContainer(TStream &stream, uint32_t oldSize);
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
