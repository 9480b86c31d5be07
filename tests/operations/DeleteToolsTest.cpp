// Deleting files into the trash of the test's XDG_DATA_HOME or for good, what is reported, and
// the removal of emptied folders.

#include "operations/uDeleteTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

QString makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    return path;
}

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

class DeleteFileListTest : public ::testing::Test {
protected:
    qvtest::ScratchDir dir;
    QStringList failed;
};

TEST_F(DeleteFileListTest, TrashKeepsTheFileWithItsInfoAndRemovesEmptiedFoldersUpToAFilledOne)
{
    ASSERT_TRUE(trashFolder().startsWith(qvtest::scratchRoot()));
    const QString unique = QFileInfo(dir.path()).fileName() + QStringLiteral("-trashed.mp3");
    const QString music = dir.file(QStringLiteral("Music"));
    const QString deleted = makeFile(music + QStringLiteral("/A/B/") + unique);
    makeFile(music + QStringLiteral("/other.mp3"));

    EXPECT_TRUE(DeleteFileList({deleted}, true, true, failed));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(QFile::exists(deleted));
    EXPECT_TRUE(QFile::exists(trashFolder() + QStringLiteral("/files/") + unique));
    QFile info(trashFolder() + QStringLiteral("/info/") + unique + QStringLiteral(".trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("[Trash Info]"));
    EXPECT_FALSE(QDir(music + QStringLiteral("/A")).exists());
    EXPECT_TRUE(QDir(music).exists());
}

TEST_F(DeleteFileListTest, WithoutTheTrashTheFileIsGoneForGood)
{
    const QString unique = QFileInfo(dir.path()).fileName() + QStringLiteral("-gone.mp3");
    const QString deleted = makeFile(dir.file(unique));
    EXPECT_TRUE(DeleteFileList({deleted}, false, false, failed));
    EXPECT_FALSE(QFile::exists(deleted));
    EXPECT_FALSE(QFile::exists(trashFolder() + QStringLiteral("/files/") + unique));
}

TEST_F(DeleteFileListTest, MissingNamesAreSkippedAndNotReported)
{
    EXPECT_TRUE(DeleteFileList({dir.file(QStringLiteral("none.mp3"))}, true, true, failed));
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(DeleteFileListTest, AFileInAReadOnlyFolderIsReportedAndTheOthersAreDeleted)
{
    const QString locked = makeFile(dir.file(QStringLiteral("locked/a.mp3")));
    const QString free = makeFile(dir.file(QStringLiteral("free/b.mp3")));
    qvtest::UnwritableFolder readOnly(dir.file(QStringLiteral("locked")));
    if (!readOnly.active())
        GTEST_SKIP() << "no way to make a folder read-only here";
    for (const bool trash : {true, false}) {
        makeFile(free);
        EXPECT_FALSE(DeleteFileList({locked, free}, trash, true, failed)) << trash;
        ASSERT_EQ(failed.size(), 1) << trash;
        EXPECT_EQ(failed.first(), locked);
        EXPECT_TRUE(QFile::exists(locked));
        EXPECT_FALSE(QFile::exists(free));
    }
}

TEST_F(DeleteFileListTest, AFileThatCannotGoToTheTrashIsReportedAndNotDeletedForGood)
{
    const QString kept = makeFile(dir.file(QStringLiteral("kept.mp3")));
    QDir().mkpath(trashFolder() + QStringLiteral("/files"));
    QDir().mkpath(trashFolder() + QStringLiteral("/info"));
    bool ok = true;
    {
        qvtest::UnwritableFolder trashFiles(trashFolder() + QStringLiteral("/files"));
        if (!trashFiles.active())
            GTEST_SKIP() << "no way to make a folder read-only here";
        ok = DeleteFileList({kept}, true, true, failed);
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first(), kept);
    EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(DeleteFileListTest, FilesLeftByACancelStillExistAndCountAsFailed)
{
    const QStringList files{makeFile(dir.file(QStringLiteral("1.mp3"))), makeFile(dir.file(QStringLiteral("2.mp3"))),
                            makeFile(dir.file(QStringLiteral("3.mp3")))};
    EXPECT_FALSE(DeleteFileList(files, false, false, failed, [](int done, int) { return done < 1; }));
    EXPECT_FALSE(QFile::exists(files[0]));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed, files.mid(1));
}

TEST_F(DeleteFileListTest, EmptiedFoldersStopAtWhatStillHoldsSomethingAndAtTheHomeFolder)
{
    struct Case {
        const char *name;
        const char *keep;        // created beside the deleted file's folder chain; empty: nothing
        const char *removedUpTo; // the highest folder that must be gone
        const char *kept;        // the folder that must remain
    };
    const QString home = dir.file(QStringLiteral("home"));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    for (const Case &c : {Case{"hidden file", "home/A/.hidden", "home/A/B", "home/A"},
                          Case{"empty subfolder", "home/A/sub/", "home/A/B", "home/A"},
                          Case{"home folder", "", "home/A", "home"}}) {
        const QString file = makeFile(home + QStringLiteral("/A/B/x.mp3"));
        const QString keep = QString::fromLatin1(c.keep);
        if (keep.endsWith(QLatin1Char('/')))
            QDir().mkpath(dir.file(keep));
        else if (!keep.isEmpty())
            makeFile(dir.file(keep));
        EXPECT_TRUE(DeleteFileList({file}, false, true, failed)) << c.name;
        EXPECT_FALSE(QDir(dir.file(QString::fromLatin1(c.removedUpTo))).exists()) << c.name;
        EXPECT_TRUE(QDir(dir.file(QString::fromLatin1(c.kept))).exists()) << c.name;
        QDir(home + QStringLiteral("/A")).removeRecursively();
    }
    qputenv("HOME", oldHome);
}

TEST(RemoveEmptyFolderTreeTest, NeverRemovesTheRootOrAMissingFolder)
{
    RemoveEmptyFolderTree(QStringLiteral("/"));
    RemoveEmptyFolderTree(QStringLiteral("/no/such/folder"));
    EXPECT_TRUE(QDir(QStringLiteral("/")).exists());
    EXPECT_FALSE(IsFolderEmpty(QStringLiteral("/no/such/folder")));
}

} // namespace
