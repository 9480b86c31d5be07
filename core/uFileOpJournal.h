#pragma once
// The journal that keeps a batch's file operations and the catalogue's rows in step across a
// killed process. Before a group of renames, moves or deletes touches any file, the group's
// planned operations are written beside the database and flushed; the rows change in one
// transaction after the files; the journal is emptied once that transaction is committed.
// The next start (Recover) looks at the disk for every planned operation that is still in
// the journal: a file gone from its old name whose row still names it gets the new name
// (rename) or loses its row (move, delete). A planned operation that never happened leaves
// the file at its old name, so its row stays as it is.

#include <QList>
#include <QString>

class TdmSqlite;

struct TPlannedFileOp {
    enum TKind : quint8 {
        RowFollows = 1, // the file gets a new name and keeps its row
        RowLeaves = 2,  // the file leaves the catalogue (moved out, deleted)
    };
    TKind kind = RowFollows;
    QString from;
    QString to; // empty for RowLeaves
};

class TFileOpJournal {
public:
    // The journal of the database at databasePath: a file beside it.
    explicit TFileOpJournal(const QString &databasePath);

    const QString &path() const { return FPath; }

    // Replaces the journal with these operations and flushes it to the disk. Raises EQvError
    // when it cannot be written: then no file may be touched.
    void plan(const QList<TPlannedFileOp> &ops);
    // Empties the journal: the rows of every planned operation are committed.
    void clear();
    // What the journal holds; an unreadable tail (a write cut short) is dropped.
    QList<TPlannedFileOp> read() const;

    // The start's check: brings the rows in line with the disk for every operation left in
    // the journal of db, then removes the journal. Returns the number of rows it changed.
    static int Recover(TdmSqlite &db);
    // The same right after a batch, for a group whose rows could not be committed (only such
    // a group leaves its journal behind), so that the window need not wait for the next start.
    // A failure is logged.
    static void RecoverAfterBatch(TdmSqlite &db);

private:
    QString FPath;
};
