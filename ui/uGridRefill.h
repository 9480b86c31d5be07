#pragma once
// Filling the grid with many rows without holding the UI thread: the visible records of the
// shown folders are gathered with their sort keys in slices, with the event loop running in
// between; a worker puts them in order and works out the selection they keep; the grid takes
// the result in one step. A new refill replaces one still running.

#include "core/uFileInfoManager.h"
#include "ui/uPreparedRows.h"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>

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

    // Lists the visible records of these folders as gathering orders them; selectedBefore are
    // the records whose rows keep their selection. The folders' records are read on this
    // thread only, between the slices.
    void start(TDirectoryList folders, TRowsGathering gathering, TRecordAddresses selectedBefore, TDone done);
    void cancel();
    bool isRunning() const { return FJob != nullptr; }

private:
    struct Gathered;
    struct Job;
    void gatherSlice();
    void gatherInNextTurn();
    void orderOnWorker();

    std::unique_ptr<Job> FJob;
    QThreadPool FWorkers;
};
