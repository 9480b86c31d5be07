/*
 * Takes scanned files through the import: row stored, tags updated, analysis stored, image queued.
 * ProcessScannedFiles walks a listing in time slices and leaves the rest to a timer. ProcessEntry
 * sends out a tag job, OnTagInfoDone an analysis job and OnFQCalculated, if wanted, an image job,
 * each through FSinks. FRecords and FPendingStreamFacts link the stages by file name. Rows are
 * written through Store, and the first storage failure, kept in FStoreFailure, ends the run.
 */
#include "engine/uImportChain.h"

#include "core/Tools.h"
#include "core/dm.h"
#include "core/uBitrateEstimate.h"
#include "core/uLogger.h"
#include "core/uSettings.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

const QString kSource = QStringLiteral("TImportChain");

bool aggressiveMode()
{
    return Settings && Settings->AggressiveMode();
}

} // namespace

TImportChain::TImportChain(TSinks sinks, TAutoCalcSpectrum autoCalcSpectrum, TOnShouldProcessFileEvent shouldProcess,
                           TOnShouldAnalyzeFileEvent shouldAnalyze, int sliceMs)
    : FSinks(std::move(sinks)), FOnShouldProcessFile(std::move(shouldProcess)),
      FOnShouldAnalyzeFile(std::move(shouldAnalyze)), FAutoCalcSpectrum(autoCalcSpectrum), FSliceMs(sliceMs),
      FWrites(dmSqlite->Connection())
{
    FNextSlice.setSingleShot(true);
    // A zero interval fires once the event loop has handled its waiting events, so the user
    // interface gets its turn between slices.
    FNextSlice.setInterval(0);
    QObject::connect(&FNextSlice, &QTimer::timeout, [this] { ContinuePendingListings(); });
    // Files count as stored only when their group commits: with 50 rows in the open group,
    // FStoredFiles rises by 50 here, while a failed commit discards the 50.
    FWrites.setOnCommitted([this](int) {
        FStoredFiles += FFilesInGroup;
        FFilesInGroup = 0;
    });
    FWrites.setOnCommitFailed([this](const QString &reason) {
        FFilesInGroup = 0;
        StopStoring(reason);
    });
    FReportFailure.setSingleShot(true);
    FReportFailure.setInterval(0);
    QObject::connect(&FReportFailure, &QTimer::timeout, [this] {
        DropPendingEntries();
        if (FSinks.storeFailed)
            FSinks.storeFailed(FStoreFailure);
    });
}

// Returns true only when the write went through and the chain still stores, so callers give up on
// the file at false. An error that concerns just one row is thrown on to the caller.
bool TImportChain::Store(const std::function<void()> &rowWrites)
{
    if (!FStoreFailure.isEmpty())
        return false;
    try {
        FWrites.write(rowWrites);
    } catch (const EDatabaseError &e) {
        if (FWrites.failure().isEmpty() && !e.isStorageFailure())
            throw; // this row's own fault: the run goes on
        StopStoring(e.message());
    }
    // Tested again, because a commit inside the write can fail and report through the callback
    // without throwing.
    return FStoreFailure.isEmpty();
}

void TImportChain::StopStoring(const QString &reason)
{
    // The first reason is kept. The test also ends a recursion: the commit below may fail and call
    // this method again, which is why FStoreFailure is set before it.
    if (!FStoreFailure.isEmpty())
        return;
    FStoreFailure = reason;
    TLogger::writelogfile(kSource, TLogLevel::ERROR, QStringLiteral("The catalogue cannot store rows: ") + reason);
    FWrites.commit(); // the rows before the failure, when the disk still takes them
    // The walks stop at their next entry; what they hold is dropped once they have returned.
    FReportFailure.start();
}

QString TImportChain::SpectrogramFileName(const QString &md5)
{
    // Joined without a separator, so the application data folder has to end in one.
    return GetAppDataFolder() + QStringLiteral("Spec/") + md5 + QStringLiteral(".png");
}

// Hashes the path, not the content: the same path gives the same 32 hex digits even after the file
// has changed.
QString TImportChain::NameDigest(const QString &filename)
{
    return QString::fromLatin1(QCryptographicHash::hash(filename.toUtf8(), QCryptographicHash::Md5).toHex());
}

void TImportChain::ProcessScannedFiles(std::vector<IFileInfo> &files, const QString &baseDir)
{
    QElapsedTimer slice;
    slice.start();
    // Walked from the back, since ProcessEntry may erase the entry at its index, which then shifts
    // no entry still to be visited.
    std::size_t i = files.size();
    // At least one entry per slice, so that every slice makes progress.
    while (i > 0 && FStoreFailure.isEmpty()) {
        WalkEntry(files, --i, baseDir);
        if (slice.elapsed() >= FSliceMs)
            break;
    }
    if (i == 0 || !FStoreFailure.isEmpty())
        return;
    // Entries 0 to i - 1 are still to be walked: after a stop at i = 700 of 1000, the first 700
    // are copied here and the timer continues with number 699.
    FPendingListings.push_back({std::vector<IFileInfo>(files.begin(), files.begin() + std::ptrdiff_t(i)), baseDir});
    FNextSlice.start();
}

void TImportChain::ContinuePendingListings()
{
    QElapsedTimer slice;
    slice.start();
    while (!FPendingListings.empty()) {
        TPendingListing &listing = FPendingListings.front();
        // Cannot wrap below zero: a listing is queued only with entries left and is removed as
        // soon as it is empty.
        const std::size_t last = listing.files.size() - 1;
        WalkEntry(listing.files, last, listing.baseDir);
        if (!FStoreFailure.isEmpty())
            return;                 // the pending listings are gone
        listing.files.resize(last); // the entry is done, whether it was removed or replaced
        if (listing.files.empty())
            FPendingListings.pop_front();
        if (slice.elapsed() >= FSliceMs)
            break;
    }
    if (!FPendingListings.empty())
        FNextSlice.start();
    else if (FSinks.entriesWalked)
        FSinks.entriesWalked();
}

void TImportChain::DropPendingEntries()
{
    FPendingListings.clear();
    // Stopped as well, because a slice that fires on an empty queue would call entriesWalked.
    FNextSlice.stop();
}

void TImportChain::WalkEntry(std::vector<IFileInfo> &files, std::size_t index, const QString &baseDir)
{
    try {
        ProcessEntry(files, index, baseDir);
    } catch (const std::exception &e) {
        // One bad entry (a database error, a failed look-up) must not cost the rest of the folder.
        TLogger::LogException(kSource, QStringLiteral("TMusicScanDirectoryManager.OnThreadTerminated"), e);
    }
}

void TImportChain::ProcessEntry(std::vector<IFileInfo> &files, std::size_t index, const QString &baseDir)
{
    // A handle of its own, as the slot in files is erased or replaced below while the entry is
    // still needed.
    const IFileInfo entry = files[index];
    // A playlist stays in the listing untouched, whereas a rejected file is erased from it.
    if (IsPlaylistFile(entry->filename()))
        return;
    // The cheap name test first: a text file never costs a database look-up.
    if (!IsAudioFile(entry->name()) || !FOnShouldProcessFile
        || !FOnShouldProcessFile(entry->filename(), entry->date(), entry->size())) {
        files.erase(files.begin() + std::ptrdiff_t(index));
        return;
    }
    auto record = std::make_shared<TMusicFileInfo>();
    record->assign(*entry);
    record->setMd5(QString());
    files[index] = record;
    // Counted inside the write: the write may commit the group, which then holds this row.
    if (!Store([&] {
            dmSqlite->importFile(record);
            ++FFilesInGroup;
        }))
        return;

    // The key names the file in all later stages. It is the recorded path if that exists, else
    // baseDir plus name, so "D:/Music/" and "a.mp3" give "D:/Music/a.mp3"; baseDir has to end in a
    // separator.
    const QString key = !entry->filename().isEmpty() && QFileInfo::exists(entry->filename()) ? entry->filename()
                                                                                             : baseDir + entry->name();
    FRecords.insert(key, record);
    ++FPendingCount;
    if (FSinks.tagJob)
        FSinks.tagJob({key, key, QString(), 0});
}

void TImportChain::OnTagInfoDone(const IMusicFileInfo &item, const std::optional<TBassAccess::TFrontTagRead> &pending)
{
    if (!Store([&] { dmSqlite->UpdateTagInformation(item); }) || !item)
        return;
    // Replaces the bare record that ProcessEntry registered, so that the analysis result is judged
    // against the tags' values.
    FRecords.insert(item->filename(), item);
    if (pending)
        FPendingStreamFacts.insert(item->filename(), *pending);
    const bool analyze = FOnShouldAnalyzeFile && FOnShouldAnalyzeFile(item->filename());
    // A file that is not to be analysed still gets a job, marked to skip, because that job
    // delivers the stream facts a pending record waits for.
    if (FSinks.analysisJob)
        FSinks.analysisJob({item->filename(), item->filename(), analyze ? QString() : QString::fromUtf16(SkipAnalysis),
                            item->Bitrate()});
}

void TImportChain::OnFQCalculated(const QString &filename, const TAnalysisOutcome &outcome)
{
    try {
        // Taken out, not just looked up: the entry is gone even if the run has stopped, and a
        // second result for the same file finds none.
        const IMusicFileInfo record = FRecords.take(filename);
        if (!FStoreFailure.isEmpty())
            return;
        // Runs before the skip test, as skipped jobs bring facts too, and before the verdict,
        // which reads the bitrate and sample rate completed here.
        if (record)
            CompleteStreamFacts(filename, record, outcome.streamFacts);
        if (!record || outcome.skipped)
            return;
        const int f = outcome.frequency;
        const TBitrateVerdict verdict =
            judgeBitrate(f, record->Bitrate(), record->isVBR(), record->SampleRate(), aggressiveMode());
        if (!Store([&] {
                dmSqlite->updateFrequencyAndActualLength(filename, f, verdict.estimate, outcome.actualLength,
                                                         outcome.maxSilenceSec, outcome.clippingCount,
                                                         outcome.clippingPercentage, outcome.bps, outcome.hasHole);
            }))
            return;
        // Silences of a failed analysis are not trusted.
        if (f >= 1 && !outcome.silenceText.isEmpty())
            AppendSilenceLog(outcome.silenceText);
        // In acFake mode an image is queued only for an estimate below the claimed bitrate: 128
        // against 320 qualifies, 320 against 320 does not.
        if (FAutoCalcSpectrum == TAutoCalcSpectrum::acAll
            || (FAutoCalcSpectrum == TAutoCalcSpectrum::acFake && verdict.estimate < record->Bitrate()))
            QueueSpectrogram(filename, *record);
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("OnFQCalculated"), e);
    }
}

void TImportChain::CompleteStreamFacts(const QString &filename, const IMusicFileInfo &record,
                                       const TBassAccess::TStreamFacts &facts)
{
    const auto pending = FPendingStreamFacts.constFind(filename);
    if (pending == FPendingStreamFacts.constEnd())
        return;
    TBassAccess::CompleteTagInfo(*record, *pending, facts);
    FPendingStreamFacts.erase(pending);
    // The result can be ignored: after a storage failure the next Store returns false at once.
    Store([&] { dmSqlite->UpdateTagInformation(record); });
}

void TImportChain::QueueSpectrogram(const QString &filename, const TMusicFileInfo &record)
{
    QString md5 = record.md5();
    if (md5.isEmpty()) {
        // The digest is stored in the row before the job goes out, so that the image's file name
        // can be derived from the row again.
        md5 = NameDigest(filename);
        if (!Store([&] { dmSqlite->updateMD5(filename, md5); }))
            return;
    }
    if (FSinks.spectrogramJob)
        FSinks.spectrogramJob({filename, filename, SpectrogramFileName(md5), 0});
}

void TImportChain::AppendSilenceLog(const QString &text)
{
    // Caught here, so that a failing log does not keep OnFQCalculated from queuing the
    // spectrogram.
    try {
        if (FSinks.silenceLog)
            FSinks.silenceLog(text);
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("AppendSilenceLog"), e);
    }
}
