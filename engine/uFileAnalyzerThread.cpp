/*
 * Runs audio analyses and spectrogram images as worker-thread jobs. A manager's CreateTaskThread
 * turns a queued job into a worker; the worker's Execute drives its own TFileAnalyzer and leaves a
 * result code, -1 on failure, on itself. Progress goes from the analyzer's callback through
 * OnAnalyzerProgress to an event on the UI thread. Cancelling and detaching work through atomic
 * flags, so they take effect while the worker is inside a pass.
 */
#include "engine/uFileAnalyzerThread.h"

#include "core/Tools.h"
#include "platform/base/uExceptions.h"
#include "core/uLogger.h"

#include <QFileInfo>

namespace {

// Log sources of the lines written below. Failures of both kinds of worker appear under
// BaseSource, because they share Failed.
const QString BaseSource = QStringLiteral("TFileAnalyzerThreadBase");
const QString AnalysisSource = QStringLiteral("TCalcTriggerFequencyThread");
const QString ImageSource = QStringLiteral("TSaveSpectogramThread");
const QString ImageManagerSource = QStringLiteral("TSaveSpectogramManager");

// Holds the one lock of all job managers for a scope.
class TManagerLock {
public:
    TManagerLock() { TThreadManager::Lock(); }
    ~TManagerLock() { TThreadManager::Unlock(); }
    // A copy would unlock a second time for a lock taken once.
    TManagerLock(const TManagerLock &) = delete;
    TManagerLock &operator=(const TManagerLock &) = delete;
};

void debug(const QString &source, const QString &message)
{
    TLogger::writelogfile(source, TLogLevel::DEBUG, message);
}

} // namespace

// Members are initialised in the order of their declaration, FAnalyzer before FPool, so pool is
// still filled when Take is called and is moved from only afterwards. With FPool declared first,
// the test would see an empty pointer and the pool would never be used.
TFileAnalyzerThreadBase::TFileAnalyzerThreadBase(const QString &id, const QString &filename,
                                                 TThreadEndEvent onTerminate, TOnMP3Progress onProgress,
                                                 std::shared_ptr<TAnalyzerPool> pool)
    : TManagedThread(id, std::move(onTerminate)), FAnalyzer(pool ? pool->Take() : std::make_unique<TFileAnalyzer>()),
      FOnProgress(std::move(onProgress)), FPool(std::move(pool))
{
    // The worker's thread tests this atomic flag instead of FOnProgress, which belongs to the UI
    // thread.
    FProgressAttached = static_cast<bool>(FOnProgress);
    FAnalyzer->setFilename(filename);
    FAnalyzer->setOnProgress(
        [this](std::int64_t progress, std::int64_t maxcount) { OnAnalyzerProgress(progress, maxcount); });
}

TFileAnalyzerThreadBase::~TFileAnalyzerThreadBase()
{
    // The analyzer still exists here, as members are destroyed only after this body. The worker's
    // share in the pool keeps the pool alive even when the manager that made it is gone.
    if (FPool)
        FPool->GiveBack(*FAnalyzer);
}

void TFileAnalyzerThreadBase::cancel()
{
    // The first call stops a pass that is under way; FCancelled is not reset afterwards and so
    // also reaches a pass that starts later.
    FAnalyzer->cancel();
    FCancelled = true;
}

void TFileAnalyzerThreadBase::setOnProgress(TOnMP3Progress value)
{
    FOnProgress = std::move(value);
    // The flag is only ever lowered here: a later non-empty event does not raise it again, so a
    // worker that was created without an event or was once detached stays silent.
    if (!FOnProgress)
        FProgressAttached = false;
}

void TFileAnalyzerThreadBase::OnAnalyzerProgress(std::int64_t progress, std::int64_t maxcount)
{
    // The analyzer clears its cancel flag whenever a pass starts; a cancel that came before
    // still stops the pass here, at its first frame.
    if (FCancelled)
        FAnalyzer->cancel();
    // Comes after the cancel check, so that a worker nobody listens to can still be stopped.
    if (!FProgressAttached)
        return;
    // Stored before the hand-over, so the event already finds the new values in progress() and
    // maxProgress(). They are two separate atomics: a reader on another thread may see the new
    // progress beside the old maximum.
    Fprogress = progress;
    FMaxProgress = maxcount;
    // The event is read on the UI thread, where it is also detached, so a detached event is
    // never called.
    RunOnUiThread([&] {
        // Tested again because the event may have been detached between the worker's test and this
        // call. The capture by reference relies on RunOnUiThread returning only after the call has
        // run.
        if (!FProgressAttached || !FOnProgress)
            return;
        try {
            FOnProgress(progress, maxcount);
        } catch (...) {
            // a failing progress display must not end the job
        }
    });
}

// Called from catch blocks, while the exception to be logged is still in flight. Only an EQvError
// passes its own text on; another exception type, or a null e, for which the cast gives null,
// yields "Unknown error".
void TFileAnalyzerThreadBase::Failed(const QString &caption, const std::exception *e)
{
    FResult = -1;
    TLogger::LogCurrentException(BaseSource, caption);
    const auto *common = dynamic_cast<const EQvError *>(e);
    FErrorMessage = common ? common->message() : QStringLiteral("Unknown error");
}

TCalcTriggerFequencyThread::TCalcTriggerFequencyThread(const IThreadInfo &job, TThreadEndEvent onTerminate,
                                                       TOnMP3Progress onProgress, bool analyzeClipping, double secStart,
                                                       double secStop, std::shared_ptr<TAnalyzerPool> pool)
    : TFileAnalyzerThreadBase(job->id(), job->Param(), std::move(onTerminate), std::move(onProgress), std::move(pool)),
      FFilename(job->Param()), FClaimedBitrate(job->IntegerParam()), FAnalyzeClipping(analyzeClipping),
      FSkipCalculation(job->Param2() == SkipMarker)
{
    // The range belongs to the base class, so it cannot stand in the initialiser list.
    FsecStart = secStart;
    FsecStop = secStop;
    // From this callback on, ClaimedBitrate answers with the stream's figure: for a job queued
    // with 320 whose stream reports 128 it gives 320 before the open and 128 after it. The facts
    // are stored before the flag that makes them count.
    FAnalyzer->setOnStreamOpened([this](const qvbass::BassStream &stream) {
        FStreamFacts = TBassAccess::StreamFacts(&stream);
        FStreamOpened = true;
    });
}

void TCalcTriggerFequencyThread::Execute()
{
    // No pass runs, so FResult keeps its initial 0 and the measured values their defaults. The
    // file is opened as a decoding channel, which is not played, just to read its facts.
    if (FSkipCalculation) {
        debug(AnalysisSource, QStringLiteral("Skipping analyzation of file ") + FFilename);
        const auto stream =
            qvbass::BassStream::createFile(FFilename, qvbass::BASS_UNICODE | qvbass::BASS_STREAM_DECODE);
        FStreamFacts = TBassAccess::StreamFacts(stream.get());
        return;
    }
    // A missing file gives -1 and a log line, but leaves FErrorMessage empty and the stream facts
    // at their initial record.
    if (!WideFileExistsEx(FFilename)) {
        TLogger::writelogfile(AnalysisSource, TLogLevel::ERROR,
                              QStringLiteral("Failed to analyze ") + FFilename
                                  + QStringLiteral(": File does not exist."));
        FResult = -1;
        return;
    }
    FAnalyzer->setExistenceTested();
    try {
        Analyze();
    } catch (const std::exception &e) {
        // Keeps what was measured before the exception. CopyResults leaves FResult alone, so the
        // -1 set by Failed stands. The silence text stays empty when the pass itself throws, as
        // Analyze builds it only afterwards.
        CopyResults();
        Failed(QStringLiteral("Error analyzing file ") + FFilename, &e);
    } catch (...) {
        CopyResults();
        Failed(QStringLiteral("Error analyzing file ") + FFilename, nullptr);
    }
}

// The claimed bitrate is passed as a function, not as a number, because the stream is opened
// during the call and may change the answer.
void TCalcTriggerFequencyThread::Analyze()
{
    debug(AnalysisSource, QStringLiteral("Analyzing ") + FFilename + QStringLiteral("...."));
    // With clipping asked for, the samples are counted in the analysis' own decoding pass.
    FResult =
        FAnalyzer->GetTriggerFrequency([this] { return ClaimedBitrate(); }, FsecStart, FsecStop, FAnalyzeClipping);
    debug(AnalysisSource, QStringLiteral("Analyzing DONE, result =  ") + QString::number(FResult));
    // Each line gets its own ending, so lines a and b become a CR LF b CR LF, and the texts of
    // several jobs can be joined without a separator.
    FSilenceLog.clear();
    for (const QString &line : FAnalyzer->SilenceLog())
        FSilenceLog += line + QStringLiteral("\r\n");
    CopyResults();
}

void TCalcTriggerFequencyThread::CopyResults()
{
    FActualLength = FAnalyzer->ActualLentgh();
    FMaxSilenceSec = FAnalyzer->maxSilenceSec();
    FClippingCount = FAnalyzer->clippingCount();
    FBPS = FAnalyzer->bps();
    FClippingPercentage = FAnalyzer->clippingPercentage();
    FHasHole = FAnalyzer->HasHole();
}

// Hands no pool to the base, so each image worker makes an analyzer of its own.
TSaveSpectogramThread::TSaveSpectogramThread(const QString &id, const QString &filename, const QString &imageFilename,
                                             TThreadEndEvent onTerminate, TOnMP3Progress onProgress,
                                             bool separateChannels, double secStart, double secStop,
                                             bool unifiedSpectrum)
    : TFileAnalyzerThreadBase(id, filename, std::move(onTerminate), std::move(onProgress)),
      FimageFileName(imageFilename), FFileName(filename)
{
    FseparateChannels = separateChannels;
    FsecStart = secStart;
    FsecStop = secStop;
    if (unifiedSpectrum) {
        FAnalyzer->ImageOptions().MergeBitrateInfo = true;
        FAnalyzer->ImageOptions().SaveSeparateBitrateInfo = false;
    }
}

void TSaveSpectogramThread::Execute()
{
    // A missing file ends the job with -1 alone: neither a log line nor an error message is
    // written here.
    if (!WideFileExistsEx(FFileName)) {
        FResult = -1;
        return;
    }
    try {
        // -1: the line shows the file's cached cut-off (read and stored on the UI thread).
        FResult = FAnalyzer->saveSpectogram(FimageFileName, FseparateChannels, FsecStart, FsecStop, -1);
    } catch (const std::exception &e) {
        Failed(QStringLiteral("Error analyzing file"), &e);
    } catch (...) {
        Failed(QStringLiteral("Error analyzing file"), nullptr);
    }
}

// The pool is shared with the workers, so it stays alive for those that are still running when the
// manager is freed.
TCalcTriggerFequencyManager::TCalcTriggerFequencyManager(int maxThreads, TOnMP3Progress onProgress,
                                                         TManagerEvent onTaskDone, bool analyzeClipping,
                                                         double secStart, double secStop)
    : TThreadManager(maxThreads, std::move(onTaskDone)), FOnProgress(std::move(onProgress)), FsecStart(secStart),
      FsecStop(secStop), FAnalyzeClipping(analyzeClipping), FPool(std::make_shared<TAnalyzerPool>(maxThreads))
{
}

TManagedThread *TCalcTriggerFequencyManager::CreateTaskThread(const IThreadInfo &job)
{
    // Each worker gets its own copy of the event and reports to it directly, not through the
    // manager as the image workers do.
    return new TCalcTriggerFequencyThread(job, EndNotification(), FOnProgress, FAnalyzeClipping, FsecStart, FsecStop,
                                          FPool);
}

TSaveSpectogramManager::TSaveSpectogramManager(int maxThreads, TOnMP3Progress onProgress, double secStart,
                                               double secStop, bool unifiedSpectrum)
    : TThreadManager(maxThreads), FsecStart(secStart), FsecStop(secStop), FOnProgress(std::move(onProgress)),
      FUnifiedSpectrum(unifiedSpectrum)
{
}

TManagedThread *TSaveSpectogramManager::CreateTaskThread(const IThreadInfo &job)
{
    // Left empty for a disconnected job or a manager without an event, which keeps the worker's
    // FProgressAttached false for its whole life.
    TOnMP3Progress relay;
    // Without an event nobody listens: the worker then never waits for the UI thread per frame.
    if (!job->isDisconnected() && FOnProgress) {
        // Reaches the manager only while it lives: a worker may outlive it.
        relay = [live = LiveHandle()](std::int64_t progress, std::int64_t maxcount) {
            if (auto *manager = static_cast<TSaveSpectogramManager *>(live()))
                manager->OnThreadProgress(progress, maxcount);
        };
    }
    // Param is the audio file and Param2 the image to write; the literal false turns separate
    // channel images off.
    auto *worker = new TSaveSpectogramThread(job->id(), job->Param(), job->Param2(), EndNotification(),
                                             std::move(relay), false, FsecStart, FsecStop, FUnifiedSpectrum);
    // Carries over a mark that was set while the job was still queued and had no worker.
    worker->setIsDisconnected(job->isDisconnected());
    return worker;
}

void TSaveSpectogramManager::OnThreadProgress(std::int64_t progress, std::int64_t maxcount)
{
    if (!FOnProgress)
        return;
    FProgress = progress;
    FMaxValue = maxcount;
    const TOnMP3Progress event = FOnProgress; // the event may free this manager
    // The lambda uses the local copy and the two arguments only. Neither it nor any code after it
    // may touch a member, since the manager may be gone once the event has run.
    TManagedThread::RunOnUiThread([&] {
        try {
            event(progress, maxcount);
        } catch (...) {
            // a failing progress display must not end the job
        }
    });
}

void TSaveSpectogramManager::UnlinkRunningThreads()
{
    // Held over both loops, so that a job cannot move from one list to the other between them, as
    // long as such moves take the same lock.
    const TManagerLock lock;
    // The cast also gives null for a job that has no thread yet, so such a job is passed over
    // here.
    const auto unlinkWorker = [](TManagedThread *thread) {
        if (auto *worker = dynamic_cast<TSaveSpectogramThread *>(thread)) {
            worker->setOnProgress(nullptr);
            worker->setIsDisconnected(true);
        }
    };
    for (const IThreadInfo &job : FTasks) {
        // Each job has its own try, so that one failure does not leave the remaining jobs
        // attached.
        try {
            unlinkWorker(job->Thread());
            // The mark on the job itself is what CreateTaskThread reads when the job starts later.
            job->setIsDisconnected(true);
        } catch (const std::exception &e) {
            TLogger::LogException(ImageManagerSource, QStringLiteral("UnlinkRunningThreads"), e, false);
        }
    }
    for (const auto &[id, job] : FProcessingThreads) {
        try {
            job->setIsDisconnected(true);
            unlinkWorker(job->Thread());
        } catch (const std::exception &e) {
            TLogger::LogException(ImageManagerSource, QStringLiteral("UnlinkRunningThreads"), e, false);
        }
    }
}
