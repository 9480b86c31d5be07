#include "core/uCatalogueLoad.h"

#include "core/dm.h"
#include "core/uBackgroundRelease.h"
#include "core/uFileInfoManager.h"

#include <QMetaObject>

#include <algorithm>
#include <climits>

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
    std::unique_ptr<TFileInfoManager> index;
    std::exception_ptr failure;
    try {
        state->rowsTotal = int(std::min<qint64>(db.titleRowCount(), INT_MAX));
        const std::size_t rows = std::size_t(state->rowsTotal.load());
        if (rows >= PrepareHeapFromRows && context)
            QMetaObject::invokeMethod(
                context.data(), [rows] { PrepareHeap(rows * HeapBytesPerRow + HeapBytesBesideRows); },
                Qt::QueuedConnection);
        // The records are indexed on the thread that builds them while further rows are read.
        auto loaded = std::make_unique<TFileInfoManager>();
        loaded->beginLoad(rows);
        auto reader = std::make_shared<TTitleReader>(
            db, rows, [&loaded](IMusicFileInfo record) { loaded->addLoaded(std::move(record)); });
        TMusicFileList none;
        while (!state->cancelled && reader->readSlice(none, SliceRows))
            state->rowsRead = reader->rowsRead();
        state->rowsRead = reader->rowsRead();
        // Read once: when not cancelled yet, the reading ended because every row was read.
        const bool complete = !state->cancelled;
        if (complete) {
            // Every record is built: what the reader shared between rows and its copied rows
            // are freed beside the rest of the load. Their memory stays for the filter pass and
            // the grid: giving it back would hold the allocator while the window takes over.
            ReleaseInBackground(std::move(reader), TAfterRelease::KeepMemory);
            loaded->finishLoad();
            index = std::move(loaded);
            if (prepare)
                prepare(*index);
        } else {
            reader.reset(); // waits for the record being built, which the index must outlive
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The worker is done with the database before the UI thread learns of it.
    const bool cancelled = state->cancelled;
    state->finished = true;
    if (cancelled || !context)
        return;
    // A queued call owns what it carries: the index is freed with it if the context is gone.
    auto carried = std::make_shared<std::unique_ptr<TFileInfoManager>>(std::move(index));
    QMetaObject::invokeMethod(
        context.data(),
        [state, carried, failure, done = std::move(done)] {
            if (!state->cancelled)
                done(std::move(*carried), failure);
        },
        Qt::QueuedConnection);
}
