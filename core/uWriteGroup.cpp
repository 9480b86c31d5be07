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
    requireStanding();
    if (FOwnsTransaction) {
        checkTransactionStands();
        requireStanding();
        return;
    }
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
    try {
        rowWrites();
    } catch (const std::exception &e) {
        checkTransactionStands(QString::fromUtf8(e.what()));
        throw;
    }
    rowWritten();
}

void TWriteGroup::rowWritten()
{
    if (!FOwnsTransaction)
        return;
    // A row write may have failed and been logged by its writer: the group learns of a lost
    // transaction here, before it counts a row that is gone.
    checkTransactionStands();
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
    const int rows = FRows;
    try {
        if (FOnCommitting)
            FOnCommitting();
    } catch (const std::exception &e) {
        dropOwnTransaction();
        try {
            FConnection.rollback();
        } catch (const std::exception &rollbackError) {
            TLogger::LogException(kSource, QStringLiteral("Rollback failed"), rollbackError);
        }
        fail(rows, QString::fromUtf8(e.what()));
        return;
    }
    dropOwnTransaction();
    try {
        commitTransaction();
    } catch (const std::exception &e) {
        // The connection has rolled back: these rows are lost.
        fail(rows, QString::fromUtf8(e.what()));
        return;
    }
    if (FOnCommitted)
        FOnCommitted(rows);
}

void TWriteGroup::requireStanding() const
{
    if (!FFailure.isEmpty())
        throw EDatabaseError(FFailure);
}

void TWriteGroup::checkTransactionStands(const QString &reason)
{
    if (!FOwnsTransaction || !FConnection.transactionDropped())
        return;
    const QString why = reason.isEmpty() ? FConnection.lastErrorMessage() : reason;
    const int rows = FRows;
    dropOwnTransaction();
    FConnection.rollback(); // only releases the connection: SQLite has rolled back already
    fail(rows, why);
}

void TWriteGroup::dropOwnTransaction()
{
    FOwnsTransaction = false;
    FIdleCommit.stop();
    FConnection.setGroupCommit({});
    FRows = 0;
}

void TWriteGroup::fail(int rows, const QString &reason)
{
    TLogger::writelogfile(kSource, TLogLevel::ERROR,
                          QStringLiteral("%1 row(s) were not stored: %2").arg(rows).arg(reason));
    if (!FFailure.isEmpty())
        return;
    FFailure = reason.isEmpty() ? QStringLiteral("The catalogue ended the transaction") : reason;
    if (FOnCommitFailed)
        FOnCommitFailed(FFailure);
}
