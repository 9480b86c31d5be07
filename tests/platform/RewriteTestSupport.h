#pragma once
// Files and processes for the tests of saves in a file's own inode: a song with a second name
// and the record folder of its saves, contents that no shifted copy of themselves matches, and
// a save in a child process killed before a chosen write, as a killed program leaves it.

#include "platform/files/FileReplace.h"
#include "platform/files/RewriteNote.h"
#include "platform/files/RewriteRecovery.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/sched.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rewritetest {

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Bytes that differ from any shifted copy of themselves: a grown tag moves every later byte.
inline QByteArray audioLike(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A tag 20 kB larger at the front, the audio behind it unchanged.
inline QByteArray withGrownTag(const QByteArray &old)
{
    return QByteArray("ID3") + QByteArray(20000, 'c') + old.mid(3);
}

// A tag at the end that grew: the file changes only near its end.
inline QByteArray withGrownTailTag(const QByteArray &old)
{
    return old.left(old.size() - 5000) + QByteArray(30000, 't');
}

inline auto writes(const QByteArray &content)
{
    return [content](TFileStream &f) { f.WriteBytes(content); };
}

// A song with a second name in a seeding folder, both in folder, and the record folder of
// rewrites while the object lives.
class THardLinkedSong {
public:
    explicit THardLinkedSong(const QString &folder, const QByteArray &content = audioLike(3 << 20, 7))
        : song_(folder + QStringLiteral("/song.mp3")), seeded_(folder + QStringLiteral("/seeded.mp3")),
          records_(qvtest::scratchRoot() + QStringLiteral("/rewrite-records"))
    {
        reset(content);
        QDir(records_).removeRecursively();
        SetRewriteRecordFolder(records_);
    }
    ~THardLinkedSong() { SetRewriteRecordFolder(QString()); }
    THardLinkedSong(const THardLinkedSong &) = delete;
    THardLinkedSong &operator=(const THardLinkedSong &) = delete;

    void reset(const QByteArray &content) const
    {
        QFile::remove(seeded_);
        QFile::remove(song_);
        writeFile(song_, content);
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 5}};
        ::utimensat(AT_FDCWD, QFile::encodeName(song_).constData(), times, 0);
        ::link(QFile::encodeName(song_).constData(), QFile::encodeName(seeded_).constData());
    }
    const QString &song() const { return song_; }
    const QString &seeded() const { return seeded_; }
    const QString &records() const { return records_; }
    QStringList recordNames() const { return qvtest::folderEntries(records_); }
    bool stillLinked() const { return statOf(song_).st_ino == statOf(seeded_).st_ino && statOf(song_).st_nlink == 2; }

private:
    QString song_;
    QString seeded_;
    QString records_;
};

inline pid_t startChild(const std::function<void()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}

// A process that waits until killed, under the process number pid, as a process started long
// after another ended may get its number once numbers wrap. -1 with errno set when the system
// refuses (the number is taken, or choosing it needs root).
inline pid_t startWaitingProcessNumbered(pid_t pid)
{
    struct clone_args args {};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<quint64>(&pid);
    args.set_tid_size = 1;
    const long child = ::syscall(SYS_clone3, &args, sizeof args);
    if (child == 0) {
        for (;;)
            ::pause();
    }
    return pid_t(child);
}

inline void endProcess(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Runs body in a child that dies before its killAtWrite-th write (0: never); whether it died so.
inline bool killedAtWrite(int killAtWrite, const std::function<void()> &body)
{
    const pid_t child = startChild([&] {
        TFileStream::InjectSignalAtWrite(killAtWrite, SIGKILL);
        body();
    });
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

inline void saveInChild(const THardLinkedSong &file, const QByteArray &fresh, int killAtWrite)
{
    killedAtWrite(killAtWrite, [&] {
        try {
            ReplaceFileWith(file.song(), writes(fresh));
        } catch (const std::exception &) {
            ::_exit(3);
        }
    });
}

// The write before which a save of fresh over old dies with part of the file written: the one
// after the first write into the file itself. Found by killing saves at each write in turn.
inline int writeInTheMiddleOfTheRewrite(const THardLinkedSong &file, const QByteArray &old, const QByteArray &fresh)
{
    for (int write = 1; write < 100; ++write) {
        file.reset(old);
        saveInChild(file, fresh, write);
        const QByteArray left = qvtest::readAll(file.song());
        const bool torn = left != old && left != fresh;
        RecoverInterruptedRewrites();
        file.reset(old);
        if (torn)
            return write;
    }
    ADD_FAILURE() << "no write changed the file";
    return 0;
}

// Kills a save of fresh over the song's old content in the middle of its rewrite; the record
// it leaves in the record folder (empty when it leaves none, or more).
inline QString recordOfASaveKilledMidway(const THardLinkedSong &file, const QByteArray &old, const QByteArray &fresh)
{
    saveInChild(file, fresh, writeInTheMiddleOfTheRewrite(file, old, fresh));
    const QStringList names = qvtest::folderEntries(RewriteRecordFolder());
    return names.size() == 1 ? RewriteRecordFolder() + u'/' + names.front() : QString();
}

// The one record in the record folder.
inline QString onlyRecord(const THardLinkedSong &file)
{
    const QStringList names = file.recordNames();
    return names.size() == 1 ? file.records() + u'/' + names.front() : QString();
}

} // namespace rewritetest
