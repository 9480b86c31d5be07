#pragma once
// Groups the many small writes of a long run (an import, a batch command) into few
// transactions. The connection stays synchronous Full, so every commit waits for the disk
// (6-16 ms): one commit per row would bind a run to a few dozen rows a second and keep the UI
// thread waiting. A group commits once it holds MaxRows rows or is MaxAge old, whichever comes
// first, and a group that stops growing is committed by a timer after MaxAge, so that no row
// waits long for its flush. A process killed midway loses at most the rows of the open group;
// callers order their steps so that such a loss is harmless (a file's row is written after the
// file exists; an analysis result lost is done again).
//
// The group's transaction spans event-loop turns, so other code on the same connection must
// not meet it half-done: an explicit transaction started meanwhile (TSqliteConnection::
// startTransaction) first commits the open group. A group that finds a transaction open (an
// explicit one, or another group's) writes into it and leaves the commit to its owner.
//
// Lives and is used on one thread with an event loop (the UI thread, owner of the connection).

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class TSqliteConnection;

class TWriteGroup {
public:
    static constexpr int DefaultMaxRows = 500;
    static constexpr int DefaultMaxAgeMs = 250;

    explicit TWriteGroup(TSqliteConnection &connection, int maxRows = DefaultMaxRows, int maxAgeMs = DefaultMaxAgeMs);
    // Commits what is pending; a failure is logged.
    ~TWriteGroup();
    TWriteGroup(const TWriteGroup &) = delete;
    TWriteGroup &operator=(const TWriteGroup &) = delete;

    // Runs one row's writes inside the group's transaction, then commits when the group is
    // full or old enough. A failing write raises and leaves the rows before it in the group.
    void write(const std::function<void()> &rowWrites);
    // Commits the open group now; a failure is logged (its rows are lost, the run goes on).
    void commit();
    // Rows written into the group's own transaction and not yet committed.
    int pendingRows() const { return FRows; }
    // Called after each commit of the group's own transaction with its number of rows
    // (progress displays, tests).
    void setOnCommitted(std::function<void(int rows)> handler) { FOnCommitted = std::move(handler); }

private:
    void open();

    TSqliteConnection &FConnection;
    const int FMaxRows;
    const int FMaxAgeMs;
    bool FOwnsTransaction = false;
    int FRows = 0;
    QElapsedTimer FAge;
    QTimer FIdleCommit;
    std::function<void(int rows)> FOnCommitted;
};
