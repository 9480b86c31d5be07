#pragma once
// A batch command of the window run through TBatchRun: the footer shows done / total with the
// elapsed and remaining time once the command takes a while, the footer's cancel button and
// Esc stop it before the next file, and no other command of the window starts while it lets
// the event loop run. Closing the window meanwhile cancels the batch and closes the window
// when it has stopped.

#include "core/uBatchRun.h"
#include "core/uFileOpJournal.h"

#include <QObject>

#include <functional>
#include <memory>

class IMainWindow;

class TFooterBatch : public QObject {
public:
    // The file operations that the files first..last-1 are about to undergo, for the journal.
    using TPlanner = std::function<QList<TPlannedFileOp>(int first, int last)>;

    // A batch over total files whose rows are written to the catalogue in groups; with a
    // planner, every group's file operations are journalled before they start, after the
    // journal an earlier command left (its rows not stored) has been replayed.
    TFooterBatch(IMainWindow &form, int total, TPlanner planner = {});
    // Hides the footer.
    ~TFooterBatch() override;

    TBatchRun &run() { return *FRun; }

    // A cancelled batch says how far it got; what it did stays done. A batch whose rows could
    // not be stored says so and why, and the window shows again what the catalogue holds. The
    // files whose flush to the disk failed are named first.
    static void ReportOutcome(IMainWindow &form, const TBatchRun::TOutcome &outcome);

    // Whether a batch runs at the moment (the window's commands wait for its end).
    static bool Running();
    // The window wants to close: the running batch stops and the window closes after it.
    static void CloseWhenStopped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showProgress(int done, int total);

    IMainWindow &FForm;
    TFileOpJournal FJournal;
    std::unique_ptr<TBatchRun> FRun;
    double FStart;
    bool FShown = false;
    int FReplayedRows = 0; // rows of an earlier command's journal, replayed before this one planned
};
