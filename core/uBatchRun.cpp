#include "core/uBatchRun.h"

#include "core/uLogger.h"
#include "core/uSqlite.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace {

const QString kSource = QStringLiteral("BatchRun");

std::function<void(int)> &beforeStepHook()
{
    static std::function<void(int)> hook;
    return hook;
}

} // namespace

TBatchRun::TBatchRun(int total, THooks hooks, TSqliteConnection *connection)
    : FTotal(std::max(total, 0)), FHooks(std::move(hooks)), FConnection(connection)
{
    FSlice.start();
    if (FHooks.progress)
        FHooks.progress(0, FTotal);
}

TBatchRun::~TBatchRun()
{
    try {
        commitGroup();
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Failed to store the last group of changes"), e);
    }
}

TBatchRun::TOutcome TBatchRun::run(const std::function<bool(int index)> &step)
{
    TOutcome outcome;
    outcome.total = FTotal;
    for (int i = 0; i < FTotal; ++i) {
        if (beforeStepHook())
            beforeStepHook()(i);
        if (!pace(i)) {
            outcome.cancelled = true;
            break;
        }
        bool ok = false;
        try {
            ok = step(i);
        } catch (const std::exception &e) {
            TLogger::LogException(kSource, QStringLiteral("A step of a batch failed"), e);
        }
        ++outcome.done;
        if (!ok)
            ++outcome.failed;
    }
    commitGroup();
    if (FHooks.progress)
        FHooks.progress(outcome.done, FTotal);
    return outcome;
}

void TBatchRun::SetBeforeStepHook(std::function<void(int index)> hook)
{
    beforeStepHook() = std::move(hook);
}

void TBatchRun::writesRows()
{
    if (FConnection == nullptr || FGroupFirst >= 0)
        return;
    if (FHooks.groupOpening)
        FHooks.groupOpening(FIndex, std::min(FTotal, FIndex + GroupFiles));
    FConnection->startTransaction();
    FGroupFirst = FIndex;
}

bool TBatchRun::pace(int index)
{
    FIndex = index;
    if (FGroupFirst >= 0 && index - FGroupFirst >= GroupFiles)
        commitGroup();
    if (FSlice.elapsed() >= SliceMs)
        endSlice(index);
    if (!FCancelled && FHooks.cancelled && FHooks.cancelled())
        FCancelled = true;
    return !FCancelled;
}

void TBatchRun::commitGroup()
{
    FFolderSync.flush();
    if (FGroupFirst < 0)
        return;
    FGroupFirst = -1;
    FConnection->commit();
    if (FHooks.groupCommitted)
        FHooks.groupCommitted();
}

void TBatchRun::endSlice(int index)
{
    commitGroup();
    if (FHooks.progress)
        FHooks.progress(index, FTotal);
    QCoreApplication::processEvents();
    FSlice.restart();
}
