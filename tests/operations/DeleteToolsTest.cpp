// Deleting files into the trash of the test's XDG_DATA_HOME or for good, what is reported, and
// the removal of emptied folders.

#include "operations/uDeleteTools.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the deletion of file lists against scratch folders and checks the disk afterwards: which
// files are gone, what the trash holds, which names are reported and which emptied folders were
// removed. Most tests build their tree with the file helper, call the deletion with its trash and
// folder flags, then inspect the failed list. The trash lies outside each test's own folder and is
// shared by tests that run with the same data home, so names are made unique or the listing is
// compared before and after. Tests that need a locked folder, a second file system or a mount skip
// themselves when they cannot get one.
QString makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    return path;
}

// Qt derives this location from XDG_DATA_HOME, so the trash moves with the environment the tests
// run in.
QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// GoogleTest builds a new fixture object for each test, so the folder and the failed list start
// empty; within one test the list is carried from call to call.
class DeleteFileListTest : public ::testing::Test {
protected:
    qvtest::ScratchDir dir;
    QStringList failed;
};

TEST_F(DeleteFileListTest, TrashKeepsTheFileWithItsInfoAndRemovesEmptiedFoldersUpToAFilledOne)
{
    // Stops the test before anything is moved if the trash is not inside the scratch area, so that
    // a real trash is not filled.
    ASSERT_TRUE(trashFolder().startsWith(qvtest::scratchRoot()));
    // The scratch folder's name goes into the file name, because a name already present in the
    // trash could not be stored unchanged and the exact paths below would not match.
    const QString unique = QFileInfo(dir.path()).fileName() + QStringLiteral("-trashed.mp3");
    const QString music = dir.file(QStringLiteral("Music"));
    const QString deleted = makeFile(music + QStringLiteral("/A/B/") + unique);
    // This file keeps Music from becoming empty, so the removal takes B and A and ends there.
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
    // A file that is gone from its place could also have been moved, so its absence from the trash
    // is checked too.
    EXPECT_FALSE(QFile::exists(trashFolder() + QStringLiteral("/files/") + unique));
}

TEST_F(DeleteFileListTest, MissingNamesAreSkippedAndNotReported)
{
    // A file that is already gone counts as success, even with both the trash and the folder
    // removal switched on.
    EXPECT_TRUE(DeleteFileList({dir.file(QStringLiteral("none.mp3"))}, true, true, failed));
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(DeleteFileListTest, AFileInAReadOnlyFolderIsReportedAndTheOthersAreDeleted)
{
    const QString locked = makeFile(dir.file(QStringLiteral("locked/a.mp3")));
    // The deletable file comes second in the list, so the failure of the first must not end the
    // run.
    const QString free = makeFile(dir.file(QStringLiteral("free/b.mp3")));
    // The lock comes after the file was made, since nothing could be created in the folder once it
    // is read-only.
    qvtest::UnwritableFolder readOnly(dir.file(QStringLiteral("locked")));
    if (!readOnly.active())
        GTEST_SKIP() << "no way to make a folder read-only here";
    for (const bool trash : {true, false}) {
        // Each round deletes this file and its emptied folder, so both are made again. The failed
        // list still holds the entry of the first round when the second starts, yet must end with
        // exactly one.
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
    // The trash folders may not exist yet when this test runs first, and they must exist before
    // one of them can be locked.
    QDir().mkpath(trashFolder() + QStringLiteral("/files"));
    QDir().mkpath(trashFolder() + QStringLiteral("/info"));
    // Declared outside the block so that the result outlives the lock, and the checks run after
    // the guard has ended.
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
    // The callback lets the run go on while fewer than one file is done. With three files, 1.mp3
    // is deleted, the count reaches 1 and the run stops, leaving 2.mp3 and 3.mp3.
    EXPECT_FALSE(DeleteFileList(files, false, false, failed, [](int done, int) { return done < 1; }));
    EXPECT_FALSE(QFile::exists(files[0]));
    ASSERT_EQ(failed.size(), 2);
    // The files left over are reported in the order in which they were passed.
    EXPECT_EQ(failed, files.mid(1));
}

TEST_F(DeleteFileListTest, EmptiedFoldersStopAtWhatStillHoldsSomethingAndAtTheHomeFolder)
{
    // Paths are relative to the scratch folder. In the last case nothing is kept beside the chain,
    // so home itself ends up empty and only its being the home folder saves it.
    struct Case {
        const char *name;
        const char *keep;        // created beside the deleted file's folder chain; empty: nothing
        const char *removedUpTo; // the highest folder that must be gone
        const char *kept;        // the folder that must remain
    };
    const QString home = dir.file(QStringLiteral("home"));
    const QByteArray oldHome = qgetenv("HOME");
    // The environment belongs to the whole process, so the old value is saved first and put back
    // at the end.
    qputenv("HOME", QFile::encodeName(home));
    for (const Case &c :
         {Case{"hidden file", "home/A/.hidden", "home/A/B", "home/A"},
          Case{"empty subfolder", "home/A/sub/", "home/A/B", "home/A"}, Case{"home folder", "", "home/A", "home"}}) {
        const QString file = makeFile(home + QStringLiteral("/A/B/x.mp3"));
        const QString keep = QString::fromLatin1(c.keep);
        // A trailing slash in the case asks for an empty folder; another non-empty text asks for a
        // file.
        if (keep.endsWith(QLatin1Char('/')))
            QDir().mkpath(dir.file(keep));
        else if (!keep.isEmpty())
            makeFile(dir.file(keep));
        EXPECT_TRUE(DeleteFileList({file}, false, true, failed)) << c.name;
        EXPECT_FALSE(QDir(dir.file(QString::fromLatin1(c.removedUpTo))).exists()) << c.name;
        EXPECT_TRUE(QDir(dir.file(QString::fromLatin1(c.kept))).exists()) << c.name;
        // What one case kept in A would stop the folder removal in the next, so the tree is
        // cleared each time.
        QDir(home + QStringLiteral("/A")).removeRecursively();
    }
    // Only EXPECT checks stand between the change and this line, so a failed one still gets here
    // and later tests see the old home folder.
    qputenv("HOME", oldHome);
}

TEST_F(DeleteFileListTest, EmptiedFoldersStopAtTheFolderTheCatalogueWasImportedFrom)
{
    // The only files of ~/Music/A/B: B and A go, ~/Music itself and what holds it stay.
    const QString music = dir.file(QStringLiteral("user/Music"));
    const QString file = makeFile(music + QStringLiteral("/A/B/x.mp3"));
    // The last argument lists the folders at which removal stops. It is passed with a trailing
    // slash and must still match Music, which is empty by then and would otherwise go, and its
    // parent after it.
    EXPECT_TRUE(DeleteFileList({file}, false, true, failed, {}, {music + QStringLiteral("/")}));
    EXPECT_FALSE(QDir(music + QStringLiteral("/A")).exists());
    EXPECT_TRUE(QDir(music).exists());
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("user"))).exists());
}

TEST_F(DeleteFileListTest, ANameAsLongAsTheSystemAllowsGoesToTheTrashWithItsPathEncoded)
{
    // 250 bytes: the info file's name must be shortened. "%", "#" and blanks must come back as
    // they were when the desktop restores the file from the info file's Path=.
    const QString name = QStringLiteral("100% #1 ") + QString(238, u'x') + QStringLiteral(".mp3");
    // 8 bytes of prefix, 238 of filler and 4 of extension make 250. With the 10 bytes of
    // ".trashinfo" the info name would be 260, above the usual limit of 255.
    ASSERT_EQ(QFile::encodeName(name).size(), 250);
    const QString file = makeFile(dir.file(name));
    const QDir info(trashFolder() + QStringLiteral("/info"));
    // The shortened name is not known beforehand, so the new entry is found by taking the earlier
    // listing away from the later one.
    const QStringList before = info.entryList(QDir::Files);
    EXPECT_TRUE(DeleteFileList({file}, true, false, failed));
    EXPECT_FALSE(QFile::exists(file));
    QStringList added = info.entryList(QDir::Files);
    for (const QString &old : before)
        added.removeOne(old);
    ASSERT_EQ(added.size(), 1);
    EXPECT_LE(QFile::encodeName(added.first()).size(), 255);
    EXPECT_TRUE(added.first().endsWith(QStringLiteral(".mp3.trashinfo")));
    // The stored file and its info file share one name apart from the suffix, so a shortened info
    // name has to shorten the file's name as well.
    const QString trashed = added.first().chopped(QStringLiteral(".trashinfo").size());
    EXPECT_EQ(qvtest::readAll(trashFolder() + QStringLiteral("/files/") + trashed), QByteArray("audio"));
    QFile infoFile(info.filePath(added.first()));
    ASSERT_TRUE(infoFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = infoFile.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "[Trash Info]");
    ASSERT_TRUE(lines[1].startsWith("Path="));
    // Skipping the five characters of "Path=" and decoding the rest must give back the full
    // original path, long name included.
    EXPECT_EQ(QUrl::fromPercentEncoding(lines[1].mid(5)), file);
    EXPECT_FALSE(lines[1].contains(' ') || lines[1].contains('#'));
}

TEST_F(DeleteFileListTest, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    struct stat shm {
    }, home{};
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Equal device numbers would mean that both places share one file system, and the file would
    // then belong in the home trash.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(dataHome).constData(), &home) != 0
        || shm.st_dev == home.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not a separate, writable file system here";
    QTemporaryDir other(QStringLiteral("/dev/shm/qv-trash-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QString name = QFileInfo(other.path()).fileName() + QStringLiteral(".mp3");
    const QString file = makeFile(other.filePath(name));
    EXPECT_TRUE(DeleteFileList({file}, true, false, failed));
    EXPECT_FALSE(QFile::exists(file));
    // A file system other than the one with the home trash gets a folder at its top that carries
    // the user's numeric id.
    const QString ownTrash = QStringLiteral("/dev/shm/.Trash-%1").arg(::geteuid());
    const QString stored = QStringLiteral("%1/info/%2.trashinfo").arg(ownTrash, name);
    // The trash of a mount names the file relative to the mount.
    EXPECT_TRUE(qvtest::readAll(stored).contains("\nPath=" + QFile::encodeName(file).mid(9) + "\n"))
        << qvtest::readAll(stored).toStdString();
    // This trash lies outside the scratch folder, so the test takes out its own entries.
    QFile::remove(stored);
    QFile::remove(ownTrash + QStringLiteral("/files/") + name);
    // The subfolders go before their parent, and rmdir removes only empty folders, so a trash that
    // holds other files stays.
    for (const char *folder : {"/files", "/info", ""})
        QDir().rmdir(ownTrash + QString::fromLatin1(folder));
}

// What a trash viewer lists: the original paths of the trashed files, as GLib's trash backend
// finds them on every mount.
QByteArray listedTrash()
{
    // Starts as a failure, so the listing is accepted only if the run sets the code to 0.
    int exitCode = -1;
    // The listing goes through GLib's trash backend, which is reached over a session bus; the
    // wrapper starts a private one for this single command.
    const QByteArray listing =
        qvtest::runProgram(QStringLiteral("dbus-run-session"),
                           {QStringLiteral("--"), QStringLiteral("gio"), QStringLiteral("list"), QStringLiteral("-a"),
                            QStringLiteral("trash::orig-path"), QStringLiteral("trash://")},
                           &exitCode);
    // The replacement text contains no path entries, so the caller's checks fail and print it.
    return exitCode == 0 ? listing : QByteArray("gio list failed");
}

// ~/Music is a link into a folder of a second disk: a file reached through it goes to that
// disk's own trash with its path from the disk's top, where GLib's `gio trash` puts its
// neighbour, and a trash viewer lists both with their real places.
TEST_F(DeleteFileListTest, AFileReachedThroughALinkGoesToTheTrashOfTheDiskItLiesOn)
{
    qvtest::ScratchMount disk(dir.file(QStringLiteral("disk")), "ramfs");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    // The canonical path is used because the trash and its listing name real places, while the
    // scratch path may itself lead through links.
    const QString top = QFileInfo(dir.file(QStringLiteral("disk"))).canonicalFilePath();
    makeFile(top + QStringLiteral("/Music/sub/deep.mp3"));
    makeFile(top + QStringLiteral("/Music/ours.mp3"));
    makeFile(top + QStringLiteral("/Music/theirs.mp3"));
    QDir().mkpath(dir.file(QStringLiteral("home")));
    const QString music = dir.file(QStringLiteral("home/Music"));
    ASSERT_TRUE(QFile::link(top + QStringLiteral("/Music"), music));

    // Both files are named through the link, one directly in Music and one a folder deeper, so the
    // stored path must be resolved to the disk and still keep "sub".
    EXPECT_TRUE(DeleteFileList({music + QStringLiteral("/ours.mp3"), music + QStringLiteral("/sub/deep.mp3")}, true,
                               false, failed));
    int exitCode = -1;
    // The third file is trashed by gio itself and serves as the reference: the loop below expects
    // the same layout for all three.
    qvtest::runProgram(QStringLiteral("gio"), {QStringLiteral("trash"), music + QStringLiteral("/theirs.mp3")},
                       &exitCode);
    ASSERT_EQ(exitCode, 0) << "gio trash failed";

    const QString trash = top + QStringLiteral("/.Trash-%1").arg(::geteuid());
    for (const auto &[name, path] :
         {std::pair{"ours.mp3", "Music/ours.mp3"}, std::pair{"deep.mp3", "Music/sub/deep.mp3"},
          std::pair{"theirs.mp3", "Music/theirs.mp3"}}) {
        const QString trashed = trash + QStringLiteral("/files/") + QString::fromLatin1(name);
        EXPECT_TRUE(QFileInfo::exists(trashed)) << trashed.toStdString();
        const QByteArray info = qvtest::readAll(trash + QStringLiteral("/info/") + QString::fromLatin1(name)
                                                + QStringLiteral(".trashinfo"));
        EXPECT_TRUE(info.contains(QByteArray("\nPath=") + path + '\n')) << name << ": " << info.toStdString();
    }
    // The trash belongs at the top of the mount; one inside Music would mean that the link's
    // target had been taken for the top.
    EXPECT_FALSE(QFileInfo::exists(top + QStringLiteral("/Music/.Trash-%1").arg(::geteuid())));

    const QByteArray listed = listedTrash();
    // The listing shows absolute original paths, so the relative Path= entries must have been
    // joined to the mount's top correctly.
    for (const char *name : {"/Music/ours.mp3", "/Music/sub/deep.mp3", "/Music/theirs.mp3"})
        EXPECT_TRUE(listed.contains("trash::orig-path=" + QFile::encodeName(top) + name + '\n'))
            << name << " not listed:\n"
            << listed.toStdString();
}

TEST(RemoveEmptyFolderTreeTest, NeverRemovesTheRootOrAMissingFolder)
{
    RemoveEmptyFolderTree(QStringLiteral("/"));
    RemoveEmptyFolderTree(QStringLiteral("/no/such/folder"));
    EXPECT_TRUE(QDir(QStringLiteral("/")).exists());
    // A missing folder does not count as empty, so it cannot be mistaken for one that was just
    // emptied.
    EXPECT_FALSE(IsFolderEmpty(QStringLiteral("/no/such/folder")));
}

} // namespace
