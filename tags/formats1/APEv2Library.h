#pragma once
// APEv2 tags (and APEv1 tags for reading) at the end of a file, in front of an optional
// Lyrics3 v2 block and ID3v1 tag, which a save keeps byte for byte behind the new tag.
// Result codes: 0 success; 1 no tag; 2 no items to write; 3 items of total size 0; 4 file
// missing or unreadable; 7 corrupt tag (an item or the tag size does not fit, or an
// existing tag that a save cannot replace safely); 8 unknown version; 9 truncated footer;
// 0xFFFF an exception.

#include "platform/files/Stream.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TAPEv2Tag;

enum class TAPEv2FrameFormat : int32_t { ffUnknown = 0, ffText = 1, ffBinary = 2 };
enum class TAPEv2PictureFormat : int32_t { pfUnknown = 0, pfJPEG = 1, pfPNG = 2, pfBMP = 3, pfGIF = 4 };

constexpr int kAPEv2ResultSuccess = 0;
constexpr int kAPEv2ResultNoTag = 1;
constexpr int kAPEv2ResultNoItems = 2;
constexpr int kAPEv2ResultEmptyItems = 3;
constexpr int kAPEv2ResultCannotOpen = 4;
constexpr int kAPEv2ResultCorrupt = 7;
constexpr int kAPEv2ResultBadVersion = 8;
constexpr int kAPEv2ResultShortFooter = 9;
constexpr int kAPEv2ResultException = 0xFFFF;

// The name the tag front gives a front-cover item.
inline constexpr char kAPEv2FrontCoverName[] = "Cover Art (Front)";

// "1023 Byte", "1.50 KB", ... (four significant digits, two decimals, the user's separator).
QString ByteSizeToText(uint64_t byteCount);
// Size of the Lyrics3 v2 block whose trailer ends trailingBytes before the stream's end, or 0.
// The stream position is restored; a size field that is no number raises.
int64_t Lyrics3v2TagSize(TStream &stream, int trailingBytes);
// Whether the APEv2 tag at the end says it starts before the stream does or inside its leading
// ID3v2 tag, or in front of its
// first item (its items, as many as its footer counts, leave bytes other than zeros before the
// footer): such a size is damaged, and a save would take the audio it covers for the old tag
// (once the file grew in front, in the first case). The position is restored.
bool APEv2TagSizeIsDamaged(TStream &stream);
// Where the APEv2 tag at the end begins (its header, where it has one), as a save replaces it
// from there; -1 without a tag whose footer the writer takes. The position is restored.
int64_t APEv2TagStart(TStream &stream);

// One item: a key and its raw value bytes; text, lists and cover art are views on them.
class TAPEv2Frame {
public:
    explicit TAPEv2Frame(TAPEv2Tag *parent) : Parent(parent) {}
    TAPEv2Frame(const TAPEv2Frame &) = delete;
    TAPEv2Frame &operator=(const TAPEv2Frame &) = delete;

    QString Name;
    TAPEv2FrameFormat Format = TAPEv2FrameFormat::ffUnknown;
    TMemoryStream Stream;
    TAPEv2Tag *Parent;
    bool AlreadyParsed = false;

    int Index() const;

    QString GetAsText();
    // The text with its several values (separated by zero bytes) one a line, CR LF between
    // them, trailing separators dropped: as the tag front shows it.
    QString GetAsLines();
    QString GetAsTextANSI();
    bool SetAsText(const QString &text);
    bool SetAsList(const QStringList &list);
    bool GetAsList(QStringList &list);
    bool IsCoverArt() const;
    void Clear();
    bool Assign(const TAPEv2Frame *source);

private:
    friend class TAPEv2Tag;
    // Replaces the value bytes; the format is left as it is.
    void setValue(const QByteArray &bytes);
    QString getAsText(bool ansiOnly);
};

class TAPEv2Tag {
public:
    TAPEv2Tag() = default;
    TAPEv2Tag(const TAPEv2Tag &) = delete;
    TAPEv2Tag &operator=(const TAPEv2Tag &) = delete;

    QString FileName;
    bool Loaded = false;
    uint32_t Version = 0;
    uint32_t Flags = 0;
    uint32_t Size = 0;
    std::vector<std::unique_ptr<TAPEv2Frame>> Frames;
    bool UpperCaseFieldNamesToWrite = false;
    bool PreserveFileDateTime = false;

    int64_t FileSize() const { return FFileSize; }

    int LoadFromFile(const QString &fileName);
    // The same on a file that the caller opened already, with the name it was opened by.
    int LoadFromOpenFile(TStream &file, const QString &fileName);
    int LoadFromStream(TStream &stream);
    int SaveToFile(const QString &fileName);
    int SaveToStream(TStream &stream);
    // Takes the tag at the end out, the Lyrics3 v2 block and ID3v1 tag behind it kept: success
    // also where there is none, which leaves the file unwritten; a missing file gives 4.
    int RemoveFromFile(const QString &fileName);
    int RemoveFromStream(TStream &stream);

    int Count() const { return int(Frames.size()); }
    TAPEv2Frame *AddFrame(const QString &name);
    int AddTextFrame(const QString &name, const QString &text);
    int AddBinaryFrame(const QString &name, TStream &source, int64_t byteCount);
    bool DeleteFrame(int index);
    bool DeleteFrameByName(const QString &name);
    void DeleteAllFrames();
    int FrameExists(const QString &name) const;
    int FrameTypeCount(const QString &name) const;
    void SetTextFrameText(const QString &name, const QString &text);
    void SetListFrameText(const QString &name, const QStringList &list);
    QString ReadFrameByNameAsText(const QString &name);
    bool ReadFrameByNameAsList(const QString &name, QStringList &list);
    void RemoveEmptyFrames();
    void ReSetAlreadyParsedState();
    int64_t CalculateTotalFramesSize() const;
    int64_t CalculateTagSize() const;
    void Clear();
    bool Assign(TAPEv2Tag &source);

    int CoverArtCount() const;
    int GetFrameIndexOfCoverArtIndex(int n) const;
    void DeleteAllCoverArts();
    int AddCoverArtFrame(const QString &name, TStream *picture, const QString &description);
    bool SetCoverArtFrame(int index, TStream &picture, const QString &description);
    bool GetCoverArtFromFrame(int index, TStream &picture, TAPEv2PictureFormat &format, QString &description);
    bool GetCoverArtInfo(int index, TAPEv2PictureFormat &format, QString &description);
    // The pointers point into the item's value and stay valid while the item is unchanged.
    bool GetCoverArtInfoPointer(int index, TAPEv2PictureFormat &format, const char *&description, const char *&data,
                                int64_t &dataSize);

private:
    struct TSavePlan;
    int loadItems(TStream &stream, bool &corrupt);
    int planSave(TStream &stream, TSavePlan &plan);
    // The old tag's place gets this tag, or nothing without withTag.
    int replaceInStream(TStream &stream, bool withTag);
    int replaceInFile(const QString &fileName, bool withTag);
    void writeTag(TStream &target) const;
    TAPEv2Frame *findIgnoringCase(const QString &name) const;

    int64_t FFileSize = 0;
};
