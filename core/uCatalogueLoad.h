#pragma once
// Loading the catalogue into a new file index on a worker thread, so that the window stays
// painted and answers while a large catalogue loads. The worker reads the database over the
// UI thread's connection slice by slice (the connection is held for one slice at a time), while
// a second thread builds the records and a third indexes them, and hands the new index to the
// UI thread as a queued call, which takes it over. The worker never waits for the UI thread;
// progress is read from atomics.

#include <QPointer>
#include <QObject>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class TdmSqlite;
class TFileInfoManager;

class TCatalogueLoad {
public:
    // Rows read per slice: small enough that a query of the UI thread waits only briefly.
    static constexpr int SliceRows = 4096;
    // From this many rows on, the UI thread's heap is readied before the hand-over (see
    // PrepareHeap) for what the UI thread allocates on taking the rows over: the grid's row
    // header and selection flags per row, and the folder tree beside them.
    static constexpr std::size_t PrepareHeapFromRows = 100000;
    static constexpr std::size_t HeapBytesPerRow = 16;
    static constexpr std::size_t HeapBytesBesideRows = 8 * 1024 * 1024;

    // What the UI thread receives: the new index, or the failure that ended the load.
    using TDone = std::function<void(std::unique_ptr<TFileInfoManager> index, std::exception_ptr failure)>;
    // Work on the new index that the UI thread would otherwise do on taking it over (such as
    // the first filter pass); runs on the worker before the index is handed over, and may stop
    // early once cancelled turns true: nothing is handed over then.
    using TPrepare = std::function<void(TFileInfoManager &index, const std::atomic<bool> &cancelled)>;

    // Starts the worker. done runs on context's thread (unless context is gone or the load
    // was cancelled). The database must outlive the worker: see running().
    TCatalogueLoad(TdmSqlite &db, QObject *context, TDone done, TPrepare prepare = {});
    // Cancels, and ends the worker, which stops within one slice and never waits for the UI
    // thread, so this cannot deadlock.
    ~TCatalogueLoad();
    TCatalogueLoad(const TCatalogueLoad &) = delete;
    TCatalogueLoad &operator=(const TCatalogueLoad &) = delete;

    // Records read so far, and the number of rows the table held when the load began.
    int rowsRead() const { return state_->rowsRead.load(); }
    int rowsTotal() const { return state_->rowsTotal.load(); }
    // The worker stops at its next slice; done is not called.
    void cancel() { state_->cancelled = true; }
    // Whether the worker still uses the database.
    bool running() const { return !state_->finished.load(); }

private:
    struct TState {
        std::atomic<int> rowsRead{0};
        std::atomic<int> rowsTotal{0};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
    };
    static void run(TdmSqlite &db, std::shared_ptr<TState> state, QPointer<QObject> context, TDone done,
                    TPrepare prepare);

    std::shared_ptr<TState> state_;
    std::thread worker_;
};
