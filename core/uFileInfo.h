#pragma once
// The records every part of the program uses to speak of files: a file as a folder listing
// finds it, the catalogue record of one audio file with its verdicts, the short stored facts an
// import compares. Records are shared through std::shared_ptr and may pass between threads
// whole; a record is written by one thread at a time.
//
// Paths are split at "/" only; the folder of "/a.mp3" is "/". A record keeps its path as a
// TFilePath: the folder part, with its upper case, is a text shared by the records of one
// folder, so a million records do not hold every folder's path once per file.

#include "core/uFilePath.h"
#include "core/uSharedText.h"

#include <QAnyStringView>
#include <QByteArrayView>
#include <QHash>
#include <QSharedDataPointer>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Where a loader makes the texts a record holds alone (see TMusicFileInfo::setLoadedTexts):
// memory of the loader's own, where one record's texts lie together and cost one header, else
// the heap.
class TTextMemory {
public:
    // Texts of these lengths that write(std::array<char16_t *, N>) fills in place, each at the
    // place given for it.
    template <std::size_t N, class Write>
    std::array<QString, N> makeTogether(const std::array<qsizetype, N> &lengths, Write write)
    {
        std::array<QString, N> texts;
        std::array<char16_t *, N> places{};
        const qsizetype length = JoinedLength(lengths);
        if (length == 0)
            return texts;
        if (char16_t *characters = reserve(length)) {
            for (std::size_t i = 0, at = 0; i < N; at += std::size_t(lengths[i]) + 1, ++i)
                places[i] = characters + at;
            write(places);
            commit(characters, lengths, texts);
            return texts;
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (lengths[i] == 0)
                continue; // null, as in the loader's memory, and no allocation
            texts[i] = QString(lengths[i], Qt::Uninitialized);
            places[i] = reinterpret_cast<char16_t *>(texts[i].data());
        }
        write(places);
        return texts;
    }

    // The characters that texts of these lengths take together, each closed by a zero but the
    // last; 0 where every one is empty.
    static qsizetype JoinedLength(std::span<const qsizetype> lengths);

protected:
    ~TTextMemory() = default;
    // Room for length characters and a closing zero, or null where there is none left.
    virtual char16_t *reserve(qsizetype length) = 0;
    // The texts whose characters were written at characters, as reserve gave them, one after
    // the other, each closed by a zero.
    virtual void commit(char16_t *characters, std::span<const qsizetype> lengths, std::span<QString> texts) = 0;
};

// The heap, as every record's texts but a loader's use it.
class THeapTextMemory final : public TTextMemory {
protected:
    char16_t *reserve(qsizetype) override { return nullptr; }
    void commit(char16_t *, std::span<const qsizetype>, std::span<QString>) override {}
};

class TFileInfo {
public:
    TFileInfo() = default;

    // Only a folder listing names a record this way; a catalogue record leaves it empty.
    const QString &name() const { return FName.text(); }
    void setName(const QString &value) { FName = TSharedText(value); }
    // Days since 30 December 1899; the fraction is the time of day.
    double date() const { return FDate; }
    void setDate(double value) { FDate = value; }
    std::int64_t size() const { return FSize; }
    void setSize(std::int64_t value) { FSize = value; }
    int attr() const { return FAttr; }
    void setAttr(int value) { FAttr = value; }
    // -1: read from the database, not tested yet; 1: just found by a listing.
    int existingStatus() const { return FExistingStatus; }
    void setExistingStatus(int value) { FExistingStatus = value; }

    // The full path, composed of its parts: passes over many records compare filePath instead.
    QString filename() const { return FPath.toString(); }
    const TFilePath &filePath() const { return FPath; }
    // Stores the full path and derives the name parts and the upper-case copies from it.
    void setFilename(const QString &value);
    // The same for a path already split, whose folder the records of one folder share.
    void setFilePath(const TFilePath &value);

    // From the last "." after the last "/" to the end, dot included; empty without one.
    QString extension() const { return extensionView().toString(); }
    // Everything after the last "/".
    const QString &filenameOnly() const { return FPath.name(); }
    // The folder without its trailing "/": "/Music" for "/Music/a.mp3", "/" for "/a.mp3",
    // empty for a bare name.
    QString pathOnly() const { return pathOnlyView().toString(); }
    QString UpperFilenameOnly() const { return UpperFilenameOnlyView().toString(); }
    // The same as a view, for passes over every record.
    QStringView UpperFilenameOnlyView() const { return QStringView(FUpperTexts).left(FUpperNameLength); }
    QString UpperfilenameWithPath() const { return QString(FPath.folder().upper()).append(UpperFilenameOnlyView()); }

    QStringView extensionView() const;
    QStringView filenameOnlyView() const { return FPath.name(); }
    QStringView pathOnlyView() const;
    // The folder part with its trailing "/" ("/Music/" for "/Music/a.mp3").
    QStringView folderWithDelimiterView() const { return FPath.folder().text(); }

    // Copies name, date, size, attr, existingStatus and filename from the source.
    void assign(const TFileInfo &source);

    // How many times a file name was set on any record of the process so far: an index that
    // finds the figure it saw when it filed its records knows that none of them moved since.
    static std::uint64_t nameChanges();

protected:
    // A derived record's own upper-case text, kept in one allocation with that of the name.
    QStringView upperTail() const { return QStringView(FUpperTexts).mid(FUpperNameLength); }
    // Makes the upper-case tail that of text.
    void setUpperTail(QStringView text);
    // Sets the file path and the upper-case texts as they are, as a loader makes them.
    void setLoadedFilePath(const TFilePath &value, QString upperTexts, int upperNameLength);

private:
    // The path alone, without the upper case of the name part.
    void storeFilePath(const TFilePath &value);

    TSharedText FName;
    TFilePath FPath;
    QString FUpperTexts; // the upper case of the name part, then upperTail
    double FDate = 0;
    std::int64_t FSize = 0;
    int FAttr = 0;
    int FExistingStatus = 0;
    int FUpperNameLength = 0;
};

// A content digest: 32 small hexadecimal digits are kept as their 16 bytes, which spares a
// catalogue of a million analysed files a text allocation per record; any other text is kept
// as it is, so every value reads back exactly as it was set.
class TDigestText {
public:
    QString text() const;
    void set(const QString &value);
    // The digest stored as UTF-8 bytes; false (nothing set) when they are not 32 small
    // hexadecimal digits.
    bool setHex(QByteArrayView digits);

private:
    static constexpr int Bytes = 16;
    std::array<unsigned char, Bytes> FBytes{};
    TSharedText FOther; // any text that is not a packed digest
    bool FPacked = false;
};

// The texts that the tracks of one album usually have alike, held once for all of them. A
// record changes its own copy only (copy on write).
struct TAlbumTexts : QSharedData {
    TSharedText artist;
    TSharedText album;
    TSharedText albumArtist;
    TSharedText year;
    TSharedText vendor;
    TSharedText conductor;
};

class TMusicFileInfo : public TFileInfo {
public:
    // Eight values start as -1 (not known): SampleRate, bps, ActualDuration, maxSilenceSec,
    // maxfq, EstimatedBitrate, ClippingCount and ClippingPercentage.
    TMusicFileInfo() = default;

    // Setters of artist, Album, title, Genre and comment keep a linguistic upper-case copy for
    // searching. The texts that tracks of one album repeat are held as shared texts; the
    // overloads taking one let a loader share a single copy between records, and so does
    // setAlbumTexts for the album's texts as a whole.
    const QString &artist() const { return albumTexts().artist.text(); }
    void setArtist(const QString &value) { editAlbumTexts().artist = TSharedText::withUpper(value); }
    void setArtist(const TSharedText &value) { editAlbumTexts().artist = value; }
    const QString &Album() const { return albumTexts().album.text(); }
    void setAlbum(const QString &value) { editAlbumTexts().album = TSharedText::withUpper(value); }
    void setAlbum(const TSharedText &value) { editAlbumTexts().album = value; }
    const QString &title() const { return FTitle; }
    void setTitle(const QString &value);
    const QString &Genre() const { return FGenre.text(); }
    void setGenre(const QString &value) { FGenre = TSharedText::withUpper(value); }
    void setGenre(const TSharedText &value) { FGenre = value; }
    const QString &comment() const { return FComment.text(); }
    void setComment(const QString &value) { FComment = TSharedText::withUpper(value); }
    void setComment(const TSharedText &value) { FComment = value; }
    const QString &UpperArtist() const { return albumTexts().artist.upper(); }
    const QString &UpperAlbum() const { return albumTexts().album.upper(); }
    QStringView UpperTitle() const { return upperTail(); }
    const QString &UpperGenre() const { return FGenre.upper(); }
    const QString &UpperComment() const { return FComment.upper(); }

    const QString &AlbumArtist() const { return albumTexts().albumArtist.text(); }
    void setAlbumArtist(const QString &value) { editAlbumTexts().albumArtist = TSharedText(value); }
    void setAlbumArtist(const TSharedText &value) { editAlbumTexts().albumArtist = value; }
    const QString &Conductor() const { return albumTexts().conductor.text(); }
    void setConductor(const QString &value) { editAlbumTexts().conductor = TSharedText(value); }
    void setConductor(const TSharedText &value) { editAlbumTexts().conductor = value; }
    // Tracks of one album often name other composers: kept by the record, not its album.
    const QString &Composer() const { return FComposer.text(); }
    void setComposer(const QString &value) { FComposer = TSharedText(value); }
    void setComposer(const TSharedText &value) { FComposer = value; }
    const QString &year() const { return albumTexts().year.text(); }
    void setYear(const QString &value) { editAlbumTexts().year = TSharedText(value); }
    void setYear(const TSharedText &value) { editAlbumTexts().year = value; }
    QString md5() const { return FMd5.text(); }
    void setMd5(const QString &value) { FMd5.set(value); }
    // The digest as stored UTF-8 bytes; false, with nothing set, unless it is a packed digest.
    bool setMd5Hex(QByteArrayView digits) { return FMd5.setHex(digits); }
    const QString &number() const { return FNumber.text(); }
    void setNumber(const QString &value) { FNumber = TSharedText(value); }
    void setNumber(const TSharedText &value) { FNumber = value; }
    const QString &Fingerprint() const { return FFingerprint.text(); }
    void setFingerprint(const QString &value) { FFingerprint = TSharedText(value); }
    const QString &vendor() const { return albumTexts().vendor.text(); }
    void setVendor(const QString &value) { editAlbumTexts().vendor = TSharedText(value); }
    void setVendor(const TSharedText &value) { editAlbumTexts().vendor = value; }
    const QString &bpm() const { return FBpm.text(); }
    void setBpm(const QString &value) { FBpm = TSharedText(value); }
    void setBpm(const TSharedText &value) { FBpm = value; }

    // setFilePath and setTitle at once, for a loader: the path is folder followed by name, and
    // the texts that the record holds alone (the name, the title and their upper case) are made
    // together in memory.
    void setLoadedTexts(const TSharedText &folder, QAnyStringView name, QAnyStringView title, TTextMemory &memory);

    const QSharedDataPointer<TAlbumTexts> &albumTextsBlock() const { return FAlbumTexts; }
    void setAlbumTexts(const QSharedDataPointer<TAlbumTexts> &value) { FAlbumTexts = value; }

    int maxfq() const { return FMaxfq; }
    void setMaxfq(int value) { FMaxfq = value; }
    // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono.
    int Channelmode() const { return FChannelmode; }
    void setChannelmode(int value) { FChannelmode = value; }
    int Bitrate() const { return FBitrate; }
    void setBitrate(int value) { FBitrate = value; }
    bool isVBR() const { return FIsVBR; }
    void setIsVBR(bool value) { FIsVBR = value; }
    // Never above a positive claimed bitrate.
    int EstimatedBitrate() const;
    int storedEstimatedBitrate() const { return FEstimatedBitrate; }
    void setEstimatedBitrate(int value) { FEstimatedBitrate = value; }
    int SampleRate() const { return FSampleRate; }
    void setSampleRate(int value) { FSampleRate = value; }
    int PictureCount() const { return FPictureCount; }
    void setPictureCount(int value) { FPictureCount = value; }
    // Days.
    double Duration() const { return FDuration; }
    void setDuration(double value) { FDuration = value; }
    int Rating() const { return FRating; }
    void setRating(int value) { FRating = value; }
    // The decoded length in days, falling back to Duration while not measured.
    double ActualDuration() const { return FActualDuration < 0 ? FDuration : FActualDuration; }
    double ActualDurationEx() const { return FActualDuration; }
    void setActualDuration(double value) { FActualDuration = value; }
    double trackgain() const { return FTrackGain; }
    void setTrackgain(double value) { FTrackGain = value; }
    double albumgain() const { return FAlbumGain; }
    void setAlbumgain(double value) { FAlbumGain = value; }
    bool isDeleted() const { return FIsDeleted; }
    void setIsDeleted(bool value) { FIsDeleted = value; }
    bool isVisible() const { return FIsVisible; }
    void setIsVisible(bool value) { FIsVisible = value; }
    double maxSilenceSec() const { return FMaxSilenceSec; }
    void setMaxSilenceSec(double value) { FMaxSilenceSec = value; }
    // Bit 0: the user declared the verdict a false positive.
    int userflag() const { return FUserflag; }
    void setUserflag(int value) { FUserflag = value; }
    // A fraction: 0.1 is 10 %.
    double ClippingPercentage() const { return FClippingPercentage; }
    void setClippingPercentage(double value) { FClippingPercentage = value; }
    int ClippingCount() const { return FClippingCount; }
    void setClippingCount(int value) { FClippingCount = value; }
    int bps() const { return FBps; }
    void setBps(int value) { FBps = value; }
    bool hasHole() const { return FHasHole; }
    void setHasHole(bool value) { FHasHole = value; }
    int rowId() const { return FRowId; }
    void setRowId(int value) { FRowId = value; }

    // Verdicts, computed at every read from the fields and the options object.
    bool isAnalyzed() const { return EstimatedBitrate() > 0; }
    bool isProcessed() const { return FEstimatedBitrate != 0; }
    bool isFakeBitrate() const { return isAnalyzed() && EstimatedBitrate() < FBitrate; }
    bool isFake() const { return isFakeBitrate() && !falsePositive(); }
    bool isCorruptedLength() const;
    bool isCorruptedSilence() const;
    bool hasClipping() const;
    bool isCorrupted() const;

private:
    bool falsePositive() const { return (FUserflag & 1) != 0; }
    const TAlbumTexts &albumTexts() const;
    TAlbumTexts &editAlbumTexts();

    QString FTitle;
    TDigestText FMd5;
    TSharedText FFingerprint;                    // rarely set: a handle is smaller than an empty text
    QSharedDataPointer<TAlbumTexts> FAlbumTexts; // none while every one is empty
    TSharedText FGenre;
    TSharedText FComment;
    TSharedText FComposer;
    TSharedText FNumber;
    TSharedText FBpm;
    double FDuration = 0;
    double FActualDuration = -1;
    double FTrackGain = 0;
    double FAlbumGain = 0;
    double FMaxSilenceSec = -1;
    double FClippingPercentage = -1;
    int FMaxfq = -1;
    int FChannelmode = 0;
    int FBitrate = 0;
    int FEstimatedBitrate = -1;
    int FSampleRate = -1;
    int FPictureCount = 0;
    int FRating = 0;
    int FUserflag = 0;
    int FClippingCount = -1;
    int FBps = -1;
    int FRowId = 0;
    bool FIsVBR = false;
    bool FIsDeleted = false;
    bool FIsVisible = false;
    bool FHasHole = false;
};

// The stored facts an import compares to decide whether a listed file changed.
class TShortFileInfo {
public:
    double filedate() const { return FFiledate; }
    void setFiledate(double value) { FFiledate = value; }
    const QString &md5sum() const { return FMd5sum; }
    void setMd5sum(const QString &value) { FMd5sum = value; }
    std::int64_t filesize() const { return FFilesize; }
    void setFilesize(std::int64_t value) { FFilesize = value; }
    bool isAnalyzed() const { return FIsAnalyzed; }
    void setIsAnalyzed(bool value) { FIsAnalyzed = value; }

private:
    double FFiledate = 0;
    QString FMd5sum;
    std::int64_t FFilesize = 0;
    bool FIsAnalyzed = false;
};

using IFileInfo = std::shared_ptr<TFileInfo>;
using IMusicFileInfo = std::shared_ptr<TMusicFileInfo>;
using IShortFileInfo = std::shared_ptr<TShortFileInfo>;
using TMusicFileList = std::vector<IMusicFileInfo>;
