// A tag rewrite over many files killed with SIGKILL midway: the test runs the batch in a child
// process (this test program, running the child test below) and kills it once files have
// changed. Afterwards (and after the next start's check) every file is readable and holds
// either its old or its new comment, and no row claims a comment that its file does not hold.
// Files with a second name in a seeding folder are rewritten in their own inode: they keep it.

#include "core/dm.h"
#include "core/uBatchRun.h"
#include "operations/uTagUtil.h"
#include "platform/files/OwnLeftovers.h"
#include "platform/files/RewriteNote.h"
#include "platform/files/RewriteRecovery.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString seedingIn(const QString &folder)
{
    return folder + QStringLiteral("/seeding");
}

QString notesIn(const QString &folder)
{
    return folder + QStringLiteral("/notes");
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

// Two silent MPEG-1 layer III frames without any tag, each with its row; hard-linked ones with
// a second name in the seeding folder.
void makeCatalogue(const QString &folder, bool hardLinked)
{
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    QDir().mkpath(seedingIn(folder));
    TdmSqlite db(dbPathIn(folder));
    db.StartTransaction();
    for (int i = 0; i < kFiles; ++i) {
        QFile f(trackIn(folder, i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(frame + frame);
        f.close();
        if (hardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(f.fileName()).constData(),
                             QFile::encodeName(seedingIn(folder) + f.fileName().mid(folder.size())).constData()),
                      0);
        }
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
    SetRewriteRecordFolder(notesIn(folder));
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

namespace {

void killMidwayAndCheck(bool hardLinked)
{
    qvtest::ScratchDir dir;
    makeCatalogue(dir.path(), hardLinked);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolder), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TagKillChild.Run")});
    ASSERT_TRUE(child.waitForStarted());
    // Killed once a good part of the files, and so some committed groups, lie behind the batch.
    // The marker's save is over once the file after it has changed: a file rewritten in its own
    // inode shows its new tag a moment before its save is done.
    const QString marker = trackIn(dir.path(), kFiles / 3);
    const QString afterMarker = trackIn(dir.path(), kFiles / 3 + 1);
    bool midway = false;
    for (int i = 0; i < 60000 && child.state() == QProcess::Running && !midway; ++i) {
        midway = commentOf(afterMarker) == kNew;
        QThread::usleep(500);
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(midway) << "the batch ended before it was seen midway";
    SetRewriteRecordFolder(notesIn(dir.path())); // what the next start does
    const TRewriteRecovery recovery = RecoverInterruptedRewrites();
    SetRewriteRecordFolder(QString());
    EXPECT_TRUE(recovery.toTell.isEmpty());
    // A save killed while it wrote its new file beside the old one leaves that file, which the
    // next write into the folder removes (here without waiting for it to age). Then nothing of
    // the saves lies beside the files.
    RemoveOwnLeftoversIn(dir.path(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".*")}, QDir::Hidden | QDir::Files), QStringList());
    if (hardLinked)
        std::printf("[ kill ] %d file(s) put back from their copies\n", recovery.restored);

    int changed = 0;
    TdmSqlite db(dbPathIn(dir.path()));
    for (int i = 0; i < kFiles; ++i) {
        const QString file = trackIn(dir.path(), i);
        const QString onDisk = commentOf(file);
        EXPECT_TRUE(onDisk.isEmpty() || onDisk == kNew) << file.toStdString() << ": " << onDisk.toStdString();
        changed += onDisk == kNew ? 1 : 0;
        const IMusicFileInfo row = db.GetAFileInfoByFilename(file);
        ASSERT_TRUE(row) << file.toStdString();
        if (hardLinked) {
            EXPECT_EQ(inodeOf(file), inodeOf(seedingIn(dir.path()) + file.mid(dir.path().size())))
                << file.toStdString();
        }
        if (row->comment() == kNew) {
            EXPECT_EQ(onDisk, kNew) << "row ahead of its file: " << file.toStdString();
        }
    }
    EXPECT_GT(changed, kFiles / 3);
    // The program's reader agrees with an independent one on a file the batch rewrote.
    EXPECT_EQ(qvtest::mutagenId3Text(marker, QStringLiteral("COMM")), kNew);
    EXPECT_LT(changed, kFiles) << "the batch ended before the kill";
}

} // namespace

TEST(TagKill, RewriteKilledMidwayLeavesEveryFileOldOrNewAndNoRowAheadOfItsFile)
{
    killMidwayAndCheck(false);
}

TEST(TagKill, HardLinkedFilesKilledMidwayKeepTheirInodeAndAreOldOrNew)
{
    killMidwayAndCheck(true);
}
