#include "core/uBatchRun.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "core/uRunWhileEventsRun.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

const QString kSource = QStringLiteral("BatchRun");
constexpr int kBackstopFactor = 2;
constexpr int kIdleBackstopMs = 10 * TWriteGroup::DefaultMaxAgeMs;

std::function<void(int)> &beforeStepHook()
{
    static std::function<void(int)> hook;
    return hook;
}

} // namespace

TBatchRun::TBatchRun(int total, THooks hooks, TSqliteConnection *connection)
    : FTotal(std::max(total, 0)), FHooks(std::move(hooks))
{
    if (connection != nullptr) {
        // The batch ends its groups itself (pace), after the files' flush; the group's own
        // limits are only a backstop for a step that keeps the UI thread long. Its age limit
        // is far off: the group's own commit on that timer would wait for the disk on this
        // thread, where the batch, waiting for a flush meanwhile, ends the group soon anyway.
        FWrites = std::make_unique<TWriteGroup>(*connection, kBackstopFactor * GroupFiles, kIdleBackstopMs);
        // A commit forced meanwhile (another transaction starting) waits for the flush here.
        FWrites->setOnCommitting([this] {
            FFlusher.start(FFolderSync.takePending());
            FFlusher.settleBlocking();
            if (FGroupFirst >= 0 && FHooks.groupCommitting)
                FHooks.groupCommitting();
        });
        FWrites->setOnCommitted([this](int) { groupCommitted(); });
        // Files of the group changed while their rows did not: the batch stops, and the
        // group's journal stays for the check that brings the rows in line.
        FWrites->setOnCommitFailed(
            [this](const QString &reason) { stopStoring(FStoreError, reason, std::max(FGroupFirst, 0)); });
    }
    FSlice.start();
    if (FHooks.progress)
        FHooks.progress(0, FTotal);
}

TBatchRun::~TBatchRun()
{
    try {
        commitGroup();
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Failed to store the last group of changes"), e);
    }
    takeUnconfirmed();
}

TBatchRun::TOutcome TBatchRun::run(const std::function<bool(int index)> &step)
{
    TOutcome outcome;
    outcome.total = FTotal;
    for (int i = 0; i < FTotal; ++i) {
        if (beforeStepHook())
            beforeStepHook()(i);
        if (!pace(i)) {
            outcome.cancelled = true;
            break;
        }
        runStep(i, step, outcome);
    }
    return finish(outcome);
}

TBatchRun::TOutcome TBatchRun::runWithFileWork(const TFileWork &work)
{
    TOutcome outcome;
    outcome.total = FTotal;
    std::vector<char> fileDone(size_t(FTotal), 0);
    for (int first = 0; first < FTotal;) {
        if (beforeStepHook())
            beforeStepHook()(first);
        if (!pace(first)) {
            outcome.cancelled = true;
            break;
        }
        // The test hook runs before every file, so the worker gets one file at a time then.
        const int last = std::min(FTotal, first + (beforeStepHook() ? 1 : WorkerSliceFiles));
        if (work.prepare)
            work.prepare(first, last);
        const int end = runFileWorkOnWorker(work.onFile, first, last, fileDone);
        // The rows of files already changed are written whatever the user pressed meanwhile.
        for (int i = first; i < end && FStoreError.isEmpty(); ++i) {
            keepPace(i);
            runStep(
                i, [&](int index) { return work.rowStep(index, fileDone[size_t(index)] != 0); }, outcome);
        }
        if (!FStoreError.isEmpty())
            break;
        first = end;
    }
    return finish(outcome);
}

int TBatchRun::runFileWorkOnWorker(const std::function<bool(int index)> &onFile, int first, int last,
                                   std::vector<char> &fileDone)
{
    std::atomic<bool> stop{false};
    int end = first;
    TFolderSyncGroup::TPending workerSyncs;
    RunWhileEventsRun(
        [&] {
            // The worker's new files and names reach the disk with the batch's flush, before
            // their rows are stored, instead of one flush each.
            TFolderSyncGroup workerSync;
            QElapsedTimer time;
            time.start();
            // At least one file, so that the batch always moves on.
            for (int i = first; i < last && (i == first || (!stop && time.elapsed() < WorkerSliceMs)); ++i) {
                try {
                    fileDone[size_t(i)] = onFile(i) ? 1 : 0;
                } catch (const std::exception &e) {
                    TLogger::LogException(kSource, QStringLiteral("A file of a batch failed"), e);
                }
                end = i + 1;
            }
            workerSyncs = workerSync.takePending();
        },
        [&] {
            if (FHooks.cancelled && FHooks.cancelled())
                stop = true;
        });
    FFolderSync.adopt(workerSyncs);
    return end;
}

void TBatchRun::runStep(int index, const std::function<bool(int index)> &step, TOutcome &outcome)
{
    bool ok = false;
    FStepWrites = false;
    try {
        ok = step(index);
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("A step of a batch failed"), e);
    }
    if (FStepWrites)
        FWrites->rowWritten();
    ++outcome.done;
    if (!ok)
        ++outcome.failed;
}

TBatchRun::TOutcome TBatchRun::finish(TOutcome &outcome)
{
    commitGroup();
    outcome.unconfirmed = takeUnconfirmed();
    if (!FStoreError.isEmpty()) {
        // Not the user's cancel: the run stopped because its rows could not be stored.
        outcome.cancelled = false;
        outcome.storeError = FStoreError;
        outcome.lostFrom = FLostFrom;
    }
    if (!FPlanError.isEmpty()) {
        outcome.cancelled = false;
        outcome.planError = FPlanError;
        outcome.lostFrom = FLostFrom;
    }
    if (FHooks.progress)
        FHooks.progress(outcome.done, FTotal);
    return outcome;
}

QString TBatchRun::StopText(const TOutcome &outcome)
{
    if (!outcome.storeError.isEmpty())
        return FormatText(
            TResourceManager::LoadString(QStringLiteral("MSG_BATCH_NOT_STORED")),
            {outcome.storeError, FormatCount(outcome.done), FormatCount(outcome.total), FormatCount(outcome.lostFrom)});
    if (!outcome.planError.isEmpty())
        return FormatText(TResourceManager::LoadString(QStringLiteral("MSG_BATCH_NOT_PLANNED")),
                          {FormatCount(outcome.lostFrom + 1), FormatCount(outcome.total), outcome.planError});
    return {};
}

void TBatchRun::stopStoring(QString &error, const QString &reason, int from)
{
    if (FStoreError.isEmpty() && FPlanError.isEmpty()) {
        error = reason;
        FLostFrom = from;
    }
    FGroupFirst = -1;
    FCancelled = true;
}

QList<TUnconfirmedName> TBatchRun::takeUnconfirmed()
{
    QList<TUnconfirmedName> unconfirmed = FFlusher.takeUnconfirmed();
    for (const TUnconfirmedName &file : std::as_const(unconfirmed))
        TLogger::writelogfile(kSource, TLogLevel::ERROR, UnconfirmedNameText(file.path, file.error));
    return unconfirmed;
}

void TBatchRun::SetBeforeStepHook(std::function<void(int index)> hook)
{
    beforeStepHook() = std::move(hook);
}

void TBatchRun::writesRows()
{
    if (!FWrites)
        return;
    if (FGroupFirst < 0) {
        if (FHooks.groupOpening) {
            try {
                FHooks.groupOpening(FIndex, std::min(FTotal, FIndex + GroupFiles));
            } catch (const std::exception &e) {
                // Files changed without their plan on the disk could lose their rows in a crash:
                // the step that asked goes no further, and neither does the batch.
                stopStoring(FPlanError, QString::fromUtf8(e.what()), FIndex);
                throw;
            }
        }
        FGroupFirst = FIndex;
    }
    FWrites->open();
    FStepWrites = true;
}

bool TBatchRun::pace(int index)
{
    keepPace(index);
    if (!FCancelled && FHooks.cancelled && FHooks.cancelled())
        FCancelled = true;
    return !FCancelled;
}

void TBatchRun::keepPace(int index)
{
    FIndex = index;
    // The journal of the open group covers GroupFiles files from its first.
    if (FGroupFirst >= 0 && (index - FGroupFirst >= GroupFiles || FWrites->ageMs() >= TWriteGroup::DefaultMaxAgeMs))
        commitGroup();
    if (FSlice.elapsed() >= SliceMs)
        endSlice(index);
}

void TBatchRun::commitGroup()
{
    FFlusher.start(FFolderSync.takePending());
    FFlusher.settle();
    if (FWrites && FWrites->isOpen()) {
        FWrites->commitWhileEventsRun(); // reports through groupCommitted
        return;
    }
    groupCommitted();
}

void TBatchRun::groupCommitted()
{
    if (FGroupFirst < 0)
        return;
    FGroupFirst = -1;
    if (FHooks.groupCommitted)
        FHooks.groupCommitted();
}

void TBatchRun::endSlice(int index)
{
    // Files are flushed slice by slice, so that no flush holds more than a slice's writes.
    FFlusher.start(FFolderSync.takePending());
    if (FHooks.progress)
        FHooks.progress(index, FTotal);
    QCoreApplication::processEvents();
    FSlice.restart();
}
