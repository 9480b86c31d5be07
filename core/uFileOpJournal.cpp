#include "core/uFileOpJournal.h"

#include "core/dm.h"
#include "core/uLogger.h"
#include "platform/files/FileReplace.h"
#include "platform/files/OwnLeftovers.h"

#include <QFileInfo>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QMultiHash>
#include <QRandomGenerator>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSource = QStringLiteral("FileOpJournal");
constexpr quint32 kMagicNamesOnly = 0x51564A31;  // "QVJ1": operations without identities
constexpr quint32 kMagicUnnumbered = 0x51564A32; // "QVJ2": a count, then operations with identities
constexpr quint32 kMagic = 0x51564A33;           // "QVJ3": the group's number, then as "QVJ2"
// The catalogue's record of the last group whose rows were stored: one row, made when first needed.
const QString kAppliedTable = QStringLiteral("file_op_journal_applied");

std::function<void()> &beforeRemoveHook()
{
    static std::function<void()> hook;
    return hook;
}

qint64 NewGroupId()
{
    // Positive and never 0 (0: a journal without a number).
    return qint64(QRandomGenerator::system()->generate64() >> 1) | 1;
}

// The number of the group whose rows the catalogue holds as applied, 0 when none.
qint64 AppliedGroup(TdmSqlite &db)
{
    TSqliteQuery exists(db.Connection(),
                        QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = :name"));
    exists.setParam(QStringLiteral(":name"), kAppliedTable);
    if (!exists.next() || exists.asInteger(0) == 0)
        return 0;
    exists.close();
    TSqliteQuery applied(db.Connection(), QStringLiteral("select max(group_id) from ") + kAppliedTable);
    return applied.next() ? applied.asInteger(0) : 0;
}

void MarkGroupApplied(TdmSqlite &db, qint64 groupId)
{
    if (groupId == 0)
        return;
    db.Connection().execute(QStringLiteral("create table if not exists ") + kAppliedTable
                            + QStringLiteral(" (group_id integer not null)"));
    db.Connection().execute(QStringLiteral("delete from ") + kAppliedTable);
    TSqliteQuery insert(db.Connection(),
                        QStringLiteral("insert into ") + kAppliedTable + QStringLiteral(" (group_id) values (:id)"));
    insert.setParam(QStringLiteral(":id"), groupId);
    insert.execute();
}

// lstat: a dangling link still names something on disk, and a link is the file renamed.
TFileIdentity IdentityAt(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

bool PathExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Each operation's file: the one its source names on the disk now, or, for a name an earlier
// operation of the plan gives, the file that operation renames.
QList<TPlannedFileOp> WithIdentities(QList<TPlannedFileOp> ops)
{
    QHash<QString, TFileIdentity> named;
    for (TPlannedFileOp &op : ops) {
        auto at = named.find(op.from);
        if (at == named.end())
            at = named.insert(op.from, IdentityAt(op.from));
        op.file = *at;
        if (op.kind == TPlannedFileOp::RowFollows)
            named.insert(op.to, op.file);
    }
    return ops;
}

QByteArray Encoded(qint64 groupId, const QList<TPlannedFileOp> &ops)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kMagic << groupId << quint32(ops.size());
    for (const TPlannedFileOp &op : ops)
        out << quint8(op.kind) << op.from << op.to << op.file.device << op.file.inode;
    return bytes;
}

// Which file a name holds, seen from an operation: the operation's own file, a file that
// another operation of the group puts under that name, another file, or none.
enum class THolder { Own, Group, Other, None };

// The files the group's renames and copies put under each name.
using TPutThere = QMultiHash<QString, TFileIdentity>;

TPutThere FilesPutThere(const QList<TPlannedFileOp> &ops)
{
    TPutThere put;
    for (const TPlannedFileOp &op : ops)
        if (op.kind != TPlannedFileOp::RowLeaves && op.file.known())
            put.insert(op.to, op.file);
    return put;
}

THolder HolderOf(const QString &name, const TFileIdentity &own, const TPutThere &putThere)
{
    const TFileIdentity found = IdentityAt(name);
    if (!found.known())
        return THolder::None;
    if (found == own)
        return THolder::Own;
    return putThere.contains(name, found) ? THolder::Group : THolder::Other;
}

// Whether the operation happened, asked of its file's identity where that file is found, and
// of the names where it is not: another program may have saved the file under a new inode.
bool DoneByIdentity(const TPlannedFileOp &op, const TPutThere &putThere)
{
    const THolder source = HolderOf(op.from, op.file, putThere);
    const bool sourceLeft = source == THolder::None || source == THolder::Group;
    if (op.kind != TPlannedFileOp::RowFollows)
        return sourceLeft;
    const THolder target = HolderOf(op.to, op.file, putThere);
    if (target == THolder::Own)
        return true;
    return sourceLeft && target == THolder::Other;
}

// The same for a journal without identities: by names alone.
bool DoneByNames(const TPlannedFileOp &op)
{
    if (PathExists(op.from))
        return false;
    return op.kind == TPlannedFileOp::RowLeaves || PathExists(op.to);
}

// The group replayed in its order: an operation on a name that an earlier rename of the group
// gives counts only when that rename happened, so that a row follows each file through a chain
// of renames and no row is dropped for a file that never got the name.
QList<bool> DoneOperations(const QList<TPlannedFileOp> &ops)
{
    const TPutThere putThere = FilesPutThere(ops);
    QList<bool> done(ops.size(), false);
    QHash<QString, qsizetype> givenBy; // a name to the rename of the group that gives it
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const TPlannedFileOp &op = ops[i];
        if (!op.file.known()) {
            done[i] = DoneByNames(op);
            continue;
        }
        const auto giver = givenBy.constFind(op.from);
        done[i] = (giver == givenBy.cend() || done[*giver]) && DoneByIdentity(op, putThere);
        if (op.kind == TPlannedFileOp::RowFollows)
            givenBy.insert(op.to, i);
    }
    return done;
}

// Removes a hidden copy that a killed process left on its way: only a file that is provably
// that copy, a regular file of this user with no other name, under a temporary name this
// program gives, and the noted file where the journal knows its identity.
bool RemoveLeftoverCopy(const TPlannedFileOp &op)
{
    const QByteArray path = QFile::encodeName(op.from);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
        return false;
    if (op.file.known() && TFileIdentity{quint64(st.st_dev), quint64(st.st_ino)} != op.file)
        return false;
    if (!IsOwnTemporaryName(FolderOfPath(op.from), op.from.mid(op.from.lastIndexOf(u'/') + 1)))
        return false;
    return ::unlink(path.constData()) == 0;
}

void RemoveLeftoverCopies(const QList<TPlannedFileOp> &ops)
{
    for (const TPlannedFileOp &op : ops)
        if (op.kind == TPlannedFileOp::TemporaryCopy && RemoveLeftoverCopy(op))
            TLogger::writelogfile(kSource, TLogLevel::INFO,
                                  QStringLiteral("Removed the hidden copy an interrupted command left: ") + op.from);
}

} // namespace

struct TFileOpJournal::TStored {
    qint64 groupId = 0; // 0: a journal of an older form, without a number
    QList<TPlannedFileOp> ops;
};

TFileOpJournal::TFileOpJournal(const QString &databasePath) : FPath(databasePath + QStringLiteral(".pending"))
{
}

int TFileOpJournal::replayLeftOver(TdmSqlite &db)
{
    if (FOwnPlan)
        return 0;
    try {
        return Recover(db);
    } catch (const std::exception &e) {
        throw EJournalNotStored(QStringLiteral("The catalogue cannot yet store the rows of an interrupted command: ")
                                + QString::fromUtf8(e.what()));
    }
}

void TFileOpJournal::plan(const QList<TPlannedFileOp> &ops)
{
    if (!FOwnPlan && QFile::exists(FPath))
        throw EJournalNotStored(
            QStringLiteral("The journal %1 of an interrupted command is still to be replayed").arg(FPath));
    const QList<TPlannedFileOp> identified = WithIdentities(ops);
    const qint64 groupId = NewGroupId();
    const QByteArray bytes = Encoded(groupId, identified);
    // Written completely under no name, flushed, then put in place of the last journal in one
    // step: the journal on disk is the old one or the complete new one.
    try {
        TNewFileBeside file(FPath);
        file.Stream().WriteBytes(bytes);
        file.Stream().FlushToDisk();
        // On the disk before any file of the group is touched, also inside the batch's flush group.
        if (const int err = file.Publish(true, TFolderFlush::Now))
            throw EJournalNotStored(QStringLiteral("Cannot write ") + FPath + QStringLiteral(": ")
                                    + QString::fromLocal8Bit(std::strerror(err)));
    } catch (const EStreamError &e) {
        throw EJournalNotStored(QStringLiteral("Cannot write ") + FPath + QStringLiteral(": ")
                                + QString::fromUtf8(e.what()));
    }
    FOwnPlan = true;
    FGroupId = groupId;
    checkStored(bytes.size(), identified.size());
}

void TFileOpJournal::checkStored(qint64 bytes, qsizetype operations) const
{
    const qint64 size = QFileInfo(FPath).size();
    const qsizetype read = this->read().size();
    if (size != bytes || read != operations)
        throw EJournalNotStored(QStringLiteral("The journal %1 reads back as %2 of %3 bytes and %4 of %5 operations")
                                    .arg(FPath)
                                    .arg(size)
                                    .arg(bytes)
                                    .arg(read)
                                    .arg(operations));
}

void TFileOpJournal::markApplied(TdmSqlite &db) const
{
    if (FOwnPlan)
        MarkGroupApplied(db, FGroupId);
}

void TFileOpJournal::clear()
{
    // A journal left behind is harmless: every operation in it is checked against the disk.
    // This object's own plan may be written over by its next one.
    if (QFile::remove(FPath))
        FOwnPlan = false;
}

QList<TPlannedFileOp> TFileOpJournal::read() const
{
    return readStored().ops;
}

TFileOpJournal::TStored TFileOpJournal::readStored() const
{
    TStored stored;
    QList<TPlannedFileOp> &ops = stored.ops;
    QFile file(FPath);
    if (!file.open(QIODevice::ReadOnly))
        return stored;
    QDataStream in(&file);
    quint32 magic = 0;
    in >> magic;
    if (magic != kMagic && magic != kMagicUnnumbered && magic != kMagicNamesOnly)
        return stored;
    if (magic == kMagic)
        in >> stored.groupId;
    const bool identities = magic != kMagicNamesOnly;
    quint32 count = 0;
    if (identities)
        in >> count;
    if (in.status() != QDataStream::Ok)
        return {};
    while (!in.atEnd() && (!identities || quint32(ops.size()) < count)) {
        quint8 kind = 0;
        TPlannedFileOp op;
        in >> kind >> op.from >> op.to;
        if (identities)
            in >> op.file.device >> op.file.inode;
        if (in.status() != QDataStream::Ok || kind < TPlannedFileOp::RowFollows || kind > TPlannedFileOp::TemporaryCopy)
            break;
        op.kind = TPlannedFileOp::TKind(kind);
        ops.append(op);
    }
    return stored;
}

int TFileOpJournal::Recover(TdmSqlite &db)
{
    TFileOpJournal journal(db.DatabasePath());
    if (!QFile::exists(journal.path()))
        return 0;
    const TStored stored = journal.readStored();
    const QList<TPlannedFileOp> &ops = stored.ops;
    RemoveLeftoverCopies(ops);
    int changed = 0;
    db.StartTransaction();
    try {
        // Read inside the transaction that marks it, so that no other writer comes between.
        const bool applied = stored.groupId != 0 && AppliedGroup(db) == stored.groupId;
        const QList<bool> done = applied ? QList<bool>(ops.size(), false) : DoneOperations(ops);
        for (qsizetype i = 0; i < ops.size(); ++i) {
            if (!done[i])
                continue;
            if (ops[i].kind == TPlannedFileOp::RowFollows)
                changed += db.renameRow(ops[i].from, ops[i].to) ? 1 : 0;
            else if (ops[i].kind == TPlannedFileOp::RowLeaves)
                changed += db.deleteRow(ops[i].from) ? 1 : 0;
        }
        if (!applied)
            MarkGroupApplied(db, stored.groupId);
    } catch (...) {
        db.Rollback();
        throw;
    }
    db.Commit();
    if (beforeRemoveHook())
        beforeRemoveHook()();
    journal.clear();
    if (changed > 0)
        TLogger::writelogfile(kSource, TLogLevel::INFO,
                              QStringLiteral("%1 catalogue row(s) brought in line with files renamed, moved or "
                                             "deleted by an interrupted command")
                                  .arg(changed));
    return changed;
}

void TFileOpJournal::SetBeforeRemoveHook(std::function<void()> hook)
{
    beforeRemoveHook() = std::move(hook);
}

void TFileOpJournal::RecoverAfterBatch(TdmSqlite &db)
{
    try {
        Recover(db);
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Rows of an interrupted batch"), e);
    }
}
