/*
 * Runs an import by passing work between four job managers and a chain that decides the next job.
 * A listing's files go to the chain, whose sinks queue tag, analysis and image jobs; finished tag
 * and analysis jobs report back to the chain, while finished listings queue their subfolders.
 * FCounter counts the open listings and FRun tells a run's listings from older ones. Each import
 * resets the decisions, the run state and the managers' cancelled state before it queues its first
 * listing.
 */
#include "engine/uImporter.h"

#include "core/Tools.h"
#include "platform/base/uExceptions.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"

#include <QDateTime>
#include <algorithm>

namespace {

const QString kSource = QStringLiteral("TImporter");

int jobThreads()
{
    return std::min(GetProcessorCount(), TImporter::MaxJobThreads);
}

// "/a", "/a/" and "/a//" name one folder.
QString folderKey(const QString &folder)
{
    QString key = folder;
    // The size test keeps the root: "//" becomes "/" and never an empty key.
    while (key.size() > 1 && key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

} // namespace

TImporter::TImporter(TOnScanFolderEvent onScanFolder, TManagerEvent onQueueEmpty)
    : FOnScanFolderEvent(std::move(onScanFolder))
{
    // Both stay 0 when the entire file is analysed; otherwise the stored values apply, with 60 and
    // 180 as defaults.
    double start = 0;
    double stop = 0;
    if (!Settings->AnalyzeEntireFile) {
        start = TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AnalysisStartSec"), 60);
        stop = TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AnalysisEndSec"), 180);
    }
    // With 8 processors this gives 4 threads to each of the listing, tag and analysis managers,
    // while the image manager gets 2.
    const int n = jobThreads();
    FFQManager.reset(new TCalcTriggerFequencyManager(n, {}, {}, Settings->AnalyzeClipping, start, stop));
    // The analysis job opens each file anyway: the tag jobs leave the stream facts to it.
    FTIManager.reset(new TGetTagInfoManager(n, {}, true));
    FSaveSpectogramManager.reset(
        new TSaveSpectogramManager(std::min(GetProcessorCount(), MaxImageThreads), {}, 0, SpectrogramWindowSec, false));
    FManager.reset(new TMusicScanDirectoryManager(n, std::move(onQueueEmpty)));

    TImportChain::TSinks sinks;
    sinks.tagJob = [this](const TImportJob &job) {
        FTIManager->execute(job.id, job.param, job.param2, job.integerParam, nullptr,
                            [this](TManagedThread *sender) { OnTagInfoDone(sender); });
    };
    sinks.analysisJob = [this](const TImportJob &job) {
        FFQManager->execute(job.id, job.param, job.param2, job.integerParam, nullptr,
                            [this](TManagedThread *sender) { OnFQCalculated(sender); });
    };
    sinks.spectrogramJob = [this](const TImportJob &job) {
        FSaveSpectogramManager->execute(job.id, job.param, job.param2, job.integerParam, nullptr, {});
    };
    sinks.silenceLog = [this](const QString &text) { FManager->AppendSilenceLog(text); };
    sinks.entriesWalked = [this] { TerminateOnceListedAndWalked(); };
    // Cancelling first means the handler already finds Cancelled() true and the waiting entries
    // dropped.
    sinks.storeFailed = [this](const QString &) {
        cancel();
        if (FOnStoreFailed)
            FOnStoreFailed(this);
    };
    // Before the job's completion, and also after a cancel, which keeps that completion away.
    FManager->setOnListingFiles([this](TScanDirectoryThread &listing) {
        FSkippedNames << listing.unreadableNames();
        FChain->ProcessScannedFiles(listing.files(), listing.basedir());
    });
    // Built after the listing manager, because the spectrogram setting is read from that manager
    // here, once.
    FChain = std::make_unique<TImportChain>(
        std::move(sinks), FManager->AutoCalcSpectrum(),
        [this](const QString &f, double d, std::int64_t s) { return OnShouldProcessFile(f, d, s); },
        [this](const QString &f) { return OnShouldAnalyzeFile(f); });
}

TImporter::~TImporter()
{
    // The listing manager first: its completions queue work for the other three.
    FManager.reset();
    FFQManager.reset();
    FTIManager.reset();
    FSaveSpectogramManager.reset();
}

bool TImporter::Idle() const
{
    // The chain's waiting entries count too: all four managers may be empty between two slices
    // while entries still have tag jobs to queue.
    return FManager->QueueCount() == 0 && !FChain->HasPendingEntries() && FFQManager->QueueCount() == 0
           && FTIManager->QueueCount() == 0 && FSaveSpectogramManager->QueueCount() == 0;
}

void TImporter::Start(bool recurse)
{
    // A completion from an older run carries the old number, so it cannot lower the counter that
    // is set back to 0 here.
    ++FRun;
    FCounter = 0;
    FListedFolders.clear();
    FSkippedNames.clear();
    FRecurse = recurse;
    FCancelled = false;
}

void TImporter::import(const QString &basepath, bool recurse, bool refreshAll, const QString &filetypes,
                       const QString &exceptFileTypes)
{
    FDecisions.Reset(refreshAll, filetypes, exceptFileTypes);
    TLogger::writelogfile(kSource, TLogLevel::INFO,
                          QStringLiteral("Import ") + basepath + QStringLiteral(", ")
                              + QStringLiteral("Using %1 processor(s)").arg(jobThreads()));
    Start(recurse);
    if (FOnScanFolderEvent)
        FOnScanFolderEvent(this, basepath);
    // The listing manager refuses jobs while it is cancelled, so this has to come before the
    // listing is queued.
    FFQManager->resetCancel();
    FTIManager->resetCancel();
    FManager->resetCancel();
    FSaveSpectogramManager->resetCancel();
    QueueListing(basepath, basepath, nullptr);
}

void TImporter::import(const QStringList &files, bool recurse, const QString &filetypes, const QString &exceptFileTypes)
{
    // The true turns off change detection only; the masks still filter the listed files.
    FDecisions.Reset(true, filetypes, exceptFileTypes);
    TLogger::writelogfile(kSource, TLogLevel::INFO, QStringLiteral("Using %1 processor(s)").arg(jobThreads()));
    Start(recurse);
    FFQManager->resetCancel();
    FTIManager->resetCancel();
    FSaveSpectogramManager->resetCancel();
    FManager->resetCancel();
    // No folder is named here: the time serves only as the job's id, and the check for folders
    // already listed is skipped because a list is given.
    QueueListing(QDateTime::currentDateTime().toString(), QString(), &files);
}

void TImporter::QueueListing(const QString &id, const QString &param, const QStringList *list)
{
    if (!list) {
        // "/music" and "/music/" both give the key "/music", so the second one is dropped. The key
        // is kept even when the manager then refuses the listing.
        const QString key = folderKey(id);
        if (FListedFolders.contains(key))
            return;
        FListedFolders.insert(key);
    }
    // A listing of a cancelled run may still be running, or waiting to hand over its end: the
    // run number in its id keeps it from refusing this run's listing of the same folder, and
    // its end, counted for no run, is ignored.
    const QString jobId = QString::number(FRun) + QLatin1Char('|') + id;
    const auto onDone = [this, run = FRun](TManagedThread *sender) {
        if (run == FRun)
            OnThreadTerminated(sender);
    };
    if (FManager->execute(jobId, param, QString(), 0, list, onDone))
        ++FCounter;
}

void TImporter::OnThreadTerminated(TManagedThread *sender)
{
    // Lowered outside the try block, so a failure below cannot leave the count too high. With one
    // listing pending and three new subfolders accepted it goes 1, 0, 3; the passing 0 ends
    // nothing, because the test for the end comes only after the loop.
    --FCounter;
    try {
        auto *listing = dynamic_cast<TScanDirectoryThread *>(sender);
        if (!listing)
            throw EQvError(QStringLiteral("Not a folder listing: ") + (sender ? sender->id() : QString()));
        if (FRecurse) {
            for (const IFileInfo &folder : listing->directories()) {
                const QString path = folder->filename() + QLatin1Char('/');
                QueueListing(path, path, nullptr);
            }
        }
        TLogger::writelogfile(kSource, TLogLevel::DEBUG,
                              QStringLiteral("Finished scanning folder ") + listing->basedir());
        if (FOnScanFolderEvent && !FCancelled)
            FOnScanFolderEvent(this, listing->basedir());
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("OnThreadTerminated()"), e, true);
    }
    TerminateOnceListedAndWalked();
}

// Reached both from a listing's end and from the chain's last walked entry, so whichever comes
// last raises the event.
void TImporter::TerminateOnceListedAndWalked()
{
    if (FCounter == 0 && !FChain->HasPendingEntries() && FOnTerminate)
        FOnTerminate(this);
}

void TImporter::OnTagInfoDone(TManagedThread *sender)
{
    auto *job = dynamic_cast<TGetTagInfoThread *>(sender);
    if (job)
        FChain->OnTagInfoDone(job->item(), job->pendingStreamFacts());
}

void TImporter::OnFQCalculated(TManagedThread *sender)
{
    auto *job = dynamic_cast<TCalcTriggerFequencyThread *>(sender);
    if (!job)
        return;
    TAnalysisOutcome outcome;
    outcome.skipped = job->SkipCalculation();
    outcome.frequency = job->result();
    outcome.actualLength = job->ActualLength();
    outcome.maxSilenceSec = job->MaxSilenceSec();
    outcome.clippingCount = job->ClippingCount();
    outcome.clippingPercentage = job->ClippingPercentage();
    outcome.bps = job->bps();
    outcome.hasHole = job->HasHole();
    outcome.silenceText = job->silenceLog();
    outcome.streamFacts = job->streamFacts();
    // The analysis job's id serves as the file name here, so the chain must queue the job under
    // that name.
    FChain->OnFQCalculated(job->id(), outcome);
}

bool TImporter::OnShouldProcessFile(const QString &filename, double filedate, std::int64_t filesize)
{
    return FDecisions.ShouldProcessFile(filename, filedate, filesize);
}

bool TImporter::OnShouldAnalyzeFile(const QString &filename)
{
    return FDecisions.ShouldAnalyzeFile(filename);
}

void TImporter::cancel()
{
    FCancelled = true;
    // Without this, later slices would go on creating rows for entries that were already listed.
    FChain->DropPendingEntries();
    FFQManager->cancel();
    FSaveSpectogramManager->cancel();
    FTIManager->cancel();
    FManager->cancel();
}
