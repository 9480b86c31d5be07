#pragma once
// The journal that keeps a batch's file operations and the catalogue's rows in step across a
// killed process. Before a group of renames, moves or deletes touches any file, the group's
// planned operations are written beside the database, flushed and read back; the rows change
// in one transaction after the files; the journal is emptied once that transaction is
// committed. The next start (Recover) replays what is still in the journal in its order and
// asks the disk, for every operation, whether it happened. The journal holds the identity
// (device and inode) of the file each operation is about, and where that file is found it
// decides: a rename is done when its target holds the file, even where another file of the
// group has since taken the old name (a chain of renames), and not done while its source
// holds it; a move or delete is not done while its source holds the file. Where the file is at
// neither name (another program saved it under a new inode meanwhile), the names decide: a
// rename is done when its source is gone and its target holds a file; a move or delete is not
// done while any file the group did not put there is at its source. A done rename moves the
// row to the new name; a done move or delete removes it; an operation that never happened
// leaves its row as it is. A hidden copy on its way to a name that the journal lists is
// removed when it is still there. Journals written before identities were kept are judged by
// names alone, as they always were. A journal left behind because its rows could not be
// stored (a full disk) is replayed before the next group plans, never written over.
//
// The disk alone cannot tell whether a group's rows were already moved: after a chain of
// renames, the row of the file that now holds a name would be moved once more. So each journal
// bears a number of its own, and the transaction that stores a group's rows (the batch's, or
// the replay's) also stores that number in the catalogue (markApplied); a journal whose number
// the catalogue holds is only removed, however often a kill or a power cut leaves it behind.

#include "platform/base/uExceptions.h"

#include <QList>
#include <QString>

#include <functional>

class TdmSqlite;

// The journal could not be put on the disk (full disk, failed write or flush, or it read back
// other than written), or the one an interrupted command left cannot be replayed yet: no file
// of the group may be touched.
class EJournalNotStored : public EQvError {
public:
    using EQvError::EQvError;
    QString className() const override { return QStringLiteral("EJournalNotStored"); }
};

// A file as the file system knows it, whatever its name; inode 0 when unknown.
struct TFileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool known() const { return inode != 0; }
    bool operator==(const TFileIdentity &) const = default;
};

struct TPlannedFileOp {
    enum TKind : quint8 {
        RowFollows = 1, // the file gets a new name and keeps its row
        RowLeaves = 2,  // the file leaves the catalogue (moved out, deleted)
        // A hidden copy (from: its temporary name) on its way to the name to: no row of its own.
        // Left behind, it is removed; put in place, it is known there as the new file, not as
        // the file whose row leaves.
        TemporaryCopy = 3,
    };
    TPlannedFileOp() = default;
    TPlannedFileOp(TKind operation, QString source, QString target)
        : kind(operation), from(std::move(source)), to(std::move(target))
    {
    }

    TKind kind = RowFollows;
    QString from;
    QString to; // empty for RowLeaves
    // The file the operation is about; plan fills it in.
    TFileIdentity file;
};

class TFileOpJournal {
public:
    // The journal of the database at databasePath: a file beside it.
    explicit TFileOpJournal(const QString &databasePath);

    const QString &path() const { return FPath; }

    // Before a group plans: a journal that an earlier command or run left (its rows could not
    // be stored) is replayed into db, so that no plan takes its place. Returns the number of
    // rows it changed. Raises EJournalNotStored while db cannot take them: then no file of the
    // new group may be touched either.
    int replayLeftOver(TdmSqlite &db);
    // Replaces this object's own plan with these operations, in the order they are to be done,
    // together with the identity of each one's file. Returns only once the journal is on the
    // disk: every write and the flush succeeded and it reads back with the size and the number
    // of operations written. Raises EJournalNotStored otherwise, and when a journal that this
    // object did not write is still to be replayed: then no file may be touched.
    void plan(const QList<TPlannedFileOp> &ops);
    // Inside the transaction that stores the rows of this object's plan, before its commit:
    // records in db that the plan was applied, so that no replay applies it again. Raises on a
    // database error (the transaction must then not be committed).
    void markApplied(TdmSqlite &db) const;
    // Empties the journal: the rows of every planned operation are committed.
    void clear();
    // What the journal holds; an unreadable tail (a write cut short) is dropped.
    QList<TPlannedFileOp> read() const;

    // The start's check: brings the rows in line with the disk for every operation left in
    // the journal of db, removes the hidden copies it names that were left behind, then
    // removes the journal. Returns the number of rows it changed.
    static int Recover(TdmSqlite &db);
    // The same right after a batch, for a group whose rows could not be committed (only such
    // a group leaves its journal behind), so that the window need not wait for the next start.
    // A failure is logged.
    static void RecoverAfterBatch(TdmSqlite &db);

    // Test hook: runs in Recover after the rows are committed, before the journal is removed
    // (a test kills the process there); empty to remove it.
    static void SetBeforeRemoveHook(std::function<void()> hook);

private:
    struct TStored;
    TStored readStored() const;
    // Checks that the journal on the disk is the one just written.
    void checkStored(qint64 bytes, qsizetype operations) const;

    QString FPath;
    // The number of this object's plan; 0 before it planned.
    qint64 FGroupId = 0;
    // The journal on the disk, if any, is this object's own plan.
    bool FOwnPlan = false;
};
