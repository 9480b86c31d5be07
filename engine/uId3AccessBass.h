#pragma once
// The read-only tag record of the import: setting FileName reads the file's tags and stream
// facts through the audio engine. Every other writer and editing operation does nothing.

#include "engine/BassAccess.h"
#include "engine/ID3AccessBase.h"

#include <optional>

class TID3AccessBass : public TID3AccessBase {
public:
    const QString &FileName() const { return FFileName; }

    // Set: a read takes only the tag front's half when the front can open the file, and keeps
    // in PendingStreamFacts what completing it with the file's stream facts needs (the import's
    // analysis opens the file anyway). Empty after a read that took both halves.
    void setStreamFactsLater(bool value) { FStreamFactsLater = value; }
    const std::optional<TBassAccess::TFrontTagRead> &PendingStreamFacts() const { return FPendingStreamFacts; }

    // The leading year of a year text ("2003-05-01" and "1999/2000" give 2003 and 1999; 0 when
    // the text starts with no number).
    static int LeadingYear(const QString &text);

    QString LastError() const override;
    QString MD5SumAudioStream() const override { return {}; }
    QString MD5SumComplete() const override { return {}; }

    void setActive(bool) override {}
    void setAlbum(const QString &) override {}
    void setArtist(const QString &) override {}
    void setAlbumArtist(const QString &) override {}
    void setBitrate(int) override {}
    void setChannelMode(int value) override { FChannelMode = value; }
    void setComment(const QString &) override {}
    void setComposer(const QString &) override {}
    void setConductor(const QString &) override {}
    void setDiscCount(int) override {}
    void setDiscNumber(int) override {}
    void setDuration(double) override {}
    void setFileDate(const QDateTime &) override {}
    // Reads the file; ValidMusicFile tells whether that succeeded.
    void setFileName(const QString &value) override;
    void setFileSize(int) override {}
    void setGenre(const QString &) override {}
    void setGenreID(int) override {}
    void setID3V2Encoding(int) override {}
    void setID3V2Format(int) override {}
    void setIsCompilation(bool) override {}
    void setIsVBR(bool) override {}
    void setMoreArtists(const QString &) override {}
    void setPrettyMoreArtists(const QString &) override {}
    void setOrchestra(const QString &) override {}
    void setPerformerSortOrder(const QString &) override {}
    void setRating(int) override {}
    void setRemixArtist(const QString &) override {}
    void setLyrics(const QString &) override {}
    void setSampleRate(int) override {}
    void setTitle(const QString &) override {}
    void setTrackNumber(const QString &) override {}
    void setYear(int) override {}
    void setBPM(const QString &) override {}

    void clearcomment() override {}
    void clearurl() override {}
    void clearpic() override {}
    void GetFileInfo() override {}
    bool commit() override { return true; }
    QString VersionNumber() const override { return QStringLiteral("1.0"); }
    double VersionNumberH() const override { return 1.0; }
    double VersionNumberL() const override { return 1.0; }
    bool CheckVersion() override { return true; }
    float getReplayGain() const override { return FReplayGainTrack; }
    void setReplayGain(float) override {}
    float getReplayGainAlbum() const override { return FReplayGainAlbum; }
    void setReplayGainAlbum(float) override {}
    void RemoveReplaygainTags() override {}
    bool isEncrypted() const override { return false; }

private:
    // Both halves unless asked otherwise and the front can read the file.
    IMusicFileInfo ReadTagInfo(const QString &filename);

    QString FFileName;
    bool FStreamFactsLater = false;
    std::optional<TBassAccess::TFrontTagRead> FPendingStreamFacts;
};
