#pragma once
// The tag record of the import's tag reading: the values of one file, abstract writers for
// each editable value, the parse and format helpers of track, disc and year texts, and the
// abstract editing operations an implementation provides.

#include <QDateTime>
#include <QString>
#include <QStringList>

class TID3AccessBase {
public:
    TID3AccessBase() = default;
    virtual ~TID3AccessBase() = default;
    TID3AccessBase(const TID3AccessBase &) = delete;
    TID3AccessBase &operator=(const TID3AccessBase &) = delete;

    // Values of the file last read.
    int SampleRate() const { return FSampleRate; }
    int Year() const { return FYear; }
    const QString &AlbumArtist() const { return FAlbumArtist; }
    const QDateTime &FileDate() const { return FFileDate; }
    int DiscNumber() const { return FDiscNumber; }
    const QString &Genre() const { return FGenre; }
    bool ID3Changed() const { return FID3Changed; }
    const QString &Comment() const { return FComment; }
    const QString &Orchestra() const { return FOrchestra; }
    int AlbumTrackCount() const { return FAlbumTrackCount; }
    const QString &Composer() const { return FComposer; }
    const QString &PerformerSortOrder() const { return FPerformerSortOrder; }
    int ID3V2Format() const { return FID3V2Format; }
    int Rating() const { return FRating; }
    const QString &Title() const { return FTitle; }
    // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono.
    int ChannelMode() const { return FChannelMode; }
    int GenreID() const { return FGenreID; }
    // Days.
    double Duration() const { return FDuration; }
    // kbit/s.
    int Bitrate() const { return FBitrate; }
    bool IsVBR() const { return FIsVBR; }
    const QString &RemixArtist() const { return FRemixArtist; }
    const QString &Lyrics() const { return FLyrics; }
    int ID3V2Encoding() const { return FID3V2Encoding; }
    const QString &Artist() const { return FArtist; }
    int FileSize() const { return FFileSize; }
    int DiscCount() const { return FDiscCount; }
    const QString &TrackNumber() const { return FTrackNumber; }
    bool active() const { return FActive; }
    const QString &Conductor() const { return FConductor; }
    const QString &Album() const { return FAlbum; }
    bool isCompilation() const { return FisCompilation; }
    const QString &MoreArtists() const { return FMoreArtists; }
    const QString &PrettyMoreArtists() const { return FPrettyMoreArtists; }
    // The last read succeeded.
    bool ValidMusicFile() const { return FValidMusicFile; }
    int picturecount() const { return FPictureCount; }
    const QStringList &PictureDescriptions() const { return FDescriptions; }
    const QString &BPM() const { return FBPM; }
    // Encoder or vendor text.
    const QString &vendor() const { return FVendor; }
    const QString &MBTrackID() const { return FMBTrackID; }
    const QString &MBArtistID() const { return FMBArtistID; }
    const QString &MBAlbumID() const { return FMBAlbumID; }

    // Settings of the format helpers.
    bool IncludeDiscCount() const { return FIncludeDiscCount; }
    void setIncludeDiscCount(bool value) { FIncludeDiscCount = value; }
    bool IncludeTrackCount() const { return FIncludeTrackCount; }
    void setIncludeTrackCount(bool value) { FIncludeTrackCount = value; }
    bool UserdefinedTrackCount() const { return FUserdefinedTrackCount; }
    // A user-defined track count replaces the stored one, so the stored one is no longer written.
    void setUserdefinedTrackCount(bool value);
    const QString &UserDefinedTrackFmt() const { return fUserDefinedTrackFmt; }
    void setUserDefinedTrackFmt(const QString &value) { fUserDefinedTrackFmt = value; }
    const QString &MoreSeparators() const { return FMoreSeparators; }
    void setMoreSeparators(const QString &value) { FMoreSeparators = value; }
    bool SupressZeroValues() const { return FSupressZeroValues; }
    void setSupressZeroValues(bool value) { FSupressZeroValues = value; }

    virtual QString LastError() const = 0;
    virtual QString MD5SumAudioStream() const = 0;
    virtual QString MD5SumComplete() const = 0;

    virtual void setActive(bool value) = 0;
    virtual void setAlbum(const QString &value) = 0;
    virtual void setArtist(const QString &value) = 0;
    virtual void setAlbumArtist(const QString &value) = 0;
    virtual void setBitrate(int value) = 0;
    virtual void setChannelMode(int value) = 0;
    virtual void setComment(const QString &value) = 0;
    virtual void setComposer(const QString &value) = 0;
    virtual void setConductor(const QString &value) = 0;
    virtual void setDiscCount(int value) = 0;
    virtual void setDiscNumber(int value) = 0;
    virtual void setDuration(double value) = 0;
    virtual void setFileDate(const QDateTime &value) = 0;
    // Reads the file.
    virtual void setFileName(const QString &value) = 0;
    virtual void setFileSize(int value) = 0;
    virtual void setGenre(const QString &value) = 0;
    virtual void setGenreID(int value) = 0;
    virtual void setID3V2Encoding(int value) = 0;
    virtual void setID3V2Format(int value) = 0;
    virtual void setIsCompilation(bool value) = 0;
    virtual void setIsVBR(bool value) = 0;
    virtual void setMoreArtists(const QString &value) = 0;
    virtual void setPrettyMoreArtists(const QString &value) = 0;
    virtual void setOrchestra(const QString &value) = 0;
    virtual void setPerformerSortOrder(const QString &value) = 0;
    virtual void setRating(int value) = 0;
    virtual void setRemixArtist(const QString &value) = 0;
    virtual void setLyrics(const QString &value) = 0;
    virtual void setSampleRate(int value) = 0;
    virtual void setTitle(const QString &value) = 0;
    virtual void setTrackNumber(const QString &value) = 0;
    virtual void setYear(int value) = 0;
    virtual void setBPM(const QString &value) = 0;

    // The first 4 characters as an integer; 0 for an empty text or no integer.
    static int ParseYear(const QString &text);
    // The track number before the first separator (blank / \ : - .); the number after it, when
    // there is one, becomes AlbumTrackCount. Characters that belong to no number are dropped.
    int ParseTrackNumber(const QString &text);
    // The number before the first "/", blank or "\"; 0 when there is none.
    static int ParseNumber(const QString &text);
    // The total after the first "/", blank or "\" (without one, the whole text when allowed);
    // 1 for anything that is no positive number.
    static int ParseTotal(const QString &text, bool wholeTextAllowed);
    // 0 when empty or no integer.
    static int ParseInteger(const QString &text);
    QString FormatDiscNumber(int number, int total) const;
    QString FormatTrackNumber(int number, int total) const;

    virtual void clearcomment() = 0;
    virtual void clearurl() = 0;
    virtual void clearpic() = 0;
    virtual void GetFileInfo() = 0;
    // A track gain is usable from -95 to 100 dB; the album gain is not judged.
    static bool isValidGain(float trackGain, float albumGain);
    virtual bool commit() = 0;
    virtual QString VersionNumber() const = 0;
    virtual double VersionNumberH() const = 0;
    virtual double VersionNumberL() const = 0;
    virtual bool CheckVersion() = 0;
    // No MP3 gain: -100.
    virtual double getMP3Gain() const;
    virtual float getReplayGain() const = 0;
    virtual void setReplayGain(float value) = 0;
    virtual float getReplayGainAlbum() const = 0;
    virtual void setReplayGainAlbum(float value) = 0;
    virtual void RemoveReplaygainTags() = 0;
    virtual bool isEncrypted() const = 0;

protected:
    int FSampleRate = 0;
    int FYear = 0;
    QString FAlbumArtist;
    QDateTime FFileDate;
    int FDiscNumber = 0;
    QString FGenre;
    bool FIncludeDiscCount = false;
    bool FID3Changed = false;
    QString FComment;
    QString FOrchestra;
    int FAlbumTrackCount = 0;
    QString FComposer;
    QString FPerformerSortOrder;
    int FID3V2Format = 0;
    int FRating = 0;
    QString FTitle;
    int FChannelMode = 0;
    int FGenreID = 0;
    double FDuration = 0;
    int FBitrate = 0;
    bool FIsVBR = false;
    QString FRemixArtist;
    QString FLyrics;
    int FID3V2Encoding = 0;
    QString FArtist;
    int FFileSize = 0;
    int FDiscCount = 0;
    QString FTrackNumber;
    bool FActive = false;
    QString FConductor;
    QString FAlbum;
    bool FIncludeTrackCount = false;
    bool FUserdefinedTrackCount = false;
    QString fUserDefinedTrackFmt;
    bool FisCompilation = false;
    QString FMoreArtists;
    QString FMoreSeparators;
    QString FPrettyMoreArtists;
    bool FValidMusicFile = false;
    float FReplayGainTrack = 0;
    float FReplayGainAlbum = 0;
    int FPictureCount = 0;
    QStringList FDescriptions;
    QString FBPM;
    QString FVendor;
    QString FMBTrackID;
    QString FMBArtistID;
    QString FMBAlbumID;
    bool FSupressZeroValues = false;
};
