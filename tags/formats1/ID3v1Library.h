#pragma once
// The 128-byte ID3v1 tag (with the ID3v1.1 track byte) at the end of a file, the Lyrics3 v2
// block before it, and the ID3v1 genre table.
// Result codes: 0 success; 3 file missing / cannot be opened or created; 4 unreadable or
// malformed; 5 writing failed; 0xFFFF no tag or an exception.

#include "platform/files/CodePages.h"
#include "platform/files/Stream.h"

#include <QString>
#include <memory>
#include <vector>

class TID3v1Tag;

constexpr int kID3v1ResultNoTag = 0xFFFF;
constexpr int kID3v1TagSize = 128;
// Digit limits of the Lyrics3 v2 sizes.
constexpr int kLyrics3MaxFieldSize = 99999;
constexpr int kLyrics3MaxBlockSize = 999999;

// Whether the stream ends in an ID3v1 tag: "TAG" 128 bytes before the end, unless the last 32
// bytes are an APEv2 footer. A tag that ends the file may hold "TAG" there (its own header's
// "APETAGEX" does when the tag is 131 bytes long); taking that for an ID3v1 tag would hide the
// APEv2 tag and let an ID3v1 save overwrite its end.
bool EndsWithID3v1Tag(TStream &stream);

// Start of a Lyrics3 v2 block whose "LYRICS200" ends tailEnd bytes before the end of the
// stream, or -1 when there is none; a size field that is no number raises EReadError.
int64_t Lyrics3v2BlockStart(TStream &stream, int tailEnd);

class TID3LyricsFrame {
public:
    TID3LyricsFrame(TID3v1Tag *parent, const QString &id) : Parent(parent), ID(id) {}
    TID3v1Tag *Parent;
    QString ID;
    QString Data;
    int Index() const;
};

QString ID3v1GenreToString(int index);
QString ID3v1GenreToStringOrOther(int index);
int ID3v1GenreFromString(const QString &text);
// Number of names in the genre table.
int ID3v1GenreCount();

class TID3v1Tag {
public:
    TID3v1Tag() = default;
    TID3v1Tag(const TID3v1Tag &) = delete;
    TID3v1Tag &operator=(const TID3v1Tag &) = delete;

    QString SourceFileName;
    bool Loaded = false;
    bool Revision1 = false;
    QString Title, Artist, Album, Year, Comment;
    uint8_t Track = 0;
    QString TrackString;
    QString Genre;
    std::vector<std::unique_ptr<TID3LyricsFrame>> LyricsFrames;
    bool LyricsHasTimeStamp = false;
    bool InhibitTracksForRandomSelection = false;
    bool TrimText = true;
    bool TreatUnknownGenresAsOther = false;
    bool ReturnANSIText = true;
    bool SetANSIText = true;
    bool PreserveFileDateTime = false;

    uint32_t LyricsSize() const { return FLyricsTagSize; }
    int64_t FileSize() const { return FFileSize; }

    void Clear();
    bool Assign(const TID3v1Tag &source);

    int LoadFromFile(const QString &fileName);
    // The same on a file that the caller opened already, with the name it was opened by.
    int LoadFromOpenFile(TStream &file, const QString &fileName);
    int LoadFromStream(TStream &stream);
    int LoadFromMemory(const void *block128);
    int LoadLyricsTag(TStream &stream);
    int SaveToFile(const QString &fileName, bool writeLyrics);
    int SaveToStream(TStream &stream, bool writeLyrics);
    int LyricsTagSaveToStream(TStream &stream);
    // Whether the stream ends in exactly the tail a save would write: saving would change
    // nothing. Raises what reading the stream raises.
    bool TailMatches(TStream &stream, bool writeLyrics);

    TID3LyricsFrame *AddLyricsFrame(const QString &id);
    TID3LyricsFrame *FindLyricsFrame(const QString &id) const;
    bool DeleteLyricsFrame(int index);
    bool DeleteLyricsFrame(const QString &id);
    TID3LyricsFrame *SetLyricsFrame(const QString &id, const QString &data);
    QString GetLyrics() const;
    void SetLyrics(const QString &text);

    using TSingleByteDecoder = QString (*)(const QByteArray &);

private:
    // How the block's single-byte texts are read, as ReturnANSIText asks.
    TSingleByteDecoder blockDecoder() const { return ReturnANSIText ? Windows1252ToString : Latin1ToString; }
    // The 128-byte block and the Lyrics3 v2 block as this object would write them.
    QByteArray TagBlock() const;
    QByteArray LyricsBlock() const;
    QByteArray Tail(bool writeLyrics) const;
    // Where the tail a save writes begins: at the old tag, or at the Lyrics3 block before it
    // when lyrics are written.
    static int64_t TailStart(TStream &stream, bool writeLyrics);
    // What a Lyrics3 field is written with: the extended title, artist and album follow the
    // values they extend.
    QString LyricsFieldContent(const TID3LyricsFrame &field) const;
    // Writes tail over the stream from the position on, cuts the stream behind it and reads it
    // back; false when anything failed or the bytes differ.
    static bool ReplaceTail(TStream &stream, int64_t from, const QByteArray &tail);

    uint32_t FLyricsTagSize = 0;
    int64_t FFileSize = 0;
};

// Removes an ID3v1 tag, and a Lyrics3 v2 block before it, from the end: 0 when a "TAG" block
// was examined, 0xFFFF otherwise.
int RemoveID3v1TagFromStream(TStream &stream);
// The same on a file: 3 when it cannot be opened, 0xFFFF when missing.
int RemoveID3v1TagFromFile(const QString &fileName, bool preserveDate);
