/*
 * Reads the tags of one audio file into a new record on a worker thread and hands the job to a
 * completion on the UI thread. Execute calls ReadTagInfo, which reads through TID3Access while
 * holding it, and then runs FOnDone whether or not the read succeeded. The completion must
 * therefore expect a record without tags.
 */
#include "engine/uGetTagInfoThread.h"

#include "core/uFileTypes.h"
#include "core/uLogger.h"
#include "core/uSettings.h"
#include "engine/ID3Access.h"

namespace {

const QString kSource = QStringLiteral("TGetTagInfoThread");

} // namespace

// The base class gets an empty end event, because Execute calls FOnDone itself. Without a settings
// object no MD5 is computed.
TGetTagInfoThread::TGetTagInfoThread(const QString &filename, TThreadEndEvent onDone, bool streamFactsLater)
    : TManagedThread(filename, {}), FFilename(filename), FOnDone(std::move(onDone)),
      FCompareMD5(Settings && Settings->compareMD5Checksum), FStreamFactsLater(streamFactsLater)
{
}

void TGetTagInfoThread::Execute()
{
    try {
        // The inner try covers the read alone, so a failure there still reaches the hand-over
        // below.
        try {
            TID3Access access;
            ReadTagInfo(access);
        } catch (...) {
            TLogger::LogCurrentException(kSource, QStringLiteral("Error in execute for file ") + FFilename);
        }
        // Always handed over, so the job leaves its manager whatever happened above.
        RunOnUiThread([this] {
            try {
                if (FOnDone)
                    FOnDone(this);
            } catch (...) {
                // the completion's own failure is its business; the job is done either way
            }
        });
    } catch (...) {
        TLogger::LogCurrentException(kSource, QStringLiteral("General exception when analyzing file ") + FFilename);
    }
}

void TGetTagInfoThread::ReadTagInfo(TID3Access &access)
{
    // Made first, so that a read that fails later still leaves a record instead of null.
    Fitem = std::make_shared<TMusicFileInfo>();
    try {
        // Hashed before the hold is taken, so other readers do not wait for it.
        if (FCompareMD5)
            Fitem->setMd5(GetFileMD5(FFilename));
        Fitem->setFilename(FFilename);
        TID3Access::THold hold(access);
        access.setActive(false);
        // Has to precede setFilename, which starts the read that looks at this option.
        access.reader().setStreamFactsLater(FStreamFactsLater);
        access.setFilename(FFilename);
        const TID3AccessBase &d = access.d();
        // Copied while the hold lasts, as the next file read through the same reader replaces it.
        FPendingStreamFacts = d.ValidMusicFile() ? access.reader().PendingStreamFacts() : std::nullopt;
        if (!d.ValidMusicFile()) {
            TLogger::writelogfile(kSource, TLogLevel::ERROR, QStringLiteral("Not a valid audio file: ") + FFilename);
            return;
        }
        TMusicFileInfo &r = *Fitem;
        r.setArtist(d.Artist());
        r.setAlbum(d.Album());
        r.setAlbumArtist(d.AlbumArtist());
        r.setTitle(d.Title());
        r.setComment(d.Comment());
        r.setComposer(d.Composer());
        r.setConductor(d.Conductor());
        r.setNumber(d.TrackNumber());
        r.setYear(QString::number(d.Year()));
        r.setIsVBR(d.IsVBR());
        r.setBitrate(d.Bitrate());
        r.setChannelmode(d.ChannelMode());
        r.setVendor(d.vendor());
        r.setSampleRate(d.SampleRate());
        r.setDuration(d.Duration());
        r.setGenre(d.Genre());
        r.setRating(d.Rating());
        r.setTrackgain(d.getReplayGain());
        r.setAlbumgain(d.getReplayGainAlbum());
        r.setPictureCount(d.picturecount());
        r.setBpm(d.BPM());
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Failed to read Tag Info"), e);
    }
}

TManagedThread *TGetTagInfoManager::CreateTaskThread(const IThreadInfo &job)
{
    // The constructor uses Param as the worker's id too, so it matches the job's id only when both
    // were queued with the same text.
    return new TGetTagInfoThread(job->Param(), EndNotification(), FStreamFactsLater);
}
