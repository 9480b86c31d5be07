#include "core/uFileOpJournal.h"

#include "core/dm.h"
#include "core/uLogger.h"
#include "platform/base/uExceptions.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

const QString kSource = QStringLiteral("FileOpJournal");
constexpr quint32 kMagic = 0x51564A31; // "QVJ1"

// lstat: a dangling link still names something on disk.
bool PathExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

TFileOpJournal::TFileOpJournal(const QString &databasePath) : FPath(databasePath + QStringLiteral(".pending"))
{
}

void TFileOpJournal::plan(const QList<TPlannedFileOp> &ops)
{
    // QSaveFile flushes before it renames into place: the journal on disk is either the old
    // one or the complete new one.
    QSaveFile file(FPath);
    if (!file.open(QIODevice::WriteOnly))
        throw EQvError(QStringLiteral("Cannot write ") + FPath + QStringLiteral(": ") + file.errorString());
    QDataStream out(&file);
    out << kMagic;
    for (const TPlannedFileOp &op : ops)
        out << quint8(op.kind) << op.from << op.to;
    if (out.status() != QDataStream::Ok || !file.commit())
        throw EQvError(QStringLiteral("Cannot write ") + FPath + QStringLiteral(": ") + file.errorString());
}

void TFileOpJournal::clear()
{
    // A journal left behind is harmless: every operation in it is checked against the disk.
    QFile::remove(FPath);
}

QList<TPlannedFileOp> TFileOpJournal::read() const
{
    QList<TPlannedFileOp> ops;
    QFile file(FPath);
    if (!file.open(QIODevice::ReadOnly))
        return ops;
    QDataStream in(&file);
    quint32 magic = 0;
    in >> magic;
    if (magic != kMagic)
        return ops;
    while (!in.atEnd()) {
        quint8 kind = 0;
        TPlannedFileOp op;
        in >> kind >> op.from >> op.to;
        if (in.status() != QDataStream::Ok || (kind != TPlannedFileOp::RowFollows && kind != TPlannedFileOp::RowLeaves))
            break;
        op.kind = TPlannedFileOp::TKind(kind);
        ops.append(op);
    }
    return ops;
}

int TFileOpJournal::Recover(TdmSqlite &db)
{
    TFileOpJournal journal(db.DatabasePath());
    if (!QFile::exists(journal.path()))
        return 0;
    const QList<TPlannedFileOp> ops = journal.read();
    int changed = 0;
    db.StartTransaction();
    try {
        for (const TPlannedFileOp &op : ops) {
            if (PathExists(op.from))
                continue;
            if (op.kind == TPlannedFileOp::RowFollows && PathExists(op.to))
                changed += db.renameRow(op.from, op.to) ? 1 : 0;
            else if (op.kind == TPlannedFileOp::RowLeaves)
                changed += db.deleteRow(op.from) ? 1 : 0;
        }
    } catch (...) {
        db.Rollback();
        throw;
    }
    db.Commit();
    journal.clear();
    if (changed > 0)
        TLogger::writelogfile(kSource, TLogLevel::INFO,
                              QStringLiteral("%1 catalogue row(s) brought in line with files renamed, moved or "
                                             "deleted by an interrupted command")
                                  .arg(changed));
    return changed;
}

void TFileOpJournal::RecoverAfterBatch(TdmSqlite &db)
{
    try {
        Recover(db);
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Rows of an interrupted batch"), e);
    }
}
