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
// startTransaction) first commits the open group, and so does another group that opens. A
// group that finds an explicit transaction open writes into it and leaves the commit to its
// owner.
//
// Lives and is used on one thread with an event loop (the UI thread, owner of the connection).

#include <QElapsedTimer>
#include <QString>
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
    // The same in two steps, for a caller whose row follows other work (a file renamed first):
    // open makes sure the group's transaction is open, rowWritten counts the row and commits
    // when the group is full or old enough.
    void open();
    void rowWritten();
    // Commits the open group now; a failure is logged (its rows are lost, the run goes on).
    void commit();
    // The same for the UI thread: the commit's wait for the disk runs on a worker while the
    // event loop turns (TSqliteConnection::commitWhileEventsRun).
    void commitWhileEventsRun();
    // Rows written into the group's own transaction and not yet committed.
    int pendingRows() const { return FRows; }
    // Whether the group has a transaction of its own open.
    bool isOpen() const { return FOwnsTransaction; }
    // How long the open group has been open; 0 when none is.
    qint64 ageMs() const { return FOwnsTransaction ? FAge.elapsed() : 0; }
    // Called right before each commit of the group's own transaction, so that what the rows
    // are about to say is on the disk by then. Must not raise.
    void setOnCommitting(std::function<void()> handler) { FOnCommitting = std::move(handler); }
    // Called after each commit of the group's own transaction with its number of rows
    // (progress displays, tests).
    void setOnCommitted(std::function<void(int rows)> handler) { FOnCommitted = std::move(handler); }
    // Called after a commit of the group's own transaction failed (its rows are lost), with
    // the database's reason.
    void setOnCommitFailed(std::function<void(const QString &reason)> handler) { FOnCommitFailed = std::move(handler); }

private:
    // Ends the group's own transaction through commitTransaction and reports the outcome.
    void commitWith(const std::function<void()> &commitTransaction);

    TSqliteConnection &FConnection;
    const int FMaxRows;
    const int FMaxAgeMs;
    bool FOwnsTransaction = false;
    int FRows = 0;
    QElapsedTimer FAge;
    QTimer FIdleCommit;
    std::function<void()> FOnCommitting;
    std::function<void(int rows)> FOnCommitted;
    std::function<void(const QString &reason)> FOnCommitFailed;
};
