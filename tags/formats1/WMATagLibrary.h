#pragma once
// Attributes of ASF files (WMA, WMV), read and written through the ASF metadata editor.
// Each attribute keeps its name, data type and value bytes as the editor delivers them;
// text, lists, numbers, GUIDs and pictures are views on those bytes.

#include "platform/files/Stream.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv::asf {
class TAsfMetadataEditor;
}

enum WMT_ATTR_DATATYPE : uint8_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
    WMT_TYPE_UNKNOWN = 7,
};

// Load and save result codes.
constexpr int WMA_RESULT_OK = 0;
constexpr int WMA_RESULT_FILE_MISSING = 1;
constexpr int WMA_RESULT_LIBRARY = 2;
constexpr int WMA_RESULT_EDITOR = 3;
constexpr int WMA_RESULT_HEADER_INFO = 4;
constexpr int WMA_RESULT_NO_ATTRIBUTES = 5;
constexpr int WMA_RESULT_EXCEPTION = 0xFFFF;

class TWMATag;

// An ASF file (WMA, WMV) starts with its Header Object's GUID. Checked before any search for
// MPEG frames: a picture in the header can hold a frame sync. Reads from the stream's start;
// the position is kept.
bool IsASFHeader(TStream &stream);

class TWMATagFrame {
public:
    explicit TWMATagFrame(TWMATag *parent) : Parent(parent) {}
    TWMATagFrame(const TWMATagFrame &) = delete;
    TWMATagFrame &operator=(const TWMATagFrame &) = delete;

    QString Name;
    WMT_ATTR_DATATYPE Format = WMT_TYPE_UNKNOWN;
    TMemoryStream Stream;
    TWMATag *Parent = nullptr;
    bool AlreadyParsed = false;

    int Index() const;
    void Delete();
    QString GetAsText();
    bool SetAsText(const QString &text);
    bool GetAsList(QStringList &list);
    bool SetAsList(const QStringList &list);
    int64_t GetAsInteger();
    bool SetAsInteger(int64_t value, WMT_ATTR_DATATYPE type);
    bool GetAsGUID(QUuid &guid);
    bool SetAsGUID(const QUuid &guid);
    bool IsCoverArt() const;
    void Clear();
    bool Assign(const TWMATagFrame *source);
};

class TWMATag {
public:
    TWMATag();
    ~TWMATag();
    TWMATag(const TWMATag &) = delete;
    TWMATag &operator=(const TWMATag &) = delete;

    QString FileName;
    bool Loaded = false;
    std::vector<std::unique_ptr<TWMATagFrame>> Frames;
    bool NormalizeRatingTo255 = false;
    bool PreserveFileDateTime = false;

    int LoadFromFile(const QString &fileName);
    // The same on a file that the caller opened already, so that it is not opened again.
    int LoadFromOpenFile(TStream &file);
    int LoadTags(const QString &fileName);
    int SaveToFile(const QString &fileName);

    int Count() const { return int(Frames.size()); }
    TWMATagFrame *AddFrame(const QString &name);
    bool DeleteFrame(int index);
    bool DeleteFrameByName(const QString &name);
    void DeleteAllFrames();
    int FrameExists(const QString &name) const;
    QString ReadFrameByNameAsText(const QString &name);
    bool ReadFrameByNameAsList(const QString &name, QStringList &list);
    int64_t ReadAsInteger(const QString &name);
    void SetTextFrameText(const QString &name, const QString &text);
    void SetListFrameText(const QString &name, const QStringList &list);
    bool SetAsInteger(const QString &name, int64_t value, WMT_ATTR_DATATYPE type);
    void ReSetAlreadyParsedState();
    int CalculateTagSize() const;
    void Clear();
    bool Assign(const TWMATag *source);

    int CoverArtCount() const;
    int GetFrameIndexOfCoverArtIndex(int n) const;
    void DeleteAllCoverArts();
    int AddCoverArtFrame(TStream *picture, const QString &mimeType, uint8_t pictureType, const QString &description);
    bool SetCoverArtFrame(int index, TStream *picture, const QString &mimeType, uint8_t pictureType,
                          const QString &description);
    bool GetCoverArtFromFrame(int index, TStream &picture, QString &mimeType, uint8_t &pictureType,
                              QString &description);
    bool GetCoverArtInfo(int index, QString &mimeType, uint8_t &pictureType, QString &description, uint32_t &byteCount);
    // Addresses inside the attribute's value, valid while it is unchanged. The texts start at odd
    // offsets of the value, so they must be read bytewise, not as aligned UTF-16 units.
    bool GetCoverArtInfoPointer(int index, uint8_t &pictureType, const void *&data, uint32_t &byteCount,
                                const char16_t *&description, const char16_t *&mimeType);
    bool ValidatePictureFrame(int index);
    int GetAttribIndex(const QString &name) const;
    int64_t GetReportedFileSize() { return ReadAsInteger(QStringLiteral("FileSize")); }

    // Read-only facts of the loaded file.
    int64_t Duration();
    int BitRate();
    int CurrentBitrate() { return int(ReadAsInteger(QStringLiteral("CurrentBitrate"))); }
    int OptimalBitrate() { return int(ReadAsInteger(QStringLiteral("OptimalBitrate"))); }
    int64_t NumberOfFrames() { return ReadAsInteger(QStringLiteral("NumberOfFrames")); }
    QString SignatureName() { return ReadFrameByNameAsText(QStringLiteral("Signature_Name")); }
    bool Seekable() { return flag("Seekable"); }
    bool Stridable() { return flag("Stridable"); }
    bool Broadcast() { return flag("Broadcast"); }
    bool IsProtected() { return flag("Is_Protected"); }
    bool IsTrusted() { return flag("Is_Trusted"); }
    bool HasAudio() { return flag("HasAudio"); }
    bool HasImage() { return flag("HasImage"); }
    bool HasScript() { return flag("HasScript"); }
    bool HasVideo() { return flag("HasVideo"); }
    bool HasAttachedImages() { return flag("HasAttachedImages"); }
    bool CanSkipBackward() { return flag("Can_Skip_Backward"); }
    bool CanSkipForward() { return flag("Can_Skip_Forward"); }
    bool HasArbitraryDataStream() { return flag("HasArbitraryDataStream"); }
    bool HasFileTransferStream() { return flag("HasFileTransferStream"); }
    bool ContainerFormat() { return flag("WM/ContainerFormat"); }
    int64_t FileSize() const { return FFileSize; }
    QString CodecInfo() const { return FCodecInfo; }
    QString CodecDescription() const { return FCodecDescription; }
    // From the first audio stream's properties; 0 where the file does not say.
    uint16_t Channels() const { return FChannels; }
    uint32_t SampleRate() const { return FSampleRate; }
    uint16_t BitsPerSample() const { return FBitsPerSample; }

private:
    bool flag(const char *name) { return ReadAsInteger(QString::fromLatin1(name)) > 0; }
    // First attribute whose name matches after upper-casing both with the locale's rules.
    TWMATagFrame *findLocale(const QString &name) const;
    // Clears the tag, opens the editor through open and reads every attribute and the codec.
    int loadTags(const std::function<void(qv::asf::TAsfMetadataEditor &)> &open);

    int64_t FFileSize = -1;
    QString FCodecInfo;
    QString FCodecDescription;
    uint16_t FChannels = 0;
    uint32_t FSampleRate = 0;
    uint16_t FBitsPerSample = 0;
    // The editor, held during one load or save (it serves as the header interface too).
    std::unique_ptr<qv::asf::TAsfMetadataEditor> ppEditor;
};
