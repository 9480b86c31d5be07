/*
 * Saves over real files in scratch folders and checks what ends up on disk: bytes, mode, owner,
 * links, attributes and the folder's entries. A typical test sets up a starting state with
 * writeFile, hands ReplaceFileWith a callback that produces the new content on a TFileStream, then
 * reads the file back by name. Listing the folder afterwards catches a leftover temporary file
 * that reading the song would miss. Trouble is provoked inside the callback, through injection
 * switches that are set before a save and back to 0 after it, or in child processes that act as
 * another user or are killed.
 */
#include "platform/files/FileReplace.h"
#include "platform/files/FileOperations.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <utility>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Opening for writing empties an existing file but keeps its inode and mode. The bytes are
    // sure to be out once f is destroyed on return. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct stat statOf(const QString &path)
{
    // lstat does not follow a final link, which the S_ISLNK checks depend on: stat would describe
    // the target instead.
    struct stat st {};
    ::lstat(path.toLocal8Bit().constData(), &st);
    return st;
}

auto writes(const QList<QByteArray> &chunks)
{
    // The chunks are captured by value, so the callback does not depend on the caller's list. Each
    // chunk is one WriteBytes call, which lets a test choose the failing write by its number.
    return [chunks](TFileStream &f) {
        for (const QByteArray &c : chunks)
            f.WriteBytes(c);
    };
}

QByteArray attribute(const QString &path, const char *name)
{
    // A missing attribute, an empty one and one larger than these 4096 bytes all come back as an
    // empty array, so a comparison with the expected bytes fails for each of them.
    QByteArray value(4096, '\0');
    const ssize_t n = ::getxattr(path.toLocal8Bit().constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

// An access control list as the system stores it: owner rw, user 40001 r, group r, mask r,
// others r.
QByteArray aclGivingUserRead(uint32_t uid)
{
    QByteArray acl;
    // One entry is 8 bytes: tag, permissions and id in the machine's byte order. With the 4-byte
    // version in front, five entries make 4 + 5 * 8 = 44 bytes. The test compares the stored
    // attribute byte for byte, so the order of the entries matters too.
    const auto add = [&acl](uint16_t tag, uint16_t perm, uint32_t id) {
        acl.append(reinterpret_cast<const char *>(&tag), 2);
        acl.append(reinterpret_cast<const char *>(&perm), 2);
        acl.append(reinterpret_cast<const char *>(&id), 4);
    };
    // Only the entry for a named user carries a real id; the others hold this filler.
    const uint32_t version = 2, undefined = 0xffffffffu;
    acl.append(reinterpret_cast<const char *>(&version), 4);
    add(0x01, 6, undefined);
    add(0x02, 4, uid);
    add(0x04, 4, undefined);
    add(0x10, 4, undefined);
    add(0x20, 4, undefined);
    return acl;
}

// Lets other users into a scratch folder (the scratch root itself is private to the test).
void openToOtherUsers(const QString &folder)
{
    ::chmod(qvtest::scratchRoot().toLocal8Bit().constData(), 0711);
    ::chmod(folder.toLocal8Bit().constData(), 0777);
}

// The system stamps changes from a coarse clock: a change within the same tick as the file's
// last one would keep its change time.
void waitUntilTheClockPasses(const struct timespec &stamp)
{
    // The comparison is strict, since an equal stamp means the same tick. For a stamp of 10 s and
    // 900 ns, 10 s and 900 ns does not pass, while 11 s and 0 ns does.
    const auto passed = [&] {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > stamp.tv_sec || (now.tv_sec == stamp.tv_sec && now.tv_nsec > stamp.tv_nsec);
    };
    // Gives up after 1000 sleeps of at least a millisecond, so a clock that stands still fails the
    // test instead of hanging it.
    for (int i = 0; i < 1000 && !passed(); ++i)
        ::usleep(1000);
    ASSERT_TRUE(passed());
}

// An exception cannot cross from a child process to the test, so the outcome becomes a number: 0
// for saved, 3 for a refusal by the replacement, 4 for anything else. A test that expects 3 thus
// cannot pass on an unrelated error.
int replaceInChild(const QString &path, const QByteArray &content)
{
    try {
        ReplaceFileWith(path, writes({content}));
        return 0;
    } catch (const EFileReplaceError &) {
        return 3;
    } catch (...) {
        return 4;
    }
}

} // namespace

TEST(FileReplace, ReplacesContentKeepingPermissionsAndOptionallyTheTime)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("song.mp3");
    writeFile(path, "old content");
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0640), 0);
    // Access time first, then modification time. The odd nanoseconds matter: a save that restored
    // whole seconds only would pass the tv_sec check and fail the tv_nsec one.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), old, 0), 0);

    ReplaceFileWith(path, writes({"new ", "content"}), {.keepModificationTime = true});
    EXPECT_EQ(qvtest::readAll(path), QByteArray("new content"));
    struct stat st = statOf(path);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"song.mp3"}));

    // Without the option the file gets a current time, which cannot equal the old second set
    // above.
    ReplaceFileWith(path, writes({"third"}));
    EXPECT_NE(statOf(path).st_mtim.tv_sec, 1000000000);
}

TEST(FileReplace, ReplacesTheTargetOfASymbolicLink)
{
    qvtest::ScratchDir dir;
    QDir().mkpath(dir.file("music"));
    const QString target = dir.file("music/real.mp3");
    writeFile(target, "audio");
    const QString link = dir.file("link.mp3");
    // The link text is relative, so it resolves from the link's own folder, not from the process's
    // working directory.
    ASSERT_EQ(::symlink("music/real.mp3", link.toLocal8Bit().constData()), 0);

    ReplaceFileWith(link, writes({"tagged audio"}));
    // A rename onto the link's own name would have put a regular file here and left real.mp3 with
    // the old bytes.
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    EXPECT_EQ(qvtest::readAll(target), QByteArray("tagged audio"));
    EXPECT_EQ(qvtest::folderEntries(dir.file("music")), QStringList({"real.mp3"}));

    // A dangling link gets its target created; the link stays a link.
    const QString dangling = dir.file("dangling.mp3");
    ASSERT_EQ(::symlink("music/new.mp3", dangling.toLocal8Bit().constData()), 0);
    ReplaceFileWith(dangling, writes({"x"}));
    EXPECT_TRUE(S_ISLNK(statOf(dangling).st_mode));
    EXPECT_EQ(qvtest::readAll(dir.file("music/new.mp3")), QByteArray("x"));
}

TEST(FileReplace, AnyFailureLeavesTheOriginalAndNoTemporaryFile)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("song.mp3");
    const QByteArray original("original bytes of the song");
    writeFile(path, original);

    // The callback makes three writes, so a failure is asked for at the first, the middle and the
    // last of them.
    for (int failingWrite : {1, 2, 3}) {
        TFileStream::InjectWriteFailure(failingWrite);
        EXPECT_THROW(ReplaceFileWith(path, writes({"a", "b", "c"})), EWriteError) << failingWrite;
        TFileStream::InjectWriteFailure(0);
        EXPECT_EQ(qvtest::readAll(path), original);
        EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"song.mp3"}));
    }
    // An exception of the writer's own must come out with its type unchanged, after the
    // half-written copy is gone.
    EXPECT_THROW(ReplaceFileWith(path,
                                 [](TFileStream &f) {
                                     f.WriteBytes("half");
                                     throw std::runtime_error("writer gave up");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(qvtest::readAll(path), original);
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"song.mp3"}));

    QDir().mkpath(dir.file("folder"));
    EXPECT_THROW(ReplaceFileWith(dir.file("folder"), writes({"x"})), EFileReplaceError);
    EXPECT_THROW(ReplaceFileWith(dir.file("missing/x.mp3"), writes({"x"})), EFOpenError);
    // The listing also shows that the refused save did not create the "missing" folder on its way.
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"folder", "song.mp3"}));
}

// The folder's flush after the new file got its name fails (a disk that reports an error, one
// pulled out): the save says so, naming the file, rather than count as done.
TEST(FileReplace, AFailedFlushOfTheFolderAfterTheNameFailsTheSaveInWords)
{
    qvtest::ScratchDir dir;
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "replacing a file" : "a new file");
        const QString path = dir.file(exists ? "song.mp3" : "new.mp3");
        if (exists)
            writeFile(path, "original bytes of the song");
        InjectFolderFlushFailure(1);
        try {
            ReplaceFileWith(path, writes({"fresh"}));
            ADD_FAILURE() << "reported as saved";
        } catch (const EFileReplaceError &e) {
            const QString error = QString::fromUtf8(e.what());
            EXPECT_TRUE(error.contains(u'"' + path + u'"') && error.contains(QStringLiteral("did not confirm")))
                << e.what();
        }
        InjectFolderFlushFailure(0);
        // Unlike the failures above, this one comes after the rename, so the new content is
        // already in place although the save threw. A caller must not take this error to mean that
        // the old file is still there.
        EXPECT_EQ(qvtest::readAll(path), QByteArray("fresh"));
    }
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"new.mp3", "song.mp3"}));
}

// Another program's save between the read of the file and its replacement is never written
// over: whether it rewrote the file in place (even keeping its size and time), put another file
// under its name, or holds it at this moment.
TEST(FileReplace, RefusesWhenAnotherProgramChangedTheFileMeanwhile)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("song.mp3");
    const QByteArray local = path.toLocal8Bit();
    // One way to interfere: otherWriter runs in the middle of our save, left is the content that
    // must survive it, and why is a piece of the expected message.
    struct TCase {
        const char *name;
        std::function<void()> otherWriter;
        QByteArray left;
        const char *why;
    };
    const auto inPlaceKeepingSizeAndTime = [&] {
        const struct stat before = statOf(path);
        // ReadWrite does not empty the file, so "OTHER" covers the first five bytes of "original
        // content" and gives "OTHERnal content", 16 bytes as before.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("OTHER");
        // Closed before the times are put back: buffered bytes written later would stamp a new
        // modification time.
        f.close();
        // Size and modification time now match the old ones. The change time still moves, because
        // utimensat updates it and offers no way to set it.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, local.constData(), times, 0), 0);
    };
    const auto replacedByRename = [&] {
        // The rename brings in a different inode, with a size and time of its own.
        writeFile(dir.file("other.tmp"), "other program's save");
        ASSERT_EQ(::rename(dir.file("other.tmp").toLocal8Bit().constData(), local.constData()), 0);
    };
    const auto grown = [&] {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(" and more");
    };
    // Lives outside the lambda so that the lock is still held when the callback has returned and
    // the replacement is due.
    int lockedFd = -1;
    const auto lockedBySomeoneElse = [&] {
        lockedFd = ::open(local.constData(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // This kind of lock belongs to the open file description, not to the process, so it
        // conflicts with a lock taken through another descriptor of this same process. An ordinary
        // F_SETLK lock would not. The zero length covers the whole file.
        ASSERT_EQ(::fcntl(lockedFd, F_OFD_SETLK, &lock), 0);
    };
    const TCase cases[] = {
        {"in place, same size and time", inPlaceKeepingSizeAndTime, "OTHERnal content", "changed by another program"},
        {"another file under the name", replacedByRename, "other program's save", "changed by another program"},
        {"grown", grown, "original content and more", "changed by another program"},
        {"locked", lockedBySomeoneElse, "original content", "being saved by another program"},
    };
    for (const TCase &c : cases) {
        writeFile(path, "original content");
        // Without the wait, the in-place edit could fall in the same tick as writeFile and leave
        // no trace in the change time.
        waitUntilTheClockPasses(statOf(path).st_ctim);
        try {
            ReplaceFileWith(path, [&](TFileStream &f) {
                // Our bytes are written first, so the other program acts after the save has begun
                // and before the file is replaced.
                f.WriteBytes("our save");
                c.otherWriter();
            });
            ADD_FAILURE() << c.name << ": the save replaced the file";
        } catch (const EFileReplaceError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.why))) << c.name << ": " << e.what();
            EXPECT_EQ(LastReplaceFailure(), QString::fromUtf8(e.what()));
        }
        EXPECT_EQ(qvtest::readAll(path), c.left) << c.name;
        EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"song.mp3"})) << c.name;
        // Closing drops the lock before the next round, and the exchange to -1 keeps a later round
        // from closing a reused descriptor number.
        if (lockedFd >= 0)
            ::close(std::exchange(lockedFd, -1));
    }
    // A file the user marked read-only is still replaced, under a lock for reading.
    writeFile(path, "original content");
    ASSERT_EQ(::chmod(local.constData(), 0444), 0);
    ReplaceFileWith(path, writes({"saved"}));
    EXPECT_EQ(qvtest::readAll(path), QByteArray("saved"));
}

TEST(FileReplace, CreatesAMissingFile)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("new.mp3");
    ReplaceFileWith(path, writes({"fresh"}));
    EXPECT_EQ(qvtest::readAll(path), QByteArray("fresh"));
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(statOf(path).st_mode & 0777, 0666u & ~mask);
}

TEST(FileReplace, ReplacesAFileWhoseNameIsAsLongAsTheSystemAllows)
{
    qvtest::ScratchDir dir;
    // 255 bytes: ASCII alone, and two-byte characters that a cut must not split.
    for (const QString &name : {QString(255, u'a'), QString(127, u'\u00e9') + u'x'}) {
        // The second name takes 127 * 2 + 1 = 255 bytes in UTF-8. With no room left to append
        // anything, a temporary name built from it has to be shortened.
        const QString path = dir.file(name);
        writeFile(path, "old");
        ASSERT_EQ(qvtest::readAll(path), QByteArray("old"));
        ReplaceFileWith(path, writes({"new"}));
        EXPECT_EQ(qvtest::readAll(path), QByteArray("new"));
        EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({name}));
        // Removed so that the next round's listing holds one name again.
        QFile::remove(path);
    }
}

TEST(FileReplace, FollowsLinkedFoldersAsTheSystemDoes)
{
    // lib -> store/lib, and store/lib/song.mp3 -> ../other/song.mp3: the ".." climbs from
    // store/lib, so the song is store/other/song.mp3 and never the unrelated other/song.mp3.
    qvtest::ScratchDir dir;
    for (const char *folder : {"store/lib", "store/other", "other"})
        QDir().mkpath(dir.file(folder));
    writeFile(dir.file("store/other/song.mp3"), "the song");
    writeFile(dir.file("other/song.mp3"), "an unrelated file");
    ASSERT_EQ(::symlink("store/lib", dir.file("lib").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("../other/song.mp3", dir.file("store/lib/song.mp3").toLocal8Bit().constData()), 0);

    // The expected folder is made canonical as well, because the path of the scratch folder may
    // itself run through links.
    EXPECT_EQ(ResolveReplaceTarget(dir.file("lib/song.mp3")),
              QDir(dir.file("store/other")).canonicalPath() + "/song.mp3");
    ReplaceFileWith(dir.file("lib/song.mp3"), writes({"the song, tagged"}));
    EXPECT_EQ(qvtest::readAll(dir.file("store/other/song.mp3")), QByteArray("the song, tagged"));
    EXPECT_EQ(qvtest::readAll(dir.file("other/song.mp3")), QByteArray("an unrelated file"));
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("store/lib/song.mp3")).st_mode));
}

TEST(FileReplace, KeepsHardLinksTogetherAndKeepsAttributes)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("song.mp3");
    writeFile(path, "audio");
    ASSERT_EQ(::link(path.toLocal8Bit().constData(), dir.file("seeded.mp3").toLocal8Bit().constData()), 0);
    ReplaceFileWith(path, writes({"tagged audio"}));
    EXPECT_EQ(qvtest::readAll(dir.file("seeded.mp3")), QByteArray("tagged audio"));
    // A rename would give song.mp3 a new inode and leave seeded.mp3 with the old audio. One shared
    // inode shows that the content was written into the existing file.
    EXPECT_EQ(statOf(path).st_ino, statOf(dir.file("seeded.mp3")).st_ino);
    // Back to a single name, so the attribute checks below cover a file without hard links.
    ASSERT_EQ(::unlink(dir.file("seeded.mp3").toLocal8Bit().constData()), 0);

    const QByteArray p = path.toLocal8Bit();
    if (::setxattr(p.constData(), "user.origin", "rip", 3, 0) != 0)
        GTEST_SKIP() << "no extended attributes here";
    const QByteArray acl = aclGivingUserRead(40001);
    // A file system may take user attributes and still refuse access lists, so that part is
    // checked only where setting one worked.
    const bool withAcl =
        ::setxattr(p.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
    ReplaceFileWith(path, writes({"tagged"}));
    EXPECT_EQ(qvtest::readAll(path), QByteArray("tagged"));
    EXPECT_EQ(attribute(path, "user.origin"), QByteArray("rip"));
    if (withAcl) {
        EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl);
    }
}

TEST(FileReplace, NeverGivesAnotherUsersFileToTheEditor)
{
    if (!qvtest::CanActAsOtherUsers())
        GTEST_SKIP() << "needs root to act as two users";
    constexpr uid_t editor = 40001, owner = 40002;
    constexpr gid_t foreignGroup = 40003;
    qvtest::ScratchDir dir;
    openToOtherUsers(dir.path());

    // Another user's set-user-ID program under a song's name in a shared folder, open to all:
    // written in its own place, it stays the owner's, and the system takes the set-user-ID bit.
    const QString program = dir.file("song.mp3");
    writeFile(program, "owner's program");
    ASSERT_EQ(::chown(program.toLocal8Bit().constData(), owner, owner), 0);
    // The mode is set after the owner, since a change of owner can clear the set-user-ID bit.
    ASSERT_EQ(::chmod(program.toLocal8Bit().constData(), 04777), 0);
    EXPECT_EQ(qvtest::RunInChildAs(editor, editor, [&] { return replaceInChild(program, "tagged"); }), 0);
    // The folder is open to all, so the editor could have renamed a new file over this one, and
    // that file would belong to the editor.
    EXPECT_EQ(statOf(program).st_uid, owner);
    EXPECT_EQ(statOf(program).st_mode & 07777, 0777u);
    EXPECT_EQ(qvtest::readAll(program), QByteArray("tagged"));

    // Another user's song the editor may not write is refused and stays as it was.
    const QString theirs = dir.file("theirs.mp3");
    writeFile(theirs, "their song");
    ASSERT_EQ(::chown(theirs.toLocal8Bit().constData(), owner, owner), 0);
    ASSERT_EQ(::chmod(theirs.toLocal8Bit().constData(), 0644), 0);
    // The folder would allow a rename here too; what forbids the save is the file's own mode 0644,
    // which gives others no write permission.
    EXPECT_EQ(qvtest::RunInChildAs(editor, editor, [&] { return replaceInChild(theirs, "tagged"); }), 3);
    EXPECT_EQ(qvtest::readAll(theirs), QByteArray("their song"));
    EXPECT_EQ(statOf(theirs).st_uid, owner);

    // The editor's own file in a group the editor is not in: saved, without set-group-ID.
    const QString own = dir.file("own.mp3");
    writeFile(own, "audio");
    ASSERT_EQ(::chown(own.toLocal8Bit().constData(), editor, foreignGroup), 0);
    ASSERT_EQ(::chmod(own.toLocal8Bit().constData(), 02775), 0);
    EXPECT_EQ(qvtest::RunInChildAs(editor, editor, [&] { return replaceInChild(own, "tagged"); }), 0);
    EXPECT_EQ(qvtest::readAll(own), QByteArray("tagged"));
    EXPECT_EQ(statOf(own).st_uid, editor);
    // 02775 without the set-group-ID bit is 0775; the other bits stay.
    EXPECT_EQ(statOf(own).st_mode & 07777, 0775u);
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"own.mp3", "song.mp3", "theirs.mp3"}));
}

TEST(FileReplace, AProcessKilledMidwayLeavesNoPartialCopy)
{
    qvtest::ScratchDir dir;
    const QString song = dir.file("song.mp3");
    const QByteArray audio(1 << 20, 'a');
    writeFile(song, audio);
    // The content is 1 MiB, so a 64 KiB limit ends the child about a sixteenth of the way in.
    constexpr rlim_t limit = 64 * 1024;
    // 128 plus the signal number shows that the child died from SIGXFSZ and did not return 0, 3 or
    // 4. A killed process runs no destructors or handlers, so the clean folder below cannot be the
    // work of cleanup code in the child.
    EXPECT_EQ(
        qvtest::RunInChildKilledAfterWriting(limit, [&] { return replaceInChild(song, QByteArray(1 << 20, 'b')); }),
        128 + SIGXFSZ);
    EXPECT_EQ(qvtest::RunInChildKilledAfterWriting(
                  limit, [&] { return SafeCopyFile(song, dir.file("copy.mp3"), TExistingTarget::Keep).ok ? 0 : 3; }),
              128 + SIGXFSZ);
    EXPECT_EQ(qvtest::readAll(song), audio);
    EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"song.mp3"}));
}
