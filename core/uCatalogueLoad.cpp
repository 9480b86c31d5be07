#include "core/uCatalogueLoad.h"

#include "core/dm.h"
#include "core/uBackgroundRelease.h"
#include "core/uFileInfoManager.h"
#include "core/uInvokeAndWait.h"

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
            PostToThreadOf(context.data(), [rows] { PrepareHeap(rows * HeapBytesPerRow + HeapBytesBesideRows); });
        TMusicFileList records;
        TTitleReader reader(db, rows);
        while (!state->cancelled && reader.readSlice(records, SliceRows))
            state->rowsRead = reader.rowsRead();
        state->rowsRead = reader.rowsRead();
        if (!state->cancelled) {
            index = std::make_unique<TFileInfoManager>();
            index->load(std::move(records));
            if (prepare)
                prepare(*index);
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
