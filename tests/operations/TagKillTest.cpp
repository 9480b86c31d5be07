// A tag rewrite over many files killed with SIGKILL midway: the test runs the batch in a child
// process (this test program, running the child test below) and kills it once files have
// changed. Afterwards every file is readable and holds either its old or its new comment, and
// no row claims a comment that its file does not hold.

#include "core/dm.h"
#include "core/uBatchRun.h"
#include "operations/uTagUtil.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int kFiles = 1500;
const char *const kChildFolder = "QV_TAG_KILL_FOLDER";
const QString kNew = QStringLiteral("new");

QString dbPathIn(const QString &folder)
{
    return folder + QStringLiteral("/quarvelstone.db3");
}

QString trackIn(const QString &folder, int i)
{
    return folder + QStringLiteral("/track %1.mp3").arg(i, 5, 10, QLatin1Char('0'));
}

// Two silent MPEG-1 layer III frames without any tag, each with its row.
void makeCatalogue(const QString &folder)
{
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    TdmSqlite db(dbPathIn(folder));
    db.StartTransaction();
    for (int i = 0; i < kFiles; ++i) {
        QFile f(trackIn(folder, i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(frame + frame);
        f.close();
        auto fi = std::make_shared<TMusicFileInfo>();
        fi->setFilename(f.fileName());
        fi->setSize(f.size());
        db.importFile(fi);
    }
    db.Commit();
}

QString commentOf(const QString &file)
{
    return TTagUtil::ReadTagValue(file, TTagUtil::TagName(tfComment)).value_or(QStringLiteral("<unreadable>"));
}

} // namespace

// The child's half: the tag button's batch over the catalogue it is given; the parent kills it.
TEST(TagKillChild, Run)
{
    if (qEnvironmentVariableIsEmpty(kChildFolder))
        GTEST_SKIP() << "runs only as the child of the kill test";
    const QString folder = qEnvironmentVariable(kChildFolder);
    TdmSqlite db(dbPathIn(folder));
    TBatchRun batch(kFiles, {}, &db.Connection());
    TBatchRun::TFileWork work;
    work.onFile = [&](int i) {
        bool ok = false;
        TTagUtil::TagFile(trackIn(folder, i), tagSet, tfComment, kNew, ok);
        QThread::usleep(300); // slow enough that the parent sees the batch midway
        return ok;
    };
    work.rowStep = [&](int i, bool fileDone) {
        IMusicFileInfo record = db.GetAFileInfoByFilename(trackIn(folder, i));
        if (!fileDone || !record)
            return false;
        record->setComment(kNew);
        batch.writesRows();
        db.UpdateTagInformation(record);
        return true;
    };
    batch.runWithFileWork(work);
}

TEST(TagKill, RewriteKilledMidwayLeavesEveryFileOldOrNewAndNoRowAheadOfItsFile)
{
    qvtest::ScratchDir dir;
    makeCatalogue(dir.path());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolder), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TagKillChild.Run")});
    ASSERT_TRUE(child.waitForStarted());
    // Killed once a good part of the files, and so some committed groups, lie behind the batch.
    const QString marker = trackIn(dir.path(), kFiles / 3);
    bool midway = false;
    for (int i = 0; i < 60000 && child.state() == QProcess::Running && !midway; ++i) {
        midway = commentOf(marker) == kNew;
        QThread::usleep(500);
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(midway) << "the batch ended before it was seen midway";

    int changed = 0;
    TdmSqlite db(dbPathIn(dir.path()));
    for (int i = 0; i < kFiles; ++i) {
        const QString file = trackIn(dir.path(), i);
        const QString onDisk = commentOf(file);
        EXPECT_TRUE(onDisk.isEmpty() || onDisk == kNew) << file.toStdString() << ": " << onDisk.toStdString();
        changed += onDisk == kNew ? 1 : 0;
        const IMusicFileInfo row = db.GetAFileInfoByFilename(file);
        ASSERT_TRUE(row) << file.toStdString();
        if (row->comment() == kNew) {
            EXPECT_EQ(onDisk, kNew) << "row ahead of its file: " << file.toStdString();
        }
    }
    EXPECT_GT(changed, kFiles / 3);
    // The program's reader agrees with an independent one on a file the batch rewrote.
    EXPECT_EQ(qvtest::mutagenId3Text(marker, QStringLiteral("COMM")), kNew);
    EXPECT_LT(changed, kFiles) << "the batch ended before the kill";
}
