// Saves of files a new file must not replace (hard-linked ones, another user's) go into the
// file's own inode: every name shows the new content; a failed write at any point leaves the
// file byte for byte as it was and says so naming the file; a process killed midway is put
// right by the next start's check from the copy kept aside; a disk without room for that copy
// refuses the save before the file is touched.

#include "platform/files/FileReplace.h"
#include "platform/files/InPlaceRewrite.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Bytes that differ from any shifted copy of themselves: a grown tag moves every later byte.
QByteArray audioLike(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

auto writes(const QByteArray &content)
{
    return [content](TFileStream &f) { f.WriteBytes(content); };
}

// A song with a second name in a seeding folder, both in folder, and the notes of rewrites
// in a folder of their own while the object lives.
class THardLinkedSong {
public:
    explicit THardLinkedSong(const QString &folder, const QByteArray &content = audioLike(3 << 20, 7))
        : song_(folder + QStringLiteral("/song.mp3")), seeded_(folder + QStringLiteral("/seeded.mp3")),
          notes_(qvtest::scratchRoot() + QStringLiteral("/rewrite-notes"))
    {
        reset(content);
        QDir(notes_).removeRecursively();
        SetRewriteRecordFolder(notes_);
    }
    ~THardLinkedSong() { SetRewriteRecordFolder(QString()); }

    void reset(const QByteArray &content) const
    {
        QFile::remove(seeded_);
        writeFile(song_, content);
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 5}};
        ::utimensat(AT_FDCWD, QFile::encodeName(song_).constData(), times, 0);
        ::link(QFile::encodeName(song_).constData(), QFile::encodeName(seeded_).constData());
    }
    const QString &song() const { return song_; }
    const QString &seeded() const { return seeded_; }
    QStringList notes() const { return qvtest::folderEntries(notes_); }
    bool stillLinked() const { return statOf(song_).st_ino == statOf(seeded_).st_ino && statOf(song_).st_nlink == 2; }

private:
    QString song_;
    QString seeded_;
    QString notes_;
};

// A tag 20 kB larger at the front, the audio behind it unchanged.
QByteArray withGrownTag(const QByteArray &old)
{
    return QByteArray("ID3") + QByteArray(20000, 'c') + old.mid(3);
}

pid_t startChild(const std::function<void()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}

bool hasKeptCopy(const QString &folder)
{
    for (const QString &name : qvtest::folderEntries(folder))
        if (name.endsWith(kRewriteCopyExtension))
            return true;
    return false;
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
        {"grown at the front", withGrownTag(old)},
        {"shrunk", old.left(1000) + old.mid(5000)},
        {"same length", QByteArray("XYZ") + old.mid(3)},
        {"appended", old + QByteArray(300, 't')},
        {"unchanged", old},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        file.reset(old);
        ReplaceFileWith(file.song(), writes(c.content), {.keepModificationTime = true});
        EXPECT_EQ(qvtest::readAll(file.song()), c.content);
        EXPECT_EQ(qvtest::readAll(file.seeded()), c.content);
        EXPECT_TRUE(file.stillLinked());
        EXPECT_EQ(statOf(file.song()).st_mtim.tv_nsec, 5);
        EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"seeded.mp3", "song.mp3"}));
        EXPECT_EQ(file.notes(), QStringList());
    }
    EXPECT_EQ(statOf(file.song()).st_ino, inode);
}

TEST(InPlaceRewrite, AFailureAtAnyWriteLeavesTheFileAsItWasAndNamesIt)
{
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(3 << 20, 2);
    THardLinkedSong file(dir.path(), old);
    int inPlaceFailures = 0;
    bool writesLeft = false;
    // The first write is the new content's, into the new file; every later one is the copy's
    // or one into the file itself.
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
            EXPECT_EQ(qvtest::readAll(file.song()), withGrownTag(old));
        } else {
            EXPECT_EQ(qvtest::readAll(file.song()), old);
            EXPECT_EQ(statOf(file.song()).st_mtim.tv_nsec, 5);
            if (failing > 1) {
                EXPECT_TRUE(error.contains(u'"' + file.song() + u'"')) << error.toStdString();
            }
        }
        EXPECT_TRUE(file.stillLinked());
        EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"seeded.mp3", "song.mp3"}));
        EXPECT_EQ(file.notes(), QStringList());
    }
    // The copy's header and its three blocks, and the file's blocks.
    EXPECT_GE(inPlaceFailures, 7);
}

TEST(InPlaceRewrite, AKillMidwayIsPutRightByTheNextStart)
{
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(6 << 20, 3);
    const QByteArray fresh = withGrownTag(old);
    THardLinkedSong file(dir.path(), old);
    const QByteArray songPath = QFile::encodeName(file.song());
    constexpr qint64 kWatchedOffset = 4 << 20;

    // How long an uninterrupted save takes, for the random moments of the kills.
    auto started = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(startChild([&] { ReplaceFileWith(file.song(), writes(fresh)); }), &status, 0);
    ASSERT_EQ(qvtest::readAll(file.song()), fresh);
    const auto whole = std::chrono::steady_clock::now() - started;

    enum TMoment { CopyNamed, FileChanging, Random };
    int kills = 0, restored = 0, caughtHalfWritten = 0, copiesOutlivedTheSweep = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const TMoment moment = round == 0 ? CopyNamed : round < 20 ? FileChanging : Random;
        file.reset(old);
        const int watched = ::open(songPath.constData(), O_RDONLY | O_CLOEXEC);
        const char oldByte = old[kWatchedOffset];
        const auto delay = std::chrono::nanoseconds(QRandomGenerator::global()->bounded(qint64(whole.count())));
        started = std::chrono::steady_clock::now();
        const pid_t child = startChild([&] { ReplaceFileWith(file.song(), writes(fresh)); });
        for (bool due = false; !due;) {
            char now = oldByte;
            switch (moment) {
            case CopyNamed: due = hasKeptCopy(dir.path()); break;
            case FileChanging: due = ::pread(watched, &now, 1, kWatchedOffset) == 1 && now != oldByte; break;
            case Random: due = std::chrono::steady_clock::now() - started >= delay; break;
            }
            due = due || ::waitpid(child, &status, WNOHANG) == child;
        }
        ::close(watched);
        if (::kill(child, SIGKILL) == 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status))
            ++kills;
        const QByteArray before = qvtest::readAll(file.song());
        caughtHalfWritten += before != old && before != fresh ? 1 : 0;
        if (hasKeptCopy(dir.path())) {
            // The leftover sweep never takes the copy a file still needs.
            RemoveOwnLeftoversIn(dir.path(), 0);
            copiesOutlivedTheSweep += hasKeptCopy(dir.path()) ? 1 : 0;
        }

        const TRewriteRecovery recovery = RecoverInterruptedRewrites(); // what the next start does
        EXPECT_EQ(recovery.failures, QStringList());
        restored += recovery.restored;
        const QByteArray after = qvtest::readAll(file.song());
        EXPECT_TRUE(after == old || after == fresh) << "neither old nor new, size " << after.size();
        EXPECT_TRUE(file.stillLinked());
        EXPECT_EQ(qvtest::folderEntries(dir.path()), QStringList({"seeded.mp3", "song.mp3"}));
        EXPECT_EQ(file.notes(), QStringList());
    }
    std::printf("[ kills ] %d kills, %d caught half written, %d put back, %d copies outlived the sweep\n", kills,
                caughtHalfWritten, restored, copiesOutlivedTheSweep);
    EXPECT_GE(kills, 20);
    EXPECT_GT(caughtHalfWritten, 0);
    EXPECT_GE(restored, caughtHalfWritten);
    EXPECT_EQ(copiesOutlivedTheSweep, restored);
}

TEST(InPlaceRewrite, ANoteWhoseCopyNeverGotItsNameOnlyGoes)
{
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(1 << 16, 4);
    THardLinkedSong file(dir.path(), old);
    const QString notes = qvtest::scratchRoot() + QStringLiteral("/rewrite-notes");
    QDir().mkpath(notes);
    // A process that was killed before its copy was complete, and whose number is free again.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const QString copy = TemporaryNameBeside(file.song(), kRewriteCopyExtension);
    const QString note = notes + u'/' + QString::number(ended) + QStringLiteral("-abc");
    ASSERT_EQ(::symlink(QFile::encodeName(copy).constData(), QFile::encodeName(note).constData()), 0);

    const TRewriteRecovery recovery = RecoverInterruptedRewrites();
    EXPECT_EQ(recovery.restored, 0);
    EXPECT_EQ(recovery.failures, QStringList());
    EXPECT_EQ(qvtest::readAll(file.song()), old);
    EXPECT_EQ(file.notes(), QStringList());
}

TEST(InPlaceRewrite, ADiskWithoutRoomForTheCopyRefusesInWordsAndLeavesTheFile)
{
    qvtest::SmallTmpfs disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const QByteArray old = audioLike(200 << 10, 5);
    THardLinkedSong file(disk.path(), old);
    // Room for the new content, none for the copy of what it overwrites besides.
    ASSERT_TRUE(disk.fillLeaving(300 << 10));
    try {
        ReplaceFileWith(file.song(), writes(withGrownTag(old)));
        ADD_FAILURE() << "saved without room for the copy";
    } catch (const EFileReplaceError &e) {
        const QString error = QString::fromUtf8(e.what());
        EXPECT_TRUE(error.contains(u'"' + file.song() + u'"')) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("no room"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("It was not changed"))) << error.toStdString();
    }
    EXPECT_EQ(qvtest::readAll(file.song()), old);
    EXPECT_EQ(statOf(file.song()).st_mtim.tv_nsec, 5);
    EXPECT_TRUE(file.stillLinked());
    EXPECT_EQ(qvtest::folderEntries(disk.path()), QStringList({".filler", "seeded.mp3", "song.mp3"}));
    EXPECT_EQ(file.notes(), QStringList());

    // With the room back the same save goes through.
    disk.empty();
    ReplaceFileWith(file.song(), writes(withGrownTag(old)));
    EXPECT_EQ(qvtest::readAll(file.seeded()), withGrownTag(old));
}
