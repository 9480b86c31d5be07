// The journal of a batch's file operations against real files and a real catalogue: a group of
// renames and deletes killed (SIGKILL) before its commit is brought in line by the next start,
// chains of renames included and files another program saved meanwhile; a hidden copy on its
// way is removed; journals of the older form still recover; and a journal that cannot be put
// on the disk stops the batch before any file is touched.

#include "core/uBatchRun.h"
#include "core/uFileOpJournal.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileStream.h"
#include "platform/files/OwnLeftovers.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/SpawnedProgram.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const char *const kChildDb = "QV_JOURNAL_CHILD_DB";
const char *const kChildKillAfter = "QV_JOURNAL_CHILD_KILL_AFTER";
// Where the child dies instead: "unlink" (the batch's rows are committed, its journal not yet
// removed) or "replay" (the start's replay has committed its rows, the journal is still there).
const char *const kChildKillAt = "QV_JOURNAL_CHILD_KILL_AT";
constexpr int kChains = 40;
constexpr int kDeletes = 2;

QString chainBase(const QString &music, int chain)
{
    return music + QStringLiteral("/s%1").arg(chain, 3, 10, QLatin1Char('0'));
}

QString deletedFile(const QString &music, int i)
{
    return music + QStringLiteral("/d%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
}

// The marker command's chains, in grid order: "s [REAL 128]" (now estimated 160) takes the
// name "s [REAL 160]", then "s" (estimated 128) takes "s [REAL 128]". Then a few files are
// deleted.
QList<TPlannedFileOp> batchOps(const QString &music)
{
    QList<TPlannedFileOp> ops;
    for (int i = 0; i < kChains; ++i) {
        const QString base = chainBase(music, i);
        ops.append({TPlannedFileOp::RowFollows, base + QStringLiteral(" [REAL 128].mp3"),
                    base + QStringLiteral(" [REAL 160].mp3")});
        ops.append(
            {TPlannedFileOp::RowFollows, base + QStringLiteral(".mp3"), base + QStringLiteral(" [REAL 128].mp3")});
    }
    for (int i = 0; i < kDeletes; ++i)
        ops.append({TPlannedFileOp::RowLeaves, deletedFile(music, i), {}});
    return ops;
}

// Each file holds the estimate its row has, so that a row can be matched with its file.
void addFile(TdmSqlite &db, const QString &path, int estimate)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(estimate));
    f.close();
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(path);
    fi->setSize(3);
    fi->setBitrate(320);
    fi->setSampleRate(44100);
    fi->setEstimatedBitrate(estimate);
    db.importFile(fi);
}

void makeChainCatalogue(TdmSqlite &db, const QString &music)
{
    QDir().mkpath(music);
    db.StartTransaction();
    for (int i = 0; i < kChains; ++i) {
        addFile(db, chainBase(music, i) + QStringLiteral(" [REAL 128].mp3"), 160);
        addFile(db, chainBase(music, i) + QStringLiteral(".mp3"), 128);
    }
    for (int i = 0; i < kDeletes; ++i)
        addFile(db, deletedFile(music, i), 192);
    db.Commit();
}

QStringList filesIn(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext())
        names << it.next();
    names.sort();
    return names;
}

// The renames and deletes as a batch of the window does them: the group's journal first, then
// file and row one by one. afterOp runs after each operation (a kill, a check).
TBatchRun::TOutcome runInBatch(TdmSqlite &db, const QList<TPlannedFileOp> &ops,
                               const std::function<void(int done)> &afterOp = {},
                               const std::function<void()> &beforeClear = {})
{
    TFileOpJournal journal(db.DatabasePath());
    TBatchRun::THooks hooks;
    hooks.groupOpening = [&](int first, int last) { journal.plan(ops.mid(first, last - first)); };
    hooks.groupCommitting = [&] { journal.markApplied(db); };
    hooks.groupCommitted = [&] {
        if (beforeClear)
            beforeClear();
        journal.clear();
    };
    TBatchRun batch(int(ops.size()), std::move(hooks), &db.Connection());
    return batch.run([&](int i) {
        const TPlannedFileOp &op = ops[i];
        batch.writesRows();
        if (op.kind == TPlannedFileOp::RowFollows) {
            if (!SafeRenameFile(op.from, op.to).ok)
                return false;
            db.renameRow(op.from, op.to);
        } else {
            if (!QFile::remove(op.from))
                return false;
            db.deleteRow(op.from);
        }
        if (afterOp)
            afterOp(i + 1);
        return true;
    });
}

// The child below, killed after killAfter operations of the batch, before the group's commit,
// or at the point killAt names.
void runChildKilledAfter(const QString &dbPath, int killAfter, const QString &killAt = {})
{
    qvtest::TSpawnedProgram child(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--gtest_filter=FileOpJournalKillChild.Run")},
                                  {QString::fromLatin1(kChildDb) + u'=' + dbPath,
                                   QString::fromLatin1(kChildKillAfter) + u'=' + QString::number(killAfter),
                                   QString::fromLatin1(kChildKillAt) + u'=' + killAt});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_TRUE(child.crashed()) << "the child ended before its kill: " << child.standardError().toStdString();
    ASSERT_TRUE(QFile::exists(TFileOpJournal(dbPath).path()));
}

// What a tag editor does: the file written anew beside its name and renamed over it, with the
// same content here, so that the row still matches it. The file gets a new inode.
void saveAsAnotherProgram(const QString &path)
{
    const QByteArray content = qvtest::readAll(path);
    QFile saved(path + QStringLiteral(".part"));
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    saved.write(content);
    saved.close();
    ASSERT_EQ(::rename(QFile::encodeName(saved.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

// The next start's view: every row names an existing file whose content is the row's estimate,
// and every file has its row.
void expectRowsMatchTheFiles(TdmSqlite &db, const QString &music)
{
    QSet<QString> rows;
    for (const IMusicFileInfo &r : db.read()) {
        rows.insert(r->filename());
        QFile f(r->filename());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "row of a missing file: " << r->filename().toStdString();
        EXPECT_EQ(f.readAll(), QByteArray::number(r->EstimatedBitrate()))
            << "row with another file's data: " << r->filename().toStdString();
    }
    for (const QString &file : filesIn(music))
        EXPECT_TRUE(rows.contains(file)) << "file without its row: " << file.toStdString();
}

// A journal of the older form: operations by name only.
void writeJournalWithoutIdentities(const QString &path, const QList<TPlannedFileOp> &ops)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out << quint32(0x51564A31);
    for (const TPlannedFileOp &op : ops)
        out << quint8(op.kind) << op.from << op.to;
}

// A small tmpfs mounted on a folder of its own for the life of the object (root only).
class ScopedTmpfs {
public:
    explicit ScopedTmpfs(const QString &folder) : FFolder(folder)
    {
        QDir().mkpath(folder);
        if (::geteuid() == 0)
            FMounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~ScopedTmpfs()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FFolder).constData(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs &) = delete;
    ScopedTmpfs &operator=(const ScopedTmpfs &) = delete;
    bool mounted() const { return FMounted; }

private:
    QString FFolder;
    bool FMounted = false;
};

// Fills the file system that holds folder until a write fails.
void fillUp(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
}

} // namespace

// The child's half: the chain renames of the catalogue it is given, killed after the given
// number of them, before the group's commit.
TEST(FileOpJournalKillChild, Run)
{
    if (qEnvironmentVariableIsEmpty(kChildDb))
        GTEST_SKIP() << "runs only as the child of the kill tests";
    TdmSqlite db(qEnvironmentVariable(kChildDb));
    const QString killAt = qEnvironmentVariable(kChildKillAt);
    const auto kill = [] { ::raise(SIGKILL); };
    if (killAt == QStringLiteral("replay")) {
        TFileOpJournal::SetBeforeRemoveHook(kill);
        TFileOpJournal::Recover(db);
        return;
    }
    const int killAfter = qEnvironmentVariableIntValue(kChildKillAfter);
    runInBatch(
        db, batchOps(QFileInfo(db.DatabasePath()).path() + QStringLiteral("/music")),
        [&](int done) {
            if (done == killAfter && killAt.isEmpty())
                kill();
        },
        killAt == QStringLiteral("unlink") ? std::function<void()>(kill) : std::function<void()>());
}

// A group's rows stored, and its journal still there: killed between the batch's commit and
// the journal's removal, killed in the start's replay at the same point, or a power cut that
// never let the removal reach the disk (the replay run twice). A replay judged from the files
// alone would move each chain's rows once more: the file now at "s [REAL 128]" is another one
// than the row of that name was, one row would be lost and another file would carry its row.
TEST(FileOpJournal, JournalOfStoredRowsMovesNoRowAgain)
{
    const QString unlink = QStringLiteral("unlink");
    const QString replay = QStringLiteral("replay");
    const QString twice = QStringLiteral("twice");
    for (const QString &kill : {unlink, replay, twice}) {
        SCOPED_TRACE(kill.toStdString());
        qvtest::ScratchDir dir;
        const QString dbPath = dir.file(QStringLiteral("quarvelstone.db3"));
        const QString music = dir.file(QStringLiteral("music"));
        const QString journal = TFileOpJournal(dbPath).path();
        {
            TdmSqlite db(dbPath);
            makeChainCatalogue(db, music);
        }
        if (kill == unlink) {
            runChildKilledAfter(dbPath, 0, unlink);
        } else {
            runChildKilledAfter(dbPath, 2 * kChains + kDeletes); // every file done, no row stored
            if (kill == replay) {
                runChildKilledAfter(dbPath, 0, replay);
            } else {
                const QString copy = dir.file(QStringLiteral("journal-copy"));
                ASSERT_TRUE(QFile::copy(journal, copy));
                TdmSqlite db(dbPath);
                TFileOpJournal::Recover(db);
                expectRowsMatchTheFiles(db, music);
                ASSERT_TRUE(QFile::rename(copy, journal));
            }
        }
        ASSERT_TRUE(QFile::exists(journal));

        TdmSqlite db(dbPath); // the next start
        EXPECT_EQ(TFileOpJournal::Recover(db), 0);
        // A slow run commits in more than one group: the kill at the first group's removal
        // leaves the later files as they were, each still with its row.
        EXPECT_EQ(db.read().size(), size_t(filesIn(music).size()));
        expectRowsMatchTheFiles(db, music);
        EXPECT_FALSE(QFile::exists(journal));
    }
}

// Killed after the first rename, after the first whole chain, and after every rename: each
// time the group's rows were never committed, and the next start's check must find which
// renames happened, also where another file has since taken a renamed file's old name.
TEST(FileOpJournal, RenameChainKilledBeforeItsCommitKeepsEveryRowWithItsFile)
{
    for (const int killAfter : {1, 2, 2 * kChains}) {
        SCOPED_TRACE(killAfter);
        qvtest::ScratchDir dir;
        const QString dbPath = dir.file(QStringLiteral("quarvelstone.db3"));
        const QString music = dir.file(QStringLiteral("music"));
        {
            TdmSqlite db(dbPath);
            makeChainCatalogue(db, music);
        }
        runChildKilledAfter(dbPath, killAfter);

        TdmSqlite db(dbPath); // the next start
        TFileOpJournal::Recover(db);
        EXPECT_EQ(db.read().size(), size_t(2 * kChains + kDeletes));
        expectRowsMatchTheFiles(db, music);
        EXPECT_FALSE(QFile::exists(TFileOpJournal(dbPath).path()));
    }
}

// Between the kill and the next start another program saves files under their names, each as
// a new inode: a file the batch renamed (the end of a chain, and the start of another), and a
// file whose delete never happened. The renamed files' rows still follow them, and the file
// still on disk keeps its row.
TEST(FileOpJournal, FilesAnotherProgramSavedAfterTheKillKeepTheirRows)
{
    qvtest::ScratchDir dir;
    const QString dbPath = dir.file(QStringLiteral("quarvelstone.db3"));
    const QString music = dir.file(QStringLiteral("music"));
    {
        TdmSqlite db(dbPath);
        makeChainCatalogue(db, music);
    }
    runChildKilledAfter(dbPath, 2 * kChains + 1); // every rename and the first delete
    saveAsAnotherProgram(chainBase(music, 0) + QStringLiteral(" [REAL 160].mp3"));
    saveAsAnotherProgram(chainBase(music, 1) + QStringLiteral(" [REAL 128].mp3"));
    saveAsAnotherProgram(deletedFile(music, 1));

    TdmSqlite db(dbPath); // the next start
    TFileOpJournal::Recover(db);
    EXPECT_EQ(db.read().size(), size_t(2 * kChains + kDeletes - 1));
    expectRowsMatchTheFiles(db, music);
    EXPECT_FALSE(QFile::exists(TFileOpJournal(dbPath).path()));
}

// Journals already on users' disks name their operations only: they recover as they always
// did, a rename whose source is gone and whose target is there moving its row, a delete whose
// file is gone removing it, and an operation whose file is still at its old name changing nothing.
TEST(FileOpJournal, JournalWithoutIdentitiesRecoversByNames)
{
    qvtest::ScopedDatabase database;
    TdmSqlite &db = database.db();
    const QString music = QFileInfo(database.path()).path() + QStringLiteral("/music");
    QDir().mkpath(music);
    db.StartTransaction();
    for (const char *name : {"renamed", "deleted", "untouched"})
        addFile(db, music + u'/' + QLatin1String(name) + QStringLiteral(".mp3"), 128);
    db.Commit();
    ASSERT_TRUE(QFile::rename(music + QStringLiteral("/renamed.mp3"), music + QStringLiteral("/new.mp3")));
    ASSERT_TRUE(QFile::remove(music + QStringLiteral("/deleted.mp3")));
    writeJournalWithoutIdentities(
        TFileOpJournal(database.path()).path(),
        {{TPlannedFileOp::RowFollows, music + QStringLiteral("/renamed.mp3"), music + QStringLiteral("/new.mp3")},
         {TPlannedFileOp::RowLeaves, music + QStringLiteral("/deleted.mp3"), {}},
         {TPlannedFileOp::RowFollows, music + QStringLiteral("/untouched.mp3"), music + QStringLiteral("/never.mp3")}});
    EXPECT_EQ(TFileOpJournal::Recover(db), 2);
    expectRowsMatchTheFiles(db, music);
    EXPECT_EQ(db.read().size(), 2u);
}

// A journal write that fails (a full disk, here injected) stops the batch before the file that
// opened the group: no file is renamed, every row stays, and the outcome says why.
TEST(FileOpJournal, JournalThatCannotBeWrittenStopsTheBatchBeforeAnyFile)
{
    qvtest::ScopedDatabase database;
    const QString music = QFileInfo(database.path()).path() + QStringLiteral("/music");
    makeChainCatalogue(database.db(), music);
    const QStringList before = filesIn(music);
    TFileStream::InjectWriteFailure(1);
    const TBatchRun::TOutcome outcome = runInBatch(database.db(), batchOps(music));
    TFileStream::InjectWriteFailure(0);
    EXPECT_FALSE(outcome.planError.isEmpty());
    EXPECT_EQ(outcome.lostFrom, 0);
    EXPECT_EQ(outcome.done, 1) << "the batch goes on after its journal failed";
    EXPECT_TRUE(TBatchRun::StopText(outcome).contains(outcome.planError));
    EXPECT_TRUE(filesIn(music) == before) << "files were renamed without their plan on the disk";
    expectRowsMatchTheFiles(database.db(), music);
}

// The same on a real full file system holding the catalogue and the music: the journal's write
// fails with ENOSPC (where a plan of a few operations could once come out as an empty journal
// that claimed success), and the batch stops before any file.
TEST(FileOpJournal, FullDiskStopsTheBatchBeforeAnyFile)
{
    qvtest::ScratchDir dir;
    const ScopedTmpfs disk(dir.file(QStringLiteral("disk")));
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const QString music = dir.file(QStringLiteral("disk/music"));
    auto db = std::make_unique<TdmSqlite>(dir.file(QStringLiteral("disk/quarvelstone.db3")));
    makeChainCatalogue(*db, music);
    const QStringList before = filesIn(music);
    fillUp(dir.file(QStringLiteral("disk")));

    // A plan of a few operations: small enough that a buffered writer could hold all of it
    // until its commit.
    const TBatchRun::TOutcome outcome = runInBatch(*db, batchOps(music).mid(0, 10));
    EXPECT_FALSE(outcome.planError.isEmpty());
    EXPECT_EQ(outcome.lostFrom, 0);
    EXPECT_TRUE(filesIn(music) == before) << "files were renamed without their plan on the disk";
    EXPECT_THROW(TFileOpJournal(db->DatabasePath()).plan({{TPlannedFileOp::RowLeaves, before[0], {}}}),
                 EJournalNotStored);
    expectRowsMatchTheFiles(*db, music);
}

// A replacement's hidden copy noted in the journal, as the next start finds it: left behind
// (noted before it existed, or with its identity), it is removed and the old file keeps its row;
// in the old file's place, it is the new file and the old row goes; a file of another identity
// under the copy's name is not the copy and stays.
TEST(FileOpJournal, AReplacementsHiddenCopyIsRemovedOrTakenForTheNewFile)
{
    enum class TState { LeftBeforeItWasNoted, LeftWithItsIdentity, InTheOldFilesPlace, AnotherFileAtItsName };
    for (const TState state : {TState::LeftBeforeItWasNoted, TState::LeftWithItsIdentity, TState::InTheOldFilesPlace,
                               TState::AnotherFileAtItsName}) {
        SCOPED_TRACE(int(state));
        qvtest::ScopedDatabase database;
        TdmSqlite &db = database.db();
        const QString music = QFileInfo(database.path()).path() + QStringLiteral("/music");
        QDir().mkpath(music);
        const QString old = music + QStringLiteral("/song.mp3");
        addFile(db, old, 128);
        const QString copy = TemporaryNameBeside(old, QStringLiteral(".mp3"));
        const QList<TPlannedFileOp> ops{{TPlannedFileOp::RowLeaves, old, {}},
                                        {TPlannedFileOp::TemporaryCopy, copy, old}};
        TFileOpJournal journal(database.path());
        if (state == TState::LeftBeforeItWasNoted)
            journal.plan(ops);
        ASSERT_TRUE(QFile::copy(old, copy));
        if (state != TState::LeftBeforeItWasNoted)
            journal.plan(ops);
        if (state == TState::InTheOldFilesPlace) {
            ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(old).constData()), 0);
        }
        if (state == TState::AnotherFileAtItsName)
            saveAsAnotherProgram(copy);

        TFileOpJournal::Recover(db);
        EXPECT_EQ(QFile::exists(copy), state == TState::AnotherFileAtItsName);
        EXPECT_TRUE(QFile::exists(old));
        EXPECT_EQ(db.read().size(), state == TState::InTheOldFilesPlace ? 0u : 1u);
        EXPECT_FALSE(QFile::exists(journal.path()));
    }
}
