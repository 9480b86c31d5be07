// Saves of files a new file must not replace (hard-linked ones, another user's) go into the
// file's own inode: every name shows the new content; a failed write at any point leaves the
// file byte for byte as it was and says so naming the file; a disk without room for the copy
// refuses the save before the file is touched; two saves of one file never write it at once.
// After a kill, the next start puts a file back only when it holds provably the save's own
// content, and tells the user of every other file, naming it and the copy of its old content.

#include "platform/files/FileReplace.h"
#include "platform/files/RewriteNote.h"
#include "platform/files/RewriteRecovery.h"
#include "tests/platform/RewriteTestSupport.h"
#include "tests/support/LoopExt4.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rewritetest;

namespace {

using TKind = TRewriteFinding::TKind;

// What the next start made of the one record of a killed save that it left alone.
void expectToldOf(const TRewriteRecovery &recovery, TKind kind, const THardLinkedSong &file, const QString &record)
{
    ASSERT_EQ(recovery.toTell.size(), 1);
    const TRewriteFinding &finding = recovery.toTell.front();
    EXPECT_EQ(int(finding.kind), int(kind));
    EXPECT_EQ(finding.file, file.song());
    EXPECT_EQ(finding.copy, record);
    EXPECT_EQ(recovery.restored, 0);
}

// Once told, the record is a plain copy of the old content under the name told, and no later
// start speaks of it again.
void expectPlainCopyOnceTold(const TRewriteRecovery &recovery, const QString &record, const QByteArray &old)
{
    EXPECT_EQ(RecoverInterruptedRewrites().toTell.size(), 1) << "told again until the user knows";
    ForgetToldRewrites(recovery, TNotFoundRecords::Drop);
    EXPECT_TRUE(qvtest::readAll(record) == old);
    EXPECT_FALSE(QFileInfo(record).fileName().startsWith(u'.'));
    EXPECT_TRUE(RecoverInterruptedRewrites().toTell.isEmpty());
    EXPECT_TRUE(qvtest::readAll(record) == old);
}

// The next start leaves the file as it finds it, tells which file and which copy, and once told
// keeps the copy of the old content plainly under that name.
void expectLeftAloneAndTold(TKind kind, const THardLinkedSong &file, const QString &record, const QByteArray &old)
{
    const QByteArray found = qvtest::readAll(file.song());
    const TRewriteRecovery recovery = RecoverInterruptedRewrites();
    EXPECT_TRUE(qvtest::readAll(file.song()) == found);
    ASSERT_NO_FATAL_FAILURE(expectToldOf(recovery, kind, file, record));
    expectPlainCopyOnceTold(recovery, record, old);
    EXPECT_TRUE(qvtest::readAll(file.song()) == found);
}

// Writes bytes at offset of path in place, as another tag editor changes a hard-linked file.
void editInPlace(const QString &path, qint64 offset, const QByteArray &bytes, bool truncate = false)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | (truncate ? O_TRUNC : 0));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(offset)), bytes.size());
    ::close(fd);
}

} // namespace

TEST(InPlaceRewrite, AHardLinkedFileIsRewrittenInItsOwnInodeWhateverItsNewLength)
{
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(3 << 20, 1);
    THardLinkedSong file(dir.path(), old);
    const ino_t inode = statOf(file.song()).st_ino;
    const struct {
        const char *label;
        QByteArray content;
    } cases[] = {
        {"grown at the front", withGrownTag(old)},  {"grown at the end", withGrownTailTag(old)},
        {"shrunk", old.left(1000) + old.mid(5000)}, {"same length", QByteArray("XYZ") + old.mid(3)},
        {"appended", old + QByteArray(300, 't')},   {"unchanged", old},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        file.reset(old);
        const ino_t before = statOf(file.song()).st_ino;
        ReplaceFileWith(file.song(), writes(c.content), {.keepModificationTime = true});
        EXPECT_TRUE(qvtest::readAll(file.song()) == c.content);
        EXPECT_TRUE(qvtest::readAll(file.seeded()) == c.content);
        EXPECT_TRUE(file.stillLinked());
        EXPECT_EQ(statOf(file.song()).st_ino, before);
        EXPECT_EQ(statOf(file.song()).st_mtim.tv_nsec, 5);
        EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"seeded.mp3", "song.mp3"}));
        EXPECT_EQ(file.recordNames(), QStringList());
    }
    EXPECT_NE(inode, 0u);
}

TEST(InPlaceRewrite, AFailureAtAnyWriteLeavesTheFileAsItWasAndNamesIt)
{
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(3 << 20, 2);
    THardLinkedSong file(dir.path(), old);
    int inPlaceFailures = 0;
    bool writesLeft = false;
    // The first write is the new content's, into the new file; every later one is the copy's,
    // its note's, or one into the file itself.
    for (int failing = 1; !writesLeft; ++failing) {
        SCOPED_TRACE(failing);
        file.reset(old);
        TFileStream::InjectWriteFailure(failing);
        QString error;
        try {
            ReplaceFileWith(file.song(), writes(withGrownTag(old)));
        } catch (const EFileReplaceError &e) {
            error = QString::fromUtf8(e.what());
            ++inPlaceFailures;
        } catch (const EWriteError &e) {
            error = QString::fromUtf8(e.what());
            EXPECT_EQ(failing, 1) << error.toStdString();
        }
        writesLeft = TFileStream::WriteFailurePending();
        TFileStream::InjectWriteFailure(0);
        if (writesLeft) {
            EXPECT_TRUE(qvtest::readAll(file.song()) == withGrownTag(old));
        } else {
            EXPECT_TRUE(qvtest::readAll(file.song()) == old);
            EXPECT_EQ(statOf(file.song()).st_mtim.tv_nsec, 5);
            if (failing > 1) {
                EXPECT_TRUE(error.contains(u'"' + file.song() + u'"')) << error.toStdString();
            }
        }
        EXPECT_TRUE(file.stillLinked());
        EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"seeded.mp3", "song.mp3"}));
        EXPECT_EQ(file.recordNames(), QStringList());
    }
    // The copy's three blocks and its note, and the file's blocks.
    EXPECT_GE(inPlaceFailures, 7);
}

TEST(InPlaceRewrite, ADiskWithoutRoomForTheCopyRefusesInWordsAndLeavesTheFile)
{
    qvtest::SmallTmpfs disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const QByteArray old = audioLike(200 << 10, 5);
    THardLinkedSong file(disk.path(), old);
    SetRewriteRecordFolder(disk.file(QStringLiteral("records")));
    // Room for the new content, none for the copy of what it overwrites besides.
    ASSERT_TRUE(disk.fillLeaving(300 << 10));
    try {
        ReplaceFileWith(file.song(), writes(withGrownTag(old)));
        ADD_FAILURE() << "saved without room for the copy";
    } catch (const EFileReplaceError &e) {
        const QString error = QString::fromUtf8(e.what());
        EXPECT_TRUE(error.contains(u'"' + file.song() + u'"')) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("no room"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("was not changed"))) << error.toStdString();
    }
    EXPECT_TRUE(qvtest::readAll(file.song()) == old);
    EXPECT_EQ(statOf(file.song()).st_mtim.tv_nsec, 5);
    EXPECT_TRUE(file.stillLinked());
    EXPECT_EQ(qvtest::folderEntries(disk.path()), QStringList({".filler", "records", "seeded.mp3", "song.mp3"}));
    EXPECT_EQ(qvtest::folderEntries(disk.file(QStringLiteral("records"))), QStringList());

    // With the room back the same save goes through.
    disk.empty();
    ReplaceFileWith(file.song(), writes(withGrownTag(old)));
    EXPECT_TRUE(qvtest::readAll(file.seeded()) == withGrownTag(old));
}

// A save killed in the middle of its rewrite, then the file as the user or another program
// left it before the next start: the start writes only into a file that holds nothing but
// the save's old and new content; any other it leaves byte for byte, naming it and the copy.
TEST(InPlaceRewrite, TheNextStartPutsBackOnlyAFileThatHoldsNothingButTheSavesOwnContent)
{
    qvtest::LoopExt4 disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QByteArray old = audioLike(3 << 20, 11);
    const QByteArray fresh = withGrownTag(old);
    THardLinkedSong file(disk.path(), old);
    const int midRewrite = writeInTheMiddleOfTheRewrite(file, old, fresh);
    const struct {
        const char *label;
        std::function<void()> afterTheKill; // what another program does
        bool putBack;
    } cases[] = {
        {"nothing", [] {}, true},
        {"a comment changed in place", [&] { editInPlace(file.song(), 100, "a comment another editor wrote"); }, false},
        {"rewritten in place at another length",
         [&] { editInPlace(file.song(), 0, old.left(1 << 20) + "new title" + old.mid(1 << 20), true); }, false},
        {"a tag added at the end", [&] { editInPlace(file.song(), fresh.size(), "TAG added by another program"); },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        file.reset(old);
        saveInChild(file, fresh, midRewrite);
        const QByteArray torn = qvtest::readAll(file.song());
        ASSERT_TRUE(torn != old && torn != fresh) << "the kill came before or after the rewrite";
        const QString record = onlyRecord(file);
        ASSERT_FALSE(record.isEmpty());
        c.afterTheKill();
        if (c.putBack) {
            const TRewriteRecovery recovery = RecoverInterruptedRewrites(); // what the next start does
            EXPECT_EQ(recovery.restored, 1);
            EXPECT_TRUE(recovery.toTell.isEmpty());
            EXPECT_TRUE(qvtest::readAll(file.song()) == old);
            EXPECT_EQ(statOf(file.song()).st_mtim.tv_nsec, 5);
            EXPECT_EQ(file.recordNames(), QStringList());
        } else {
            ASSERT_NO_FATAL_FAILURE(expectLeftAloneAndTold(TKind::ChangedSince, file, record, old));
            EXPECT_TRUE(qvtest::readAll(file.seeded()) == qvtest::readAll(file.song()));
        }
        EXPECT_TRUE(file.stillLinked());
        QFile::remove(record);
    }
}

// A save killed in the middle of its rewrite, then another file under its name before the next
// start, also one that the file system gave the same inode number: that file is never written.
TEST(InPlaceRewrite, AFileReplacedUnderItsNameIsNeverWrittenAndItsCopyIsKept)
{
    qvtest::LoopExt4 disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QByteArray old = audioLike(3 << 20, 12);
    const QByteArray fresh = withGrownTag(old);
    const QByteArray other = audioLike(2 << 20, 13); // the song ripped again
    THardLinkedSong file(disk.path(), old);
    const int midRewrite = writeInTheMiddleOfTheRewrite(file, old, fresh);
    const QString aside = disk.path() + QStringLiteral("/download.part");
    const struct {
        const char *label;
        bool sameInodeNumber;
    } cases[] = {{"a new file renamed over it", false}, {"deleted and made again", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        file.reset(old);
        const ino_t inode = statOf(file.song()).st_ino;
        saveInChild(file, fresh, midRewrite);
        const QString record = onlyRecord(file);
        ASSERT_FALSE(record.isEmpty());
        // The user removes both names of the old song and puts the new one in its place.
        QFile::remove(file.seeded());
        if (c.sameInodeNumber) {
            QFile::remove(file.song());
            writeFile(file.song(), other);
        } else {
            writeFile(aside, other);
            ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(file.song()).constData()), 0);
        }
        ASSERT_EQ(statOf(file.song()).st_ino == inode, c.sameInodeNumber) << "the disk gave another inode number";

        ASSERT_NO_FATAL_FAILURE(expectLeftAloneAndTold(TKind::Replaced, file, record, old));
        EXPECT_TRUE(qvtest::readAll(file.song()) == other);
        QFile::remove(record);
    }
}

// A save killed in the middle of its rewrite, then its folder renamed: the torn file is out of
// the start's reach, so the user is told that it may be damaged and where its old content is,
// at every start until told.
TEST(InPlaceRewrite, AFileNoLongerFoundIsNamedAsPossiblyDamagedWithItsCopy)
{
    qvtest::ScratchDir dir;
    const QString album = dir.file(QStringLiteral("album"));
    QDir().mkpath(album);
    const QByteArray old = audioLike(3 << 20, 14);
    const QByteArray fresh = withGrownTag(old);
    THardLinkedSong file(album, old);
    const QString record = recordOfASaveKilledMidway(file, old, fresh);
    ASSERT_FALSE(record.isEmpty());
    const QString renamed = dir.file(QStringLiteral("album (2009)"));
    ASSERT_TRUE(QDir().rename(album, renamed));

    ASSERT_NO_FATAL_FAILURE(expectLeftAloneAndTold(TKind::NotFound, file, record, old));
    const QByteArray torn = qvtest::readAll(renamed + QStringLiteral("/song.mp3"));
    EXPECT_TRUE(torn != old && torn != fresh);
}

namespace {

// A save of content in a child that stops before its stopAtWrite-th write (0: never) until
// continued; it leaves with 0 when saved, 3 when refused in words for another save's sake.
pid_t startSave(const THardLinkedSong &file, const QByteArray &content, int stopAtWrite)
{
    return startChild([&] {
        TFileStream::InjectSignalAtWrite(stopAtWrite, SIGSTOP);
        try {
            ReplaceFileWith(file.song(), writes(content));
        } catch (const EFileReplaceError &e) {
            const QString error = QString::fromUtf8(e.what());
            const bool inWords =
                error.contains(u'"' + file.song() + u'"') && error.contains(QStringLiteral("by another program"))
                && error.contains(QStringLiteral("It was not changed")) && LastReplaceFailure() == error;
            ::_exit(inWords ? 3 : 4);
        }
    });
}

bool stopped(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status);
}

int exitCodeOf(pid_t child)
{
    ::kill(child, SIGCONT);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Two processes save one hard-linked file at once, one held up in the middle of its work (a
// slow disk, a busy machine): the other's save is refused in words, and the file ends as the
// first save's whole content, never a mix of the two.
TEST(InPlaceRewrite, TwoProcessesSavingOneFileNeverMixTheirContents)
{
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(3 << 20, 16);
    const QByteArray first = withGrownTag(old);
    const QByteArray second = QByteArray("ID3") + QByteArray(40000, 'd') + old.mid(3);
    THardLinkedSong file(dir.path(), old);
    const int midRewrite = writeInTheMiddleOfTheRewrite(file, old, first);

    // The first save is held in the middle of its rewrite while the second runs.
    file.reset(old);
    const pid_t held = startSave(file, first, midRewrite);
    ASSERT_TRUE(stopped(held));
    EXPECT_EQ(exitCodeOf(startSave(file, second, 0)), 3);
    EXPECT_EQ(exitCodeOf(held), 0);
    EXPECT_TRUE(qvtest::readAll(file.song()) == first) << "the second save wrote into the first's";

    // The second save looked at the file, then was held while the first saved it whole: it
    // finds the file changed once it holds the lock.
    file.reset(old);
    const pid_t late = startSave(file, second, 1); // its first write is its new content's
    ASSERT_TRUE(stopped(late));
    EXPECT_EQ(exitCodeOf(startSave(file, first, 0)), 0);
    EXPECT_EQ(exitCodeOf(late), 3);
    EXPECT_TRUE(qvtest::readAll(file.song()) == first) << "the second save wrote over the first";
    EXPECT_TRUE(file.stillLinked());
    EXPECT_EQ(file.recordNames(), QStringList());
}

// A record is taken only as the user's own file in the record folder with one name, reached
// without following a link, and only where it was made: any other is never applied.
TEST(InPlaceRewrite, ARecordThatIsNotTheOneTheSaveMadeIsNeverApplied)
{
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(3 << 20, 17);
    const QByteArray fresh = withGrownTag(old);
    THardLinkedSong file(dir.path(), old);
    const int midRewrite = writeInTheMiddleOfTheRewrite(file, old, fresh);
    const QString elsewhere = dir.file(QStringLiteral("elsewhere"));
    const struct {
        const char *label;
        std::function<void(const QString &record)> change;
    } cases[] = {
        {"given a second name",
         [&](const QString &record) {
             ASSERT_EQ(::link(QFile::encodeName(record).constData(), QFile::encodeName(elsewhere).constData()), 0);
         }},
        {"a link to the record",
         [&](const QString &record) {
             ASSERT_TRUE(QFile::rename(record, elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, record));
         }},
        {"copied back from elsewhere",
         [&](const QString &record) {
             ASSERT_TRUE(QFile::copy(record, elsewhere));
             ASSERT_TRUE(QFile::remove(record));
             ASSERT_TRUE(QFile::rename(elsewhere, record));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(elsewhere);
        file.reset(old);
        saveInChild(file, fresh, midRewrite);
        const QByteArray torn = qvtest::readAll(file.song());
        const QString record = onlyRecord(file);
        ASSERT_FALSE(record.isEmpty());
        c.change(record);
        const TRewriteRecovery recovery = RecoverInterruptedRewrites();
        EXPECT_EQ(recovery.restored, 0);
        EXPECT_TRUE(recovery.toTell.isEmpty());
        EXPECT_TRUE(qvtest::readAll(file.song()) == torn);
        QFile::remove(record);
    }
}

// A save killed in the middle of its rewrite whose process number another process got since:
// the next start puts the file back all the same, while a save that still runs, held in the
// middle of its rewrite, is left to finish.
TEST(InPlaceRewrite, ARecordIsLeftAloneOnlyWhileItsOwnSaveRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process under a chosen number";
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(3 << 20, 18);
    const QByteArray fresh = withGrownTag(old);
    THardLinkedSong file(dir.path(), old);
    const int midRewrite = writeInTheMiddleOfTheRewrite(file, old, fresh);

    file.reset(old);
    saveInChild(file, fresh, midRewrite);
    const QString record = onlyRecord(file);
    ASSERT_FALSE(record.isEmpty());
    const std::optional<qint64> maker = RewriteRecordMaker(QFileInfo(record).fileName());
    ASSERT_TRUE(maker.has_value());
    const pid_t impostor = startWaitingProcessNumbered(pid_t(*maker));
    ASSERT_EQ(impostor, pid_t(*maker)) << "cannot start a process under the saver's number: " << std::strerror(errno);
    const TRewriteRecovery recovery = RecoverInterruptedRewrites();
    endProcess(impostor);
    EXPECT_EQ(recovery.restored, 1);
    EXPECT_TRUE(qvtest::readAll(file.song()) == old);
    EXPECT_EQ(file.recordNames(), QStringList());

    file.reset(old);
    const pid_t held = startSave(file, fresh, midRewrite);
    ASSERT_TRUE(stopped(held));
    const QByteArray torn = qvtest::readAll(file.song());
    EXPECT_EQ(RecoverInterruptedRewrites().restored, 0);
    EXPECT_TRUE(qvtest::readAll(file.song()) == torn);
    EXPECT_EQ(exitCodeOf(held), 0);
    EXPECT_TRUE(qvtest::readAll(file.song()) == fresh);
    EXPECT_EQ(file.recordNames(), QStringList());
}

// A save on a removable disk killed in the middle of its rewrite (or the disk pulled out): the
// disk comes back through another device, the same file system with the file's inode and time
// of making. Plugged in before the next start, the file is put back; the start before it is
// plugged in tells that the file is not there and, asked to, keeps looking until it is.
TEST(InPlaceRewrite, ATornFileOnADiskMountedAgainThroughAnotherDeviceIsPutBack)
{
    qvtest::LoopExt4 disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QByteArray old = audioLike(3 << 20, 19);
    const QByteArray fresh = withGrownTag(old);
    THardLinkedSong file(disk.path(), old);
    const int midRewrite = writeInTheMiddleOfTheRewrite(file, old, fresh);
    const struct {
        const char *label;
        bool startBeforeTheDisk;
    } cases[] = {{"plugged in before the start", false}, {"a start before it is plugged in", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        file.reset(old);
        saveInChild(file, fresh, midRewrite);
        ASSERT_FALSE(onlyRecord(file).isEmpty());
        const dev_t before = disk.deviceNumber();
        ASSERT_TRUE(disk.unmount());
        if (c.startBeforeTheDisk) {
            const TRewriteRecovery early = RecoverInterruptedRewrites();
            ASSERT_EQ(early.toTell.size(), 1);
            EXPECT_EQ(int(early.toTell.front().kind), int(TKind::NotFound));
            ForgetToldRewrites(early, TNotFoundRecords::KeepLooking);
            EXPECT_EQ(RecoverInterruptedRewrites().toTell.size(), 1) << "told again until the disk is back";
        }
        ASSERT_TRUE(disk.mountThroughAnotherDevice()) << disk.reason().toStdString();
        ASSERT_NE(disk.deviceNumber(), before);
        const QByteArray torn = qvtest::readAll(file.song());
        ASSERT_TRUE(torn != old && torn != fresh);

        const TRewriteRecovery recovery = RecoverInterruptedRewrites();
        EXPECT_EQ(recovery.restored, 1);
        EXPECT_TRUE(recovery.toTell.isEmpty());
        EXPECT_TRUE(qvtest::readAll(file.song()) == old);
        EXPECT_TRUE(file.stillLinked());
        EXPECT_EQ(file.recordNames(), QStringList());
    }
}

// A file not found whose record the user chose to drop: the disk back later is left as it is,
// and the copy of its old content stays under the name told.
TEST(InPlaceRewrite, ADroppedRecordOfAFileNotFoundIsNeverAppliedLater)
{
    qvtest::LoopExt4 disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QByteArray old = audioLike(3 << 20, 20);
    const QByteArray fresh = withGrownTag(old);
    THardLinkedSong file(disk.path(), old);
    const QString record = recordOfASaveKilledMidway(file, old, fresh);
    ASSERT_FALSE(record.isEmpty());
    const QByteArray torn = qvtest::readAll(file.song());
    ASSERT_TRUE(disk.unmount());
    const TRewriteRecovery early = RecoverInterruptedRewrites();
    ASSERT_EQ(early.toTell.size(), 1);
    ForgetToldRewrites(early, TNotFoundRecords::Drop);
    ASSERT_TRUE(disk.mountThroughAnotherDevice()) << disk.reason().toStdString();

    const TRewriteRecovery later = RecoverInterruptedRewrites();
    EXPECT_EQ(later.restored, 0);
    EXPECT_TRUE(later.toTell.isEmpty());
    EXPECT_TRUE(qvtest::readAll(file.song()) == torn);
    EXPECT_TRUE(qvtest::readAll(record) == old);
}
