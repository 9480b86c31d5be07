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
    if (FConnection.inTransaction())
        return; // someone else's transaction: its owner commits these rows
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
    if (!FOwnsTransaction)
        return;
    ++FRows;
    if (FRows >= FMaxRows || FAge.elapsed() >= FMaxAgeMs)
        commit();
}

void TWriteGroup::commit()
{
    if (!FOwnsTransaction)
        return;
    FOwnsTransaction = false;
    FIdleCommit.stop();
    FConnection.setGroupCommit({});
    const int rows = FRows;
    FRows = 0;
    try {
        FConnection.commit();
    } catch (const std::exception &e) {
        // The connection has rolled back: these rows are lost, the run goes on with the next group.
        TLogger::LogException(kSource, QStringLiteral("Commit of %1 row(s)").arg(rows), e);
        return;
    }
    if (FOnCommitted)
        FOnCommitted(rows);
}
