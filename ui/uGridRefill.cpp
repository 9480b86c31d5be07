#include "ui/uGridRefill.h"

#include "core/uBackgroundRelease.h"
#include "ui/uFileGridModel.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

namespace {

// How long one slice may hold the UI thread.
constexpr std::chrono::milliseconds SliceTime{20};
// Records between two looks at the clock.
constexpr qsizetype RecordsPerClockLook = 2048;

} // namespace

// What the gathering reads and fills; the worker takes it over once every folder is gathered.
struct TGridRefill::Gathered {
    TDirectoryList folders;
    TRowsGathering rows;
    TRecordAddresses selectedBefore;
};

struct TGridRefill::Job {
    std::shared_ptr<Gathered> gathered; // none once the worker has it
    TDone done;
    // The grid whose selected rows are being copied (none once they are, or when none keep their
    // selection), with its stamps when the copy began and the next row to look at.
    const TFileGridModel *selectionOf = nullptr;
    std::uint64_t selectionStamp = 0;
    std::uint64_t rowsStamp = 0;
    size_t row = 0;
    size_t records = 0;   // in the folders, to make room for before the first slice
    size_t folder = 0;    // the folder being gathered
    qsizetype record = 0; // its next record
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

TGridRefill::TGridRefill(QObject *parent) : QObject(parent)
{
    FWorkers.setMaxThreadCount(1);
}

TGridRefill::~TGridRefill()
{
    cancel();
    FWorkers.waitForDone();
}

void TGridRefill::start(TDirectoryList folders, TRowsGathering gathering, const TFileGridModel *keepSelectionOf,
                        TDone done)
{
    cancel();
    FJob = std::make_unique<Job>();
    for (const IDirectoryInfo &dir : folders)
        FJob->records += size_t(dir->items().size());
    FJob->gathered = std::make_shared<Gathered>(Gathered{std::move(folders), std::move(gathering), {}});
    FJob->done = std::move(done);
    if (keepSelectionOf) {
        FJob->selectionOf = keepSelectionOf;
        FJob->selectionStamp = keepSelectionOf->selectionStamp();
        FJob->rowsStamp = keepSelectionOf->rowsStamp();
    }
    // The first slice too in a turn of its own: the step that asks for the rows has taken its
    // share of the UI thread already.
    gatherInNextTurn();
}

void TGridRefill::gatherInNextTurn()
{
    QTimer::singleShot(0, this, [this, cancelled = FJob->cancelled] {
        if (!cancelled->load())
            gatherSlice();
    });
}

void TGridRefill::cancel()
{
    if (!FJob)
        return;
    FJob->cancelled->store(true);
    // The gathered rows and keys share the records and their texts: let go on a worker.
    ReleaseInBackground(std::move(FJob->gathered));
    FJob.reset();
}

void TGridRefill::gatherSlice()
{
    Job &job = *FJob;
    Gathered &gathered = *job.gathered;
    const auto until = std::chrono::steady_clock::now() + SliceTime;
    // Room for a million rows and keys is made here, in the first slice, rather than in the
    // turn that asked for the rows.
    if (job.records > 0)
        gathered.rows.reserve(std::exchange(job.records, 0));
    if (!copySelectionUntil(until)) {
        gatherInNextTurn();
        return;
    }
    qsizetype sinceClockLook = 0;
    while (job.folder < gathered.folders.size()) {
        const TFolderItems &items = gathered.folders[job.folder]->items();
        if (job.record >= items.size()) {
            ++job.folder;
            job.record = 0;
            continue;
        }
        const IMusicFileInfo &record = *(items.begin() + job.record++);
        if (record->isVisible())
            gathered.rows.add(record);
        if (++sinceClockLook == RecordsPerClockLook) {
            sinceClockLook = 0;
            if (std::chrono::steady_clock::now() >= until) {
                gatherInNextTurn();
                return;
            }
        }
    }
    orderOnWorker();
}

bool TGridRefill::copySelectionUntil(std::chrono::steady_clock::time_point until)
{
    Job &job = *FJob;
    if (!job.selectionOf)
        return true;
    const TFileGridModel &grid = *job.selectionOf;
    TRecordAddresses &copied = job.gathered->selectedBefore;
    if (grid.selectionStamp() != job.selectionStamp) {
        // The user chose other rows meanwhile: the grid works out which rows keep them when the
        // rows arrive (by the stamp the gathering carries).
        job.selectionOf = nullptr;
        ReleaseInBackground(std::make_shared<TRecordAddresses>(std::exchange(copied, {})));
        return true;
    }
    if (grid.rowsStamp() != job.rowsStamp) {
        // Sorted or replaced meanwhile: the rows copied so far may come again at other places.
        copied.clear();
        job.row = 0;
        job.rowsStamp = grid.rowsStamp();
    }
    const TMusicFileList &rows = grid.rows();
    if (job.row == 0)
        copied.reserve(grid.selectedCount());
    while (job.row < rows.size()) {
        const size_t end = std::min(rows.size(), job.row + size_t(RecordsPerClockLook));
        for (; job.row < end; ++job.row)
            if (grid.isSelected(int(job.row)))
                copied.push_back(rows[job.row].get());
        if (job.row < rows.size() && std::chrono::steady_clock::now() >= until)
            return false;
    }
    job.selectionOf = nullptr;
    return true;
}

void TGridRefill::orderOnWorker()
{
    // From here the worker alone holds the gathered rows and keys; the result comes back
    // queued, and only while this refill is still the running one.
    FWorkers.start([this, gathered = std::move(FJob->gathered), cancelled = FJob->cancelled]() mutable {
        auto rows =
            std::make_shared<TPreparedRows>(gathered->rows.take(std::move(gathered->selectedBefore), cancelled.get()));
        gathered.reset();
        if (cancelled->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, cancelled, rows]() mutable {
                if (cancelled->load() || !FJob || FJob->cancelled != cancelled) {
                    ReleaseInBackground(std::move(rows));
                    return;
                }
                const TDone done = std::move(FJob->done);
                FJob.reset();
                done(std::move(*rows));
            },
            Qt::QueuedConnection);
    });
}
