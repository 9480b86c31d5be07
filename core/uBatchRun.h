#pragma once
// One long command over many files on the UI thread, run in slices: after at most SliceMs of
// work the event loop runs, so the window repaints, the footer shows how far the command got
// and the cancel button (or Esc) can be pressed. Cancel stops the command before its next
// file; what was done stays done. The command's database writes are grouped by a TWriteGroup
// (one transaction per GroupFiles files or its age limit, whichever comes first), since every
// commit waits for the disk; a group stays open while the event loop runs between slices. For
// the same reason the renames, moves, copies and trash entries of a slice are flushed to the
// disk once at its end, on a worker (TBackgroundFlush), and the group's rows are committed only
// once those flushes are done, so no row names a file that is not safely on the disk yet; the
// event loop runs while the batch waits for them.

#include "core/uBackgroundFlush.h"
#include "core/uWriteGroup.h"
#include "platform/files/FileReplace.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <vector>

class TSqliteConnection;

class TBatchRun {
public:
    // The window goes a slice and one step without its events: short enough to stay well under
    // a tenth of a second on a slow machine, long enough that repainting costs little.
    static constexpr qint64 SliceMs = 30;
    static constexpr int GroupFiles = TWriteGroup::DefaultMaxRows;
    // The worker of runWithFileWork hands its files over after this long, or this many.
    static constexpr qint64 WorkerSliceMs = 200;
    static constexpr int WorkerSliceFiles = 250;

    struct TOutcome {
        int total = 0;
        int done = 0;   // files the command went through
        int failed = 0; // of those, the ones whose step reported a failure
        bool cancelled = false;
        // Set when a group of rows could not be committed (disk full, database locked): the
        // batch stopped there, and the rows of the files from lostFrom on are not stored.
        QString storeError;
        int lostFrom = 0;
        // Set when the journal of a group's file operations could not be stored (full disk):
        // the batch stopped before file lostFrom, which it did not touch, nor any after it.
        QString planError;
        // Files the batch renamed, moved or wrote whose flush to the disk failed afterwards
        // (a disk that reports an error, one pulled out): they and their rows stay as they
        // are now, but the disk did not confirm them. The batch goes on.
        QList<TUnconfirmedName> unconfirmed;
    };
    // What the user is told of a batch stopped by a failure (storeError or planError); empty
    // for one that was not.
    static QString StopText(const TOutcome &outcome);

    // What the window (or a test) gives the run. Every member may be empty.
    struct THooks {
        // After each slice, with the files done and the total.
        std::function<void(int done, int total)> progress;
        // Whether the user asked to stop.
        std::function<bool()> cancelled;
        // A group of database writes opens at file index first and may cover files up to,
        // not including, last: called before any of them is touched (a journal of the
        // planned file operations is written here). When it raises, the batch stops before
        // the file that opened the group, and the outcome's planError says why.
        std::function<void(int first, int last)> groupOpening;
        // Inside the group's transaction, right before its commit, once its files are on the
        // disk: what must be stored together with the group's rows (the journal's mark that
        // the group was applied). When it raises, the group is rolled back and the batch stops.
        std::function<void()> groupCommitting;
        // The group's transaction is committed. When a commit fails the batch stops and this
        // is not called: the journal written at groupOpening is to be checked against the disk,
        // and the outcome says why and from which file on the rows are not stored.
        std::function<void()> groupCommitted;
    };

    // connection: where writes are grouped; none for a command that writes no rows.
    TBatchRun(int total, THooks hooks, TSqliteConnection *connection = nullptr);
    // Commits an open group; its errors are logged.
    ~TBatchRun();
    TBatchRun(const TBatchRun &) = delete;
    TBatchRun &operator=(const TBatchRun &) = delete;

    // Runs step(index) for every file in order until the user cancels; step returns false for
    // a failure. An exception of a step counts as its failure and is logged.
    TOutcome run(const std::function<bool(int index)> &step);

    // A command whose work on the files needs nothing of the records (a tag rewrite by file
    // name): onFile runs on a worker for the files of a slice while the event loop turns, so
    // that the UI thread never waits for a file's flush to the disk; prepare runs before, on
    // this thread, for the files the worker may reach (what it needs of their records), and
    // rowStep after it for each file it did, with whether onFile succeeded. Cancel stops the
    // worker before its next file; the files it did still get their rows. The folders and new
    // files that onFile leaves to be flushed (TFolderSyncGroup) go with the batch's flush.
    struct TFileWork {
        std::function<void(int first, int last)> prepare;
        std::function<bool(int index)> onFile;
        std::function<bool(int index, bool fileDone)> rowStep;
    };
    TOutcome runWithFileWork(const TFileWork &work);

    // For a step about to write rows, or to write files that must reach the disk with the
    // group: opens a group when none is open. The step's rows count once the step is done.
    void writesRows();
    // For a loop of its own (a function that takes a progress callback): before the file
    // numbered index, ends the slice when its time is up. Returns false once cancelled.
    bool pace(int index);
    // Ends the open group now (a command about to reload the catalogue), once the files of
    // its steps are on the disk.
    void commitGroup();

    int total() const { return FTotal; }
    // Why a group's rows could not be stored; empty while every commit succeeded.
    const QString &storeError() const { return FStoreError; }

    // Test hook: runs before each step of every batch with the step's index (a test presses
    // cancel at a chosen file); empty to remove it.
    static void SetBeforeStepHook(std::function<void(int index)> hook);

private:
    // pace without the question whether the user cancelled.
    void keepPace(int index);
    void runStep(int index, const std::function<bool(int index)> &step, TOutcome &outcome);
    TOutcome finish(TOutcome &outcome);
    // Runs onFile for files from first on, up to last, on a worker; returns the end of those it did.
    int runFileWorkOnWorker(const std::function<bool(int index)> &onFile, int first, int last,
                            std::vector<char> &fileDone);
    void endSlice(int index);
    void groupCommitted();
    // The batch stops before its next file: the group's rows from file from on cannot be stored.
    void stopStoring(QString &error, const QString &reason, int from);
    // The files whose flush failed since the last call, each logged.
    QList<TUnconfirmedName> takeUnconfirmed();

    int FTotal;
    THooks FHooks;
    TFolderSyncGroup FFolderSync;
    TBackgroundFlush FFlusher;            // before FWrites, whose last commit waits for it
    std::unique_ptr<TWriteGroup> FWrites; // none without a connection
    QElapsedTimer FSlice;
    int FIndex = 0;
    int FGroupFirst = -1;     // the first file of the open group, -1 when none is open
    bool FStepWrites = false; // the running step opened or joined the group
    bool FCancelled = false;
    QString FStoreError;
    QString FPlanError;
    int FLostFrom = 0; // the first file of the group whose commit failed
};
