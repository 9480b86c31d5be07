#include "core/uCatalogueLoad.h"

#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uInvokeAndWait.h"
#include "core/uSqlite.h"
#include "platform/base/uProcessMemory.h"
#include "platform/base/uThreadName.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// What the index holds of a record beside the record, about: its place in the look-up by name,
// and its share of its folder's record with the folder's names and list.
constexpr std::size_t IndexBytesPerRecord = 96;

// Indexes the records on a thread of its own while further rows are read and built. The index's
// small blocks then come from that thread's heap, not from among the records, so that a pass
// over every record touches as few pages as when the records were indexed after the reading.
class TIndexingStage {
public:
    explicit TIndexingStage(std::size_t expectedRecords)
        : index_(std::make_unique<TFileInfoManager>()), heapAhead_(expectedRecords, IndexBytesPerRecord)
    {
        index_->beginLoad(expectedRecords);
        thread_ = std::thread(&TIndexingStage::run, this);
    }
    ~TIndexingStage()
    {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
            queued_.clear(); // a load given up indexes nothing more
        }
        changed_.notify_all();
        thread_.join();
    }
    TIndexingStage(const TIndexingStage &) = delete;
    TIndexingStage &operator=(const TIndexingStage &) = delete;

    // Queues records that follow those queued before.
    void add(TMusicFileList records)
    {
        {
            std::lock_guard guard(mutex_);
            queued_.push_back(std::move(records));
        }
        changed_.notify_all();
    }

    // Waits until every queued record is indexed and hands the index over; raises the failure
    // that stopped the indexing.
    std::unique_ptr<TFileInfoManager> finish()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queued_.empty() && !indexing_; });
        if (failure_)
            std::rethrow_exception(failure_);
        index_->finishLoad();
        return std::move(index_);
    }

private:
    void run()
    {
        NameThisThread("qv-load-index");
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (queued_.empty())
                return;
            TMusicFileList records = std::move(queued_.front());
            queued_.pop_front();
            indexing_ = true;
            const bool failed = failure_ != nullptr;
            lock.unlock();
            std::exception_ptr failure;
            if (!failed) {
                try {
                    heapAhead_.beforeItems(records.size());
                    index_->addLoaded(std::move(records));
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            lock.lock();
            if (failure)
                failure_ = failure;
            indexing_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TMusicFileList> queued_;
    bool indexing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<TFileInfoManager> index_; // touched by the thread only while it indexes
    THeapAhead heapAhead_;                    // the thread's own heap
    std::thread thread_;
};

} // namespace

TCatalogueLoad::TCatalogueLoad(TdmSqlite &db, QObject *context, TDone done, TPrepare prepare)
    : state_(std::make_shared<TState>())
{
    worker_ = std::thread(&TCatalogueLoad::run, std::ref(db), state_, QPointer<QObject>(context), std::move(done),
                          std::move(prepare));
}

TCatalogueLoad::~TCatalogueLoad()
{
    cancel();
    if (worker_.joinable())
        worker_.join();
}

void TCatalogueLoad::run(TdmSqlite &db, std::shared_ptr<TState> state, QPointer<QObject> context, TDone done,
                         TPrepare prepare)
{
    NameThisThread("qv-load");
    std::unique_ptr<TFileInfoManager> index;
    std::exception_ptr failure;
    try {
        state->rowsTotal = int(std::min<qint64>(db.titleRowCount(), INT_MAX));
        const std::size_t rows = std::size_t(state->rowsTotal.load());
        TIndexingStage indexing(rows);
        {
            // Ends before the indexing it feeds from its building thread, and before the rest of
            // the load, which then takes the memory of its copied rows.
            TTitleReader reader(db, rows, [&indexing](TMusicFileList records) { indexing.add(std::move(records)); });
            TMusicFileList none; // every record goes to the indexing
            while (!state->cancelled && reader.readSlice(none, SliceRows))
                state->rowsRead = reader.rowsRead();
            state->rowsRead = reader.rowsRead();
        }
        // The pass over the whole table filled SQLite's cache with pages no query will ask for
        // soon; freed now, their memory serves the rest of the load.
        db.Connection().releaseCachedPages();
        if (!state->cancelled) {
            index = indexing.finish();
            if (prepare)
                prepare(*index, state->cancelled);
        }
        if (!state->cancelled) {
            // What the load used on the way (copied rows, text pools, the filter's sorting) goes
            // back to the system here, while the UI thread has nothing to allocate; done after
            // the hand-over by the releaser, it held every heap while the window painted. It
            // takes back the UI thread's unused heap too, which is readied only now.
            ReturnFreedMemory();
            if (rows >= PrepareHeapFromRows && context)
                PostToThreadOf(context.data(), [rows] { PrepareHeap(rows * HeapBytesPerRow + HeapBytesBesideRows); });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The worker is done with the database before the UI thread learns of it.
    const bool cancelled = state->cancelled;
    state->finished = true;
    if (cancelled || !context)
        return;
    // The posted call alone owns what it carries: the index is freed with it if the context is
    // gone, and never by this thread while the UI thread takes it.
    auto carried = std::make_shared<std::unique_ptr<TFileInfoManager>>(std::move(index));
    PostToThreadOf(context.data(), [state, carried = std::move(carried), failure, done = std::move(done)] {
        if (!state->cancelled)
            done(std::move(*carried), failure);
    });
}
