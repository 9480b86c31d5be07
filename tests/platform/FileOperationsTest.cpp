/*
 * Runs copy, move and rename on real files in a scratch folder and checks three things: what ends
 * up at source and target, which errno a refusal reports, and what is left behind after a failure.
 * Small helpers write known contents and set or read file attributes, and a folder in /dev/shm
 * serves as the target for moves that cross file systems. Failures are provoked with existing
 * targets, a file size limit, unwritable folders and things that are not regular files. Tests that
 * depend on a second file system or an unwritable folder skip themselves where the machine offers
 * none.
 */
#include "platform/files/FileOperations.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnwritableFolder.h"
#include "tests/tags1/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces any earlier content, as WriteOnly truncates. The QFile is closed on return, so the
// bytes are visible to whatever the test calls next.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Bytes whose value depends on their position. With i * 7 alone the pattern would repeat every 256
// bytes; i / 251 shifts it. With seed 3, byte 0 is 3 and byte 256 is 3 + 1792 + 1 = 1796, stored
// as 4. Neighbouring 256-byte blocks therefore never match, and a block copied twice or swapped
// with the next one shows up.
QByteArray content(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 251);
    return bytes;
}

// Uses lstat, so a symbolic link is described itself and not the file it points to. On failure the
// zeroed structure is returned.
struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Sets access and modification time alike, in whole seconds. Call it after the last write to the
// file, which would otherwise move the time on.
void setTime(const QString &path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A folder on another file system than the scratch folder, or none.
struct OtherFileSystem {
    QTemporaryDir dir{QStringLiteral("/dev/shm/qv-test-XXXXXX")};
    // Different device numbers mean that a plain rename cannot reach the target, so a move has to
    // copy and delete. An invalid folder is ruled out first, since it has no path worth comparing.
    bool usable(const QString &than) const { return dir.isValid() && statOf(dir.path()).st_dev != statOf(than).st_dev; }
    QString file(const QString &name) const { return dir.filePath(name); }
};

} // namespace

TEST(FileOperations, RenameNeverReplacesAndKeepsBothFilesOnRefusal)
{
    qvtest::ScratchDir dir;
    const QString a = dir.file("a.mp3"), b = dir.file("b.mp3");
    writeFile(a, "first");
    writeFile(b, "second");

    const TFileOpResult refused = SafeRenameFile(a, b);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorCode, EEXIST);
    // The text must be the system's own message for the same errno, so code and text cannot drift
    // apart.
    EXPECT_EQ(refused.errorText, QString::fromLocal8Bit(strerror(EEXIST)));
    EXPECT_EQ(qvtest::readAll(a), QByteArray("first"));
    EXPECT_EQ(qvtest::readAll(b), QByteArray("second"));

    EXPECT_TRUE(SafeRenameFile(a, dir.file("c.mp3")).ok);
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"b.mp3", "c.mp3"}));
    EXPECT_EQ(qvtest::readAll(dir.file("c.mp3")), QByteArray("first"));

    // Case matters on Linux: "B.mp3" is a new name beside "b.mp3".
    EXPECT_TRUE(SafeRenameFile(dir.file("c.mp3"), dir.file("B.mp3")).ok);
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"B.mp3", "b.mp3"}));

    // A missing source is reported as such, even though the target name is free.
    const TFileOpResult missing = SafeRenameFile(dir.file("gone.mp3"), dir.file("x.mp3"));
    EXPECT_EQ(missing.errorCode, ENOENT);
}

TEST(FileOperations, CopyKeepsPermissionsAndTimeAndLeavesNoTemporaryFile)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file("out"));
    const QString source = dir.file("song.flac");
    const QByteArray bytes = content(3 * 1024 * 1024 + 17, 3); // more than one copy chunk
    writeFile(source, bytes);
    ::chmod(QFile::encodeName(source).constData(), 0640);
    setTime(source, 1000000000);

    const QString target = dir.file("out/song.flac");
    ASSERT_TRUE(SafeCopyFile(source, target, TExistingTarget::Keep).ok);
    EXPECT_EQ(qvtest::readAll(target), bytes);
    EXPECT_EQ(qvtest::readAll(source), bytes);
    // The mask drops the file type bits of st_mode and keeps the permissions. 0640 is not what a
    // new file gets under the common umask 022, so the mode must really have been carried over.
    EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
    EXPECT_EQ(statOf(target).st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(qvtest::folderEntries(dir.file("out")), QStringList({"song.flac"}));
}

TEST(FileOperations, CopyOntoAnExistingTargetOnlyWhenAskedAndNeverOntoItself)
{
    qvtest::ScratchDir dir;
    const QString source = dir.file("a.mp3"), target = dir.file("b.mp3");
    writeFile(source, "new");
    writeFile(target, "old");

    const TFileOpResult kept = SafeCopyFile(source, target, TExistingTarget::Keep);
    EXPECT_EQ(kept.errorCode, EEXIST);
    EXPECT_EQ(qvtest::readAll(target), QByteArray("old"));

    ASSERT_TRUE(SafeCopyFile(source, target, TExistingTarget::Replace).ok);
    EXPECT_EQ(qvtest::readAll(target), QByteArray("new"));

    // The same file under any name: itself, a hard link, a symbolic link.
    ::link(QFile::encodeName(source).constData(), QFile::encodeName(dir.file("hard.mp3")).constData());
    ::symlink("a.mp3", QFile::encodeName(dir.file("soft.mp3")).constData());
    // Each of these names leads to the file being copied. Opening such a target for writing with
    // truncation would empty the source, which is why its content is read back after every
    // attempt.
    for (const QString &same : {source, dir.file("hard.mp3"), dir.file("soft.mp3")}) {
        for (const TExistingTarget existing : {TExistingTarget::Keep, TExistingTarget::Replace}) {
            const TFileOpResult refused = SafeCopyFile(source, same, existing);
            EXPECT_FALSE(refused.ok) << same.toStdString();
            EXPECT_EQ(qvtest::readAll(source), QByteArray("new"));
            // The refusal cannot be left to rename(): for two hard links to one file it does
            // nothing and reports success.
            EXPECT_FALSE(SafeMoveFile(source, same, existing).ok) << same.toStdString();
            EXPECT_EQ(qvtest::readAll(source), QByteArray("new"));
        }
    }
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"a.mp3", "b.mp3", "hard.mp3", "soft.mp3"}));
}

TEST(FileOperations, CopyThatFailsMidwayLeavesNoPartialTarget)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file("out"));
    const QString source = dir.file("big.wav");
    const QByteArray bytes = content(512 * 1024, 9);
    writeFile(source, bytes);
    writeFile(dir.file("out/old.wav"), "old");

    TFileOpResult result;
    {
        // The 512 KiB source had to be written before this limit of 128 KiB applies. The copy can
        // then start but not finish, which is the case that could leave a partial file.
        tagtest::FileSizeLimit limit(128 * 1024); // a full disk, as far as this process can tell
        result = SafeCopyFile(source, dir.file("out/big.wav"), TExistingTarget::Keep);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorCode, EFBIG);
        // An existing target chosen for replacing stays whole as well.
        EXPECT_FALSE(SafeCopyFile(source, dir.file("out/old.wav"), TExistingTarget::Replace).ok);
    }
    EXPECT_EQ(qvtest::folderEntries(dir.file("out")), QStringList({"old.wav"}));
    EXPECT_EQ(qvtest::readAll(dir.file("out/old.wav")), QByteArray("old"));
    EXPECT_EQ(qvtest::readAll(source), bytes);

    // The target folder is not created on demand; its absence is an error.
    const TFileOpResult missingFolder = SafeCopyFile(source, dir.file("nowhere/big.wav"), TExistingTarget::Keep);
    EXPECT_EQ(missingFolder.errorCode, ENOENT);
}

TEST(FileOperations, OnlyRegularFilesAreCopied)
{
    qvtest::ScratchDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("pipe.mp3")).constData(), 0600), 0);
    QDir().mkpath(dir.file("folder.mp3"));
    // A pipe without a writer would hold a plain open for ever.
    EXPECT_EQ(SafeCopyFile(dir.file("pipe.mp3"), dir.file("copy1.mp3"), TExistingTarget::Keep).errorCode, ENXIO);
    EXPECT_EQ(SafeCopyFile(dir.file("folder.mp3"), dir.file("copy2.mp3"), TExistingTarget::Keep).errorCode, EISDIR);
    // Neither refused copy may have created its target name.
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"folder.mp3", "pipe.mp3"}));
}

TEST(FileOperations, CopyIntoAnUnwritableFolderFails)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file("locked"));
    writeFile(dir.file("a.mp3"), "audio");
    // Declared after dir and so destroyed before it, which means the scratch folder outlives the
    // lock.
    qvtest::UnwritableFolder locked(dir.file("locked"));
    if (!locked.active())
        GTEST_SKIP() << "no way to make a folder unwritable here";
    const TFileOpResult result = SafeCopyFile(dir.file("a.mp3"), dir.file("locked/a.mp3"), TExistingTarget::Keep);
    EXPECT_FALSE(result.ok);
    // Either code is accepted, because the system may refuse with one or the other depending on
    // how the folder was made unwritable.
    EXPECT_TRUE(result.errorCode == EACCES || result.errorCode == EPERM) << result.errorCode;
    EXPECT_FALSE(result.errorText.isEmpty());
    const TFileOpResult move = SafeMoveFile(dir.file("a.mp3"), dir.file("locked/a.mp3"), TExistingTarget::Keep);
    EXPECT_FALSE(move.ok);
    EXPECT_EQ(qvtest::readAll(dir.file("a.mp3")), QByteArray("audio"));
}

TEST(FileOperations, MoveWithinAFileSystemRefusesAnExistingTargetUnlessReplacing)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file("to"));
    writeFile(dir.file("a.mp3"), "a");
    writeFile(dir.file("to/a.mp3"), "other");

    EXPECT_EQ(SafeMoveFile(dir.file("a.mp3"), dir.file("to/a.mp3"), TExistingTarget::Keep).errorCode, EEXIST);
    EXPECT_EQ(qvtest::readAll(dir.file("a.mp3")), QByteArray("a"));
    EXPECT_EQ(qvtest::readAll(dir.file("to/a.mp3")), QByteArray("other"));

    ASSERT_TRUE(SafeMoveFile(dir.file("a.mp3"), dir.file("to/a.mp3"), TExistingTarget::Replace).ok);
    EXPECT_FALSE(QFile::exists(dir.file("a.mp3")));
    EXPECT_EQ(qvtest::readAll(dir.file("to/a.mp3")), QByteArray("a"));
}

TEST(FileOperations, MoveToAnotherFileSystemCopiesFlushesThenDeletes)
{
    qvtest::ScratchDir dir;
    OtherFileSystem other;
    if (!other.usable(dir.path()))
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    const QString source = dir.file("song.mp3");
    // The odd size cannot be a multiple of an even chunk size, so the last piece of the copy is a
    // short one.
    const QByteArray bytes = content(2 * 1024 * 1024 + 5, 1);
    writeFile(source, bytes);
    setTime(source, 1200000000);

    ASSERT_TRUE(SafeMoveFile(source, other.file("song.mp3"), TExistingTarget::Keep).ok);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(qvtest::readAll(other.file("song.mp3")), bytes);
    EXPECT_EQ(statOf(other.file("song.mp3")).st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(qvtest::folderEntries(other.dir.path()), QStringList({"song.mp3"}));

    // Back again onto an existing name: refused, both intact; replaced when asked.
    writeFile(source, "newer");
    // The refusal has to hold on the copying path too, where no rename within one file system can
    // detect the existing name.
    EXPECT_EQ(SafeMoveFile(source, other.file("song.mp3"), TExistingTarget::Keep).errorCode, EEXIST);
    EXPECT_EQ(qvtest::readAll(source), QByteArray("newer"));
    EXPECT_EQ(qvtest::readAll(other.file("song.mp3")), bytes);
    ASSERT_TRUE(SafeMoveFile(source, other.file("song.mp3"), TExistingTarget::Replace).ok);
    // The new content is 5 bytes long and the old one over 2 MiB, so overwriting in place without
    // truncating would leave a tail and fail here.
    EXPECT_EQ(qvtest::readAll(other.file("song.mp3")), QByteArray("newer"));
    EXPECT_FALSE(QFile::exists(source));
}

TEST(FileOperations, FailedMoveToAnotherFileSystemKeepsTheSourceAndLeavesNoCopy)
{
    qvtest::ScratchDir dir;
    OtherFileSystem other;
    if (!other.usable(dir.path()))
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    const QByteArray bytes = content(400 * 1024, 5);
    // The source gets a folder of its own, so that this folder alone can be locked later while the
    // rest stays writable.
    QDir().mkpath(dir.file("in"));
    const QString source = dir.file("in/song.mp3");
    writeFile(source, bytes);

    {
        tagtest::FileSizeLimit limit(100 * 1024);
        EXPECT_EQ(SafeMoveFile(source, other.file("song.mp3"), TExistingTarget::Keep).errorCode, EFBIG);
    }
    EXPECT_EQ(qvtest::readAll(source), bytes);
    EXPECT_TRUE(qvtest::folderEntries(other.dir.path()).isEmpty());

    // The copy succeeds but the source cannot be deleted: the copy goes again.
    qvtest::UnwritableFolder locked(dir.file("in"));
    if (!locked.active())
        GTEST_SKIP() << "no way to make a folder unwritable here";
    // Reading the source still works, but removing a name needs write permission on its folder.
    // The move therefore fails only at its last step, after the copy is complete.
    const TFileOpResult result = SafeMoveFile(source, other.file("song.mp3"), TExistingTarget::Keep);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.errorCode == EACCES || result.errorCode == EPERM) << result.errorCode;
    EXPECT_EQ(qvtest::readAll(source), bytes);
    // If the copy stayed, a move reported as failed would leave the song in both places.
    EXPECT_TRUE(qvtest::folderEntries(other.dir.path()).isEmpty());
}
