#include "ui/uRecordRemoval.h"

#include "core/uBackgroundRelease.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// How long one slice may hold the UI thread.
constexpr std::chrono::milliseconds SliceTime{20};
// Records taken out between two looks at the clock.
constexpr std::size_t RecordsPerClockLook = 512;

// The list is the last holder of the removed records.
void releaseRecords(TMusicFileList records)
{
    ReleaseInBackground(std::make_shared<TMusicFileList>(std::move(records)));
}

} // namespace

struct TRecordRemoval::Job {
    TFileInfoManager *index = nullptr;
    TMusicFileList gone;
    std::size_t next = 0; // the first record still in the index
    TDone done;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

TRecordRemoval::TRecordRemoval(QObject *parent) : QObject(parent)
{
}

TRecordRemoval::~TRecordRemoval()
{
    cancel();
}

void TRecordRemoval::start(TFileInfoManager &index, TMusicFileList gone, TDone done)
{
    if (FJob && FJob->index != &index)
        cancel();
    if (!FJob && gone.size() < AtOnceBelow) {
        index.removeFiles(gone);
        releaseRecords(std::move(gone));
        if (done)
            done();
        return;
    }
    if (FJob) {
        FJob->gone.insert(FJob->gone.end(), gone.begin(), gone.end());
        FJob->done = std::move(done);
        return;
    }
    FJob = std::make_unique<Job>();
    FJob->index = &index;
    FJob->gone = std::move(gone);
    FJob->done = std::move(done);
    // The step that removed the rows has taken its share of this turn.
    continueInNextTurn();
}

void TRecordRemoval::cancel()
{
    if (!FJob)
        return;
    *FJob->alive = false;
    releaseRecords(std::move(FJob->gone));
    FJob.reset();
}

void TRecordRemoval::continueInNextTurn()
{
    QTimer::singleShot(0, this, [this, alive = FJob->alive] {
        if (*alive)
            runSlice();
    });
}

void TRecordRemoval::runSlice()
{
    Job &job = *FJob;
    if (job.next == job.gone.size()) {
        // In a turn of its own: what follows rebuilds tree and grid.
        const TDone done = std::move(job.done);
        cancel();
        if (done)
            done();
        return;
    }
    const auto until = std::chrono::steady_clock::now() + SliceTime;
    while (job.next < job.gone.size() && std::chrono::steady_clock::now() < until) {
        const std::size_t end = std::min(job.gone.size(), job.next + RecordsPerClockLook);
        job.index->removeFiles(std::span<const IMusicFileInfo>(job.gone).subspan(job.next, end - job.next));
        job.next = end;
    }
    continueInNextTurn();
}
