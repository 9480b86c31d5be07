// The batch runner on a real database: writes grouped into few transactions of at most
// GroupFiles files, the event loop run between slices, cancel taking effect before the next
// file, and file work done on a worker with the rows of every file it did.

#include "core/uBatchRun.h"
#include "platform/files/FileOperations.h"
#include "platform/files/FileReplace.h"
#include "tests/core/DbTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QScopeGuard>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

int rowCount(TdmSqlite &db)
{
    TSqliteQuery query = db.NewQuery(QStringLiteral("select count(*) as n from settings where key like 'Batch:%'"));
    return query.next() ? int(query.asInteger(QStringLiteral("n"))) : -1;
}

} // namespace

TEST(BatchRun, GroupsWritesAndOpensEachGroupBeforeItsFirstWrite)
{
    qvtest::ScopedDatabase database;
    constexpr int files = 1234;
    std::vector<std::pair<int, int>> groups;
    int commits = 0;
    int writesOutsideAGroup = 0;
    bool open = false;
    TBatchRun::THooks hooks;
    hooks.groupOpening = [&](int first, int last) {
        groups.push_back({first, last});
        open = true;
    };
    hooks.groupCommitted = [&] {
        ++commits;
        open = false;
    };
    TBatchRun batch(files, std::move(hooks), &database.db().Connection());
    const TBatchRun::TOutcome outcome = batch.run([&](int i) {
        if (i % 3 == 0)
            return true; // a file that needs no row
        batch.writesRows();
        writesOutsideAGroup += open ? 0 : 1;
        database.db().SetRegValueI(QStringLiteral("Batch:%1").arg(i), i);
        return i != 5;
    });
    EXPECT_EQ(outcome.done, files);
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(writesOutsideAGroup, 0);
    EXPECT_EQ(commits, int(groups.size()));
    EXPECT_GE(groups.size(), 3u); // never more than GroupFiles files in one transaction
    for (const auto &[first, last] : groups)
        EXPECT_LE(last - first, TBatchRun::GroupFiles);
    EXPECT_EQ(rowCount(database.db()), files - (files + 2) / 3);
    EXPECT_FALSE(database.db().Connection().inTransaction());
}

TEST(BatchRun, RunsTheEventLoopBetweenSlicesAndStopsBeforeTheNextFileOnCancel)
{
    // A timer that wants to run every millisecond: it runs only when the batch lets events run.
    int ticked = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] { ++ticked; });
    ticks.start();

    bool cancel = false;
    int progressCalls = 0;
    TBatchRun::THooks hooks;
    hooks.cancelled = [&] { return cancel; };
    hooks.progress = [&](int, int) { ++progressCalls; };
    TBatchRun batch(1000, std::move(hooks));
    const TBatchRun::TOutcome outcome = batch.run([&](int i) {
        QThread::msleep(2);
        cancel = i == 99; // pressed during file 99: file 100 is not started
        return true;
    });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.done, 100);
    EXPECT_GT(progressCalls, 2);
    EXPECT_GE(ticked, 2) << "no events ran during a batch of several slices";
}

TEST(BatchRun, FileWorkRunsOffTheUiThreadAndCancelKeepsTheRowsOfTheFilesDone)
{
    qvtest::ScopedDatabase database;
    qvtest::ScratchDir dir;
    constexpr int files = 5000;
    std::vector<char> prepared(files, 0);
    std::atomic<int> onUiThread{0};
    std::atomic<int> unprepared{0};
    bool cancel = false;
    TBatchRun::THooks hooks;
    hooks.cancelled = [&] { return cancel; };
    TBatchRun batch(files, std::move(hooks), &database.db().Connection());
    // Pressed while the worker writes: its file under way is finished, the next one not started.
    QTimer::singleShot(300, [&] { cancel = true; });
    TBatchRun::TFileWork work;
    work.prepare = [&](int first, int last) { std::fill(prepared.begin() + first, prepared.begin() + last, 1); };
    work.onFile = [&](int i) {
        onUiThread += QThread::currentThread() == QCoreApplication::instance()->thread() ? 1 : 0;
        unprepared += prepared[size_t(i)] ? 0 : 1;
        QFile file(dir.file(QStringLiteral("%1.mp3").arg(i)));
        QThread::msleep(1);
        return file.open(QIODevice::WriteOnly) && file.write("new") == 3 && i != 7;
    };
    std::vector<int> failedFiles;
    work.rowStep = [&](int i, bool fileDone) {
        if (!fileDone)
            failedFiles.push_back(i);
        batch.writesRows();
        database.db().SetRegValueI(QStringLiteral("Batch:%1").arg(i), i);
        return fileDone;
    };
    const TBatchRun::TOutcome outcome = batch.runWithFileWork(work);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_GT(outcome.done, 7);
    EXPECT_LT(outcome.done, files);
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_EQ(failedFiles, std::vector<int>{7});
    EXPECT_EQ(onUiThread, 0);
    EXPECT_EQ(unprepared, 0);
    // Every file written has its row, and no file past the cancel was touched.
    EXPECT_EQ(int(QDir(dir.path()).entryList(QDir::Files).size()), outcome.done);
    EXPECT_EQ(rowCount(database.db()), outcome.done);
    EXPECT_FALSE(database.db().Connection().inTransaction());
}

TEST(BatchRun, CommitsAGroupOnceItIsOldEnoughEvenWhenFewFilesWrote)
{
    qvtest::ScopedDatabase database;
    constexpr int files = 120;
    int commits = 0;
    TBatchRun::THooks hooks;
    hooks.groupCommitted = [&] { ++commits; };
    QElapsedTimer clock;
    clock.start();
    TBatchRun batch(files, std::move(hooks), &database.db().Connection());
    batch.run([&](int i) {
        QThread::msleep(5); // 0.6 s in all: a few groups by age, none full
        batch.writesRows();
        database.db().SetRegValueI(QStringLiteral("Batch:%1").arg(i), i);
        return true;
    });
    const qint64 age = TWriteGroup::DefaultMaxAgeMs;
    EXPECT_GE(commits, clock.elapsed() / (2 * age));
    EXPECT_LE(commits, clock.elapsed() / age + 1) << "more commits than groups by age: one per slice?";
    EXPECT_EQ(rowCount(database.db()), files);
    EXPECT_FALSE(database.db().Connection().inTransaction());
}

TEST(BatchRun, AGroupWhoseCommitFailsStopsTheBatchAndKeepsItsJournal)
{
    qvtest::ScopedDatabase database;
    TSqliteConnection &connection = database.db().Connection();
    // A row that breaks a deferred rule fails only at the commit, as a full disk would.
    connection.execute(
        QStringLiteral("create table parent(id integer primary key);"
                       "create table child(id integer references parent(id) deferrable initially deferred);"));
    int opened = 0;
    int committed = 0;
    TBatchRun::THooks hooks;
    hooks.groupOpening = [&](int, int) { ++opened; };
    hooks.groupCommitted = [&] { ++committed; };
    TBatchRun batch(100, std::move(hooks), &connection);
    const TBatchRun::TOutcome outcome = batch.run([&](int i) {
        batch.writesRows();
        connection.execute(QStringLiteral("insert into child values (%1)").arg(i));
        batch.commitGroup(); // the group ends with this file
        return true;
    });
    EXPECT_FALSE(outcome.cancelled) << "the user did not cancel";
    EXPECT_FALSE(outcome.storeError.isEmpty());
    EXPECT_EQ(outcome.lostFrom, 0);
    EXPECT_EQ(outcome.done, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(committed, 0) << "a journal cleared for rows that were never stored";
    EXPECT_FALSE(connection.inTransaction());
}

// The disk reports an error when the batch flushes one of the two folders its files were
// renamed or saved in (renames on the UI thread, saves on the worker): the outcome names the
// files of that folder, in the words a single save uses, and no other (all of them unless a
// busy machine ended a slice, and so flushed, before the last file); every file keeps its new
// name or content and its row, and the batch goes on to its end.
TEST(BatchRun, NamesTheFilesOfAFolderWhoseFlushFailed)
{
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "saves on the worker" : "renames on the UI thread");
        qvtest::ScopedDatabase database;
        qvtest::ScratchDir dir;
        constexpr int files = 6;
        QStringList olds;
        QStringList targets;
        for (int i = 0; i < files; ++i) {
            const QString folder = dir.file(i % 2 == 0 ? QStringLiteral("even") : QStringLiteral("odd"));
            QDir().mkpath(folder);
            olds << QStringLiteral("%1/%2.mp3").arg(folder).arg(i);
            targets << (onWorker ? olds.last() : QStringLiteral("%1/%2 [renamed].mp3").arg(folder).arg(i));
            QFile file(olds.last());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
        }
        const auto storeRow = [&](int i) {
            database.db().SetRegValueI(QStringLiteral("Batch:%1").arg(i), i);
            return true;
        };
        InjectFolderFlushFailure(1);
        const auto noMoreFailures = qScopeGuard([] { InjectFolderFlushFailure(0); });
        TBatchRun batch(files, {}, &database.db().Connection());
        TBatchRun::TOutcome outcome;
        if (onWorker) {
            TBatchRun::TFileWork work;
            work.onFile = [&](int i) {
                ReplaceFileWith(targets[i], [](TFileStream &file) { file.WriteBytes("new"); });
                return true;
            };
            work.rowStep = [&](int i, bool fileDone) {
                batch.writesRows();
                return fileDone && storeRow(i);
            };
            outcome = batch.runWithFileWork(work);
        } else {
            outcome = batch.run([&](int i) {
                batch.writesRows();
                return SafeRenameFile(olds[i], targets[i]).ok && storeRow(i);
            });
        }

        EXPECT_EQ(outcome.done, files);
        EXPECT_EQ(outcome.failed, 0);
        EXPECT_TRUE(outcome.storeError.isEmpty());
        QStringList named;
        for (const TUnconfirmedName &file : outcome.unconfirmed) {
            named << file.path;
            EXPECT_EQ(file.error, EIO);
            const QString text = UnconfirmedNameText(file.path, file.error);
            EXPECT_TRUE(
                text.contains(u'"' + file.path + QStringLiteral("\" was written, but the disk did not confirm")))
                << text.toStdString();
        }
        const QStringList evens = {targets[0], targets[2], targets[4]};
        const QStringList odds = {targets[1], targets[3], targets[5]};
        const auto within = [&named](const QStringList &folder) {
            return std::all_of(named.begin(), named.end(), [&](const QString &file) { return folder.contains(file); });
        };
        EXPECT_TRUE(!named.isEmpty() && (within(evens) || within(odds))) << named.join(u' ').toStdString();
        for (const QString &target : targets)
            EXPECT_EQ(qvtest::readAll(target), onWorker ? QByteArray("new") : QByteArray("old"));
        EXPECT_EQ(rowCount(database.db()), files);
    }
}
