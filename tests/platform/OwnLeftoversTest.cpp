// The program's hidden temporary files left behind by a killed process go before the next file
// written into their folder; anything the program cannot prove it made stays: a user's file
// that looks like one, a temporary of a process still running, one changed lately, one with
// further names, a link.

#include "platform/files/FileOperations.h"
#include "platform/files/FileReplace.h"
#include "platform/files/OwnLeftovers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes = "audio")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A temporary name beside target given by a process that has ended since (killed midway).
QString nameOfEndedProcess(const QString &target)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    qvtest::RunInChild([&] {
        const QByteArray name = QFile::encodeName(TemporaryNameBeside(target, QStringLiteral(".mp3")));
        return ::write(pipeFds[1], name.constData(), size_t(name.size())) == name.size() ? 0 : 1;
    });
    ::close(pipeFds[1]);
    QByteArray name(4096, '\0');
    const ssize_t n = ::read(pipeFds[0], name.data(), size_t(name.size()));
    ::close(pipeFds[0]);
    return n > 0 ? QFile::decodeName(name.left(n)) : QString();
}

class ScopedLeftoverAge {
public:
    explicit ScopedLeftoverAge(qint64 seconds) { SetLeftoverMinimumAgeForTests(seconds); }
    ~ScopedLeftoverAge() { SetLeftoverMinimumAgeForTests(-1); }
    ScopedLeftoverAge(const ScopedLeftoverAge &) = delete;
    ScopedLeftoverAge &operator=(const ScopedLeftoverAge &) = delete;
};

} // namespace

TEST(OwnLeftovers, OnlyProvenLeftoversGoBeforeTheNextWriteIntoTheirFolder)
{
    qvtest::ScratchDir dir;
    // Seconds instead of minutes, so that the test need not wait long for its old files; the
    // recent file keeps a margin for a loaded machine.
    const ScopedLeftoverAge age(2);
    const QString song = dir.file(QStringLiteral("song.mp3"));
    writeFile(song);

    const QString leftover = nameOfEndedProcess(song);
    ASSERT_FALSE(leftover.isEmpty());
    ASSERT_TRUE(IsOwnTemporaryName(dir.path(), QFileInfo(leftover).fileName()));
    writeFile(leftover);

    // What must stay: each differs from a leftover in one thing only.
    const QString forged = leftover.left(leftover.size() - 5)
                           + (leftover.endsWith(QStringLiteral("0.mp3")) ? u'1' : u'0') + QStringLiteral(".mp3");
    writeFile(forged);
    const QString userLookAlike = dir.file(QStringLiteral(".song.mp3.qvtmp-abc-1-0123456789abcdef.mp3"));
    writeFile(userLookAlike);
    const QString ofLivingProcess = TemporaryNameBeside(dir.file(QStringLiteral("live.mp3")), QStringLiteral(".mp3"));
    writeFile(ofLivingProcess);
    const QString linked = nameOfEndedProcess(dir.file(QStringLiteral("linked.mp3")));
    writeFile(linked);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(dir.file(QStringLiteral("second name"))).constData()),
              0);
    const QString symlink = nameOfEndedProcess(dir.file(QStringLiteral("symlink.mp3")));
    ASSERT_TRUE(QFile::link(song, symlink));

    QThread::msleep(2500);
    const QString recent = nameOfEndedProcess(dir.file(QStringLiteral("recent.mp3")));
    writeFile(recent);

    // The next write into the folder, as a tag save makes it.
    ReplaceFileWith(song, [](TFileStream &f) { f.WriteBytes("new audio"); });

    EXPECT_FALSE(QFile::exists(leftover));
    for (const QString &kept : {forged, userLookAlike, ofLivingProcess, recent, linked, symlink})
        EXPECT_TRUE(QFileInfo::exists(kept) || QFileInfo(kept).isSymLink()) << kept.toStdString();
    EXPECT_FALSE(IsOwnTemporaryName(dir.path(), QFileInfo(forged).fileName()));
    EXPECT_FALSE(IsOwnTemporaryName(dir.path(), QFileInfo(userLookAlike).fileName()));
}

// A copy goes straight from no name to its own, which it never takes from another file: no
// hidden name exists on the way for a kill to leave behind.
TEST(OwnLeftovers, CopyGoesStraightToItsNameAndNeverReplaces)
{
    qvtest::ScratchDir dir;
    writeFile(dir.file(QStringLiteral("a.mp3")), QByteArray(1 << 20, 'a'));
    ASSERT_TRUE(
        SafeCopyFile(dir.file(QStringLiteral("a.mp3")), dir.file(QStringLiteral("b.mp3")), TExistingTarget::Keep).ok);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    EXPECT_EQ(SafeCopyFile(dir.file(QStringLiteral("a.mp3")), dir.file(QStringLiteral("b.mp3")), TExistingTarget::Keep)
                  .errorCode,
              EEXIST);
}
