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
// A group whose commit fails, or whose transaction SQLite ended itself at a failed statement
// (a full disk, an I/O error), has lost its rows and stops: it reports the failure once, and
// every later write raises instead of landing outside any transaction, so that its caller
// stops too.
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
    // full or old enough. A failing write raises and leaves the rows before it in the group,
    // unless SQLite ended the transaction with it: then the group has failed.
    void write(const std::function<void()> &rowWrites);
    // The same in two steps, for a caller whose row follows other work (a file renamed first):
    // open makes sure the group's transaction is open, rowWritten counts the row and commits
    // when the group is full or old enough; both find out whether the transaction still stands.
    // Once the group has failed, write and open raise EDatabaseError with its reason.
    void open();
    void rowWritten();
    // Commits the open group now; a failure is logged and reported (its rows are lost).
    void commit();
    // The same for the UI thread: the commit's wait for the disk runs on a worker while the
    // event loop turns (TSqliteConnection::commitWhileEventsRun).
    void commitWhileEventsRun();
    // Rows written into the group's own transaction and not yet committed.
    int pendingRows() const { return FRows; }
    // Whether the group has a transaction of its own open.
    bool isOpen() const { return FOwnsTransaction; }
    // Why a commit failed or the transaction was lost; empty while the group stands.
    const QString &failure() const { return FFailure; }
    // How long the open group has been open; 0 when none is.
    qint64 ageMs() const { return FOwnsTransaction ? FAge.elapsed() : 0; }
    // Called right before each commit of the group's own transaction, so that what the rows
    // are about to say is on the disk by then, and what must be stored with them is written.
    // When it raises, the group is rolled back and has failed.
    void setOnCommitting(std::function<void()> handler) { FOnCommitting = std::move(handler); }
    // Called after each commit of the group's own transaction with its number of rows
    // (progress displays, tests).
    void setOnCommitted(std::function<void(int rows)> handler) { FOnCommitted = std::move(handler); }
    // Called once, after a commit of the group's own transaction failed or SQLite ended that
    // transaction itself (its rows are lost), with the database's reason.
    void setOnCommitFailed(std::function<void(const QString &reason)> handler) { FOnCommitFailed = std::move(handler); }

private:
    // Ends the group's own transaction through commitTransaction and reports the outcome.
    void commitWith(const std::function<void()> &commitTransaction);
    // Raises once the group has failed.
    void requireStanding() const;
    // When SQLite ended the group's transaction itself, the group fails with reason (empty:
    // the connection's last error).
    void checkTransactionStands(const QString &reason = {});
    // Ends the group's own transaction state without a commit (the connection has none left).
    void dropOwnTransaction();
    // The group's rows are lost: logs, remembers and reports it.
    void fail(int rows, const QString &reason);

    TSqliteConnection &FConnection;
    const int FMaxRows;
    const int FMaxAgeMs;
    bool FOwnsTransaction = false;
    int FRows = 0;
    QString FFailure;
    QElapsedTimer FAge;
    QTimer FIdleCommit;
    std::function<void()> FOnCommitting;
    std::function<void(int rows)> FOnCommitted;
    std::function<void(const QString &reason)> FOnCommitFailed;
};
