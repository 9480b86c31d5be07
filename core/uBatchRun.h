#pragma once
// One long command over many files on the UI thread, run in slices: after at most SliceMs of
// work the event loop runs, so the window repaints, the footer shows how far the command got
// and the cancel button (or Esc) can be pressed. Cancel stops the command before its next
// file; what was done stays done. The command's database writes are grouped: one transaction
// per slice, and never more than GroupFiles files per transaction, since every commit waits
// for the disk. For the same reason the folders that the slice's renames, moves and copies
// touched are flushed once each at the end of the slice, before its rows are committed. The
// transaction is always committed before the event loop runs, so no other handler's writes
// land inside it.

#include "platform/files/FileReplace.h"

#include <QElapsedTimer>

#include <functional>

class TSqliteConnection;

class TBatchRun {
public:
    static constexpr qint64 SliceMs = 50;
    static constexpr int GroupFiles = 500;

    struct TOutcome {
        int total = 0;
        int done = 0;     // files the command went through
        int failed = 0;   // of those, the ones whose step reported a failure
        bool cancelled = false;
    };

    // What the window (or a test) gives the run. Every member may be empty.
    struct THooks {
        // After each slice, with the files done and the total.
        std::function<void(int done, int total)> progress;
        // Whether the user asked to stop.
        std::function<bool()> cancelled;
        // A group of database writes opens at file index first and may cover files up to,
        // not including, last: called before any of them is touched (a journal of the
        // planned file operations is written here).
        std::function<void(int first, int last)> groupOpening;
        // The group's transaction is committed.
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

    // For a step about to write rows: opens a group when none is open.
    void writesRows();
    // For a loop of its own (a function that takes a progress callback): before the file
    // numbered index, ends the slice when its time is up. Returns false once cancelled.
    bool pace(int index);
    // Ends the open group now (a command about to reload the catalogue).
    void commitGroup();

    int total() const { return FTotal; }

    // Test hook: runs before each step of every batch with the step's index (a test presses
    // cancel at a chosen file); empty to remove it.
    static void SetBeforeStepHook(std::function<void(int index)> hook);

private:
    void endSlice(int index);

    int FTotal;
    THooks FHooks;
    TSqliteConnection *FConnection;
    TFolderSyncGroup FFolderSync;
    QElapsedTimer FSlice;
    int FIndex = 0;
    int FGroupFirst = -1;
    bool FCancelled = false;
};
