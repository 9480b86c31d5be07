#include "ui/uFooterBatch.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "core/uRunWhileEventsRun.h"
#include "ui/uMainWindow.h"
#include "ui/uNameList.h"
#include "ui/uProgressFooter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

namespace {

// The footer appears once a batch has run this long and is not a quarter done.
constexpr double kProgressDelaySeconds = 0.3;

TFooterBatch *&activeBatch()
{
    static TFooterBatch *batch = nullptr;
    return batch;
}

bool &closeRequested()
{
    static bool requested = false;
    return requested;
}

} // namespace

TFooterBatch::TFooterBatch(IMainWindow &form, int total, TPlanner planner)
    : FForm(form), FJournal(dmSqlite ? dmSqlite->DatabasePath() : QString()), FStart(TLogger::HighResTimer())
{
    FForm.setCancelled(false);
    FForm.Footer()->startSteps(total);
    TBatchRun::THooks hooks;
    hooks.progress = [this](int done, int all) { showProgress(done, all); };
    hooks.cancelled = [this] { return FForm.Cancelled(); };
    if (planner && dmSqlite) {
        hooks.groupOpening = [this, planner](int first, int last) {
            FReplayedRows += FJournal.replayLeftOver(*dmSqlite);
            // The plan is made of the records here; its flush to the disk waits off this thread.
            const QList<TPlannedFileOp> ops = planner(first, last);
            RunWhileEventsRun([this, &ops] { FJournal.plan(ops); });
        };
        hooks.groupCommitting = [this] { FJournal.markApplied(*dmSqlite); };
        hooks.groupCommitted = [this] { FJournal.clear(); };
    }
    FRun = std::make_unique<TBatchRun>(total, std::move(hooks), dmSqlite ? &dmSqlite->Connection() : nullptr);
    activeBatch() = this;
    qApp->installEventFilter(this);
}

TFooterBatch::~TFooterBatch()
{
    FRun.reset(); // commits the last group while the window still knows a batch runs
    if (dmSqlite)
        TFileOpJournal::RecoverAfterBatch(*dmSqlite);
    // Rows an earlier command left behind were brought in line meanwhile: the window's
    // records of them are out of date.
    if (FReplayedRows > 0)
        FForm.ReloadData(QString());
    qApp->removeEventFilter(this);
    activeBatch() = nullptr;
    FForm.HideProgressPanel();
    if (closeRequested()) {
        closeRequested() = false;
        QTimer::singleShot(0, &FForm.widget(), [window = &FForm.widget()] { window->close(); });
    }
}

void TFooterBatch::ReportOutcome(IMainWindow &form, const TBatchRun::TOutcome &outcome)
{
    if (!outcome.unconfirmed.isEmpty()) {
        QStringList lines;
        lines.reserve(outcome.unconfirmed.size());
        for (const TUnconfirmedName &file : outcome.unconfirmed)
            lines << UnconfirmedNameText(file.path, file.error);
        ShowErrorMessage(FormatNameList(lines));
    }
    const QString stopText = TBatchRun::StopText(outcome);
    if (!stopText.isEmpty()) {
        // Records changed in memory for rows that were not stored must not look done.
        form.ReloadData(QString());
        ShowErrorMessage(stopText);
        return;
    }
    if (outcome.cancelled)
        ShowInfoMessage(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_BATCH_CANCELLED")),
                                   {FormatCount(outcome.done), FormatCount(outcome.total)}));
}

bool TFooterBatch::Running()
{
    return activeBatch() != nullptr;
}

void TFooterBatch::CloseWhenStopped()
{
    if (TFooterBatch *batch = activeBatch()) {
        closeRequested() = true;
        batch->FForm.setCancelled(true);
    }
}

bool TFooterBatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        FForm.setCancelled(true);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TFooterBatch::showProgress(int done, int total)
{
    if (!FShown && TLogger::HighResTimer() - FStart > kProgressDelaySeconds && done < total / 4.0) {
        FShown = true;
        FForm.Footer()->showProgress(true);
        FForm.Footer()->show();
    }
    FForm.Footer()->setStepsDone(done, total);
}
