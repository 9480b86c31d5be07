#include "ui/uGridRefill.h"

#include "core/uBackgroundRelease.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>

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

void TGridRefill::start(TDirectoryList folders, TRowsGathering gathering, TRecordAddresses selectedBefore, TDone done)
{
    cancel();
    size_t records = 0;
    for (const IDirectoryInfo &dir : folders)
        records += size_t(dir->items().size());
    gathering.reserve(records);
    FJob = std::make_unique<Job>();
    FJob->gathered =
        std::make_shared<Gathered>(Gathered{std::move(folders), std::move(gathering), std::move(selectedBefore)});
    FJob->done = std::move(done);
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
    ReleaseInBackground(std::move(FJob->gathered), TAfterRelease::KeepMemory);
    FJob.reset();
}

void TGridRefill::gatherSlice()
{
    Job &job = *FJob;
    Gathered &gathered = *job.gathered;
    const auto until = std::chrono::steady_clock::now() + SliceTime;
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
                    ReleaseInBackground(std::move(rows), TAfterRelease::KeepMemory);
                    return;
                }
                const TDone done = std::move(FJob->done);
                FJob.reset();
                done(std::move(*rows));
            },
            Qt::QueuedConnection);
    });
}
