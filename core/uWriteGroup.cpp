#include "core/uWriteGroup.h"

#include "core/uLogger.h"
#include "core/uSqlite.h"

namespace {

const QString kSource = QStringLiteral("TWriteGroup");

} // namespace

TWriteGroup::TWriteGroup(TSqliteConnection &connection, int maxRows, int maxAgeMs)
    : FConnection(connection), FMaxRows(std::max(1, maxRows)), FMaxAgeMs(std::max(0, maxAgeMs))
{
    FIdleCommit.setSingleShot(true);
    FIdleCommit.setInterval(FMaxAgeMs);
    QObject::connect(&FIdleCommit, &QTimer::timeout, [this] { commit(); });
}

TWriteGroup::~TWriteGroup()
{
    commit();
}

void TWriteGroup::open()
{
    if (FOwnsTransaction)
        return;
    // Another group's rows are committed now, so that each group commits only its own.
    FConnection.commitWriteGroup();
    if (FConnection.inTransaction())
        return; // an explicit transaction: its owner commits these rows
    FConnection.startTransaction();
    FConnection.setGroupCommit([this] { commit(); });
    FOwnsTransaction = true;
    FRows = 0;
    FAge.start();
    FIdleCommit.start();
}

void TWriteGroup::write(const std::function<void()> &rowWrites)
{
    open();
    rowWrites();
    rowWritten();
}

void TWriteGroup::rowWritten()
{
    if (!FOwnsTransaction)
        return;
    ++FRows;
    if (FRows >= FMaxRows || FAge.elapsed() >= FMaxAgeMs)
        commit();
}

void TWriteGroup::commit()
{
    commitWith([this] { FConnection.commit(); });
}

void TWriteGroup::commitWhileEventsRun()
{
    commitWith([this] { FConnection.commitWhileEventsRun(); });
}

void TWriteGroup::commitWith(const std::function<void()> &commitTransaction)
{
    if (!FOwnsTransaction)
        return;
    if (FOnCommitting)
        FOnCommitting();
    FOwnsTransaction = false;
    FIdleCommit.stop();
    FConnection.setGroupCommit({});
    const int rows = FRows;
    FRows = 0;
    try {
        commitTransaction();
    } catch (const std::exception &e) {
        // The connection has rolled back: these rows are lost, the run goes on with the next group.
        TLogger::LogException(kSource, QStringLiteral("Commit of %1 row(s)").arg(rows), e);
        if (FOnCommitFailed)
            FOnCommitFailed(QString::fromUtf8(e.what()));
        return;
    }
    if (FOnCommitted)
        FOnCommitted(rows);
}
