// A commit run killed with SIGKILL in the middle of a group of renames or moves: the test
// starts the run in a child process (this test program, running the child test below), kills it
// while a group is in flight, then opens the database as the next start does. Afterwards every
// row names a file that exists, and every file still in the music folder has its row.

#include "core/dm.h"
#include "core/uFileOpJournal.h"
#include "tests/operations/CommitTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int kFiles = 3000;
const char *const kChildDb = "QV_KILL_CHILD_DB";
const char *const kChildMode = "QV_KILL_CHILD_MODE";
const char *const kChildTarget = "QV_KILL_CHILD_TARGET";

QString rowsFolder(const QString &music)
{
    return music + QStringLiteral("/rows");
}

// kFiles fakes on disk, each with its row, in a database that is closed again afterwards.
void makeCatalogue(const QString &dbPath, const QString &music)
{
    QDir().mkpath(rowsFolder(music));
    TdmSqlite db(dbPath);
    db.StartTransaction();
    for (int i = 0; i < kFiles; ++i) {
        committest::AddFileWithRow(db,
                                   rowsFolder(music) + QStringLiteral("/track %1.mp3").arg(i, 5, 10, QLatin1Char('0')));
    }
    db.Commit();
}

QStringList filesIn(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext())
        names << it.next();
    return names;
}

// Starts the child run and kills it once a group's journal is on disk and some files have
// left their old names.
void runAndKill(const QString &dbPath, const QString &music, const QString &mode, const QString &target)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDb), dbPath);
    env.insert(QString::fromLatin1(kChildMode), mode);
    env.insert(QString::fromLatin1(kChildTarget), target);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CommitKillChild.Run")});
    ASSERT_TRUE(child.waitForStarted());
    const TFileOpJournal journal(dbPath);
    const QString original = rowsFolder(music) + QStringLiteral("/track 00000.mp3");
    bool inFlight = false;
    for (int i = 0; i < 20000 && child.state() == QProcess::Running; ++i) {
        if (QFile::exists(journal.path()) && !QFile::exists(original)) {
            inFlight = true;
            break;
        }
        QThread::usleep(200);
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(inFlight) << "the run ended before a group was seen in flight";
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

// The next start's view: every row names an existing file, every file in the folder has a row.
void expectRowsMatchTheDisk(const QString &dbPath, const QString &music)
{
    TdmSqlite db(dbPath);
    TFileOpJournal::Recover(db);
    QSet<QString> rows;
    for (const IMusicFileInfo &r : db.read()) {
        rows.insert(r->filename());
        EXPECT_TRUE(QFile::exists(r->filename())) << "row of a missing file: " << r->filename().toStdString();
    }
    for (const QString &file : filesIn(rowsFolder(music)))
        EXPECT_TRUE(rows.contains(file)) << "file without its row: " << file.toStdString();
    EXPECT_FALSE(QFile::exists(TFileOpJournal(dbPath).path()));
}

} // namespace

// The child's half: a commit run over the catalogue it is given; the parent kills it.
TEST(CommitKillChild, Run)
{
    if (qEnvironmentVariableIsEmpty(kChildDb))
        GTEST_SKIP() << "runs only as the child of the kill tests";
    TdmSqlite db(qEnvironmentVariable(kChildDb));
    dmSqlite = &db;
    committest::RunCommitOverCatalogue(db, [](TCommitOptions &options, committest::TestHost &host) {
        if (qEnvironmentVariable(kChildMode) == QStringLiteral("move")) {
            options.fakes.move = true;
            options.fakes.moveFolder = qEnvironmentVariable(kChildTarget);
        } else {
            options.fakes.rename = true;
            options.fakes.marker = mtFake;
        }
        // Slow enough that the parent sees a group in flight; the grouping is what is tested.
        host.onStop = [](const QString &) { QThread::usleep(300); };
    });
}

TEST(CommitKill, RenameBatchKilledMidwayLeavesEveryRowWithItsFile)
{
    qvtest::ScratchDir dir;
    const QString dbPath = dir.file(QStringLiteral("quarvelstone.db3"));
    const QString music = dir.file(QStringLiteral("music"));
    makeCatalogue(dbPath, music);
    runAndKill(dbPath, music, QStringLiteral("rename"), QString());
    const QStringList files = filesIn(rowsFolder(music));
    EXPECT_EQ(files.size(), kFiles);
    EXPECT_TRUE(
        std::any_of(files.begin(), files.end(), [](const QString &f) { return f.contains(QStringLiteral("FAKE")); }));
    expectRowsMatchTheDisk(dbPath, music);
}

TEST(CommitKill, MoveBatchKilledMidwayLeavesNoRowOfAMovedFile)
{
    qvtest::ScratchDir dir;
    const QString dbPath = dir.file(QStringLiteral("quarvelstone.db3"));
    const QString music = dir.file(QStringLiteral("music"));
    const QString target = dir.file(QStringLiteral("moved"));
    QDir().mkpath(target);
    makeCatalogue(dbPath, music);
    runAndKill(dbPath, music, QStringLiteral("move"), target);
    const int moved = int(filesIn(target).size());
    EXPECT_GT(moved, 0);
    EXPECT_EQ(moved + filesIn(rowsFolder(music)).size(), kFiles);
    expectRowsMatchTheDisk(dbPath, music);
}
