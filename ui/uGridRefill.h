#pragma once
// Filling the grid with many rows without holding the UI thread: the visible records of the
// shown folders are gathered with their sort keys in slices, with the event loop running in
// between, as are the records of the selected rows (a million of them take a while to copy
// too); a worker puts them in order and works out the selection they keep; the grid takes
// the result in one step. A new refill replaces one still running.

#include "core/uFileInfoManager.h"
#include "ui/uPreparedRows.h"

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class TFileGridModel;

class TGridRefill : public QObject {
    Q_OBJECT
public:
    // Below this many records in the shown folders a refill at once takes less time than the
    // event loop may wait.
    static constexpr size_t InSlicesFrom = 50000;
    // Receives the rows on the UI thread, unless the refill was cancelled or replaced.
    using TDone = std::function<void(TPreparedRows rows)>;

    explicit TGridRefill(QObject *parent = nullptr);
    ~TGridRefill() override;

    // Lists the visible records of these folders as gathering orders them; the selected rows of
    // keepSelectionOf (none: no row) keep their selection. The folders' records and the grid's
    // selection are read on this thread only, between the slices.
    void start(TDirectoryList folders, TRowsGathering gathering, const TFileGridModel *keepSelectionOf, TDone done);
    void cancel();
    bool isRunning() const { return FJob != nullptr; }

private:
    struct Gathered;
    struct Job;
    void gatherSlice();
    // Copies the selected rows' records until the clock reaches until; whether all are copied.
    bool copySelectionUntil(std::chrono::steady_clock::time_point until);
    void gatherInNextTurn();
    void orderOnWorker();

    std::unique_ptr<Job> FJob;
    QThreadPool FWorkers;
};
