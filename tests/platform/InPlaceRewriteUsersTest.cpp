// A save in place of another user's file in a shared music folder (group-writable, no sticky
// bit), killed in the middle of its rewrite, and what that other user does in the folder
// before the saver's next start: replace whatever the save left there with forged copies that
// name a private file of the saver's, and put a link to that file in place of the song. No byte
// of theirs reaches a file of the saver's: the record lives in the saver's private folder, is
// the saver's own, and the file is found by its noted path and identity only. The saver and
// the other user run as processes of their own (setpriv with numeric ids, no accounts needed).

#include "platform/files/FileReplace.h"
#include "platform/files/RewriteNote.h"
#include "platform/files/RewriteRecovery.h"
#include "tests/platform/RewriteTestSupport.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace rewritetest;

namespace {

constexpr uid_t kSaver = 61001;
constexpr uid_t kOtherUser = 61002;
constexpr gid_t kMusicGroup = 61010;
const char *const kChildRole = "QV_REWRITE_CHILD";
const char *const kRecords = "QV_REWRITE_RECORDS";
const char *const kTarget = "QV_REWRITE_TARGET";
const char *const kKillAt = "QV_REWRITE_KILL_AT";

bool isChild(const char *role)
{
    return qEnvironmentVariable(kChildRole) == QLatin1String(role);
}

// A folder under the system's temporary folder that every user may reach, removed at the end.
class TSharedBase {
public:
    TSharedBase()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/qv-users-XXXXXX"));
        if (::mkdtemp(pattern.data()) && ::chmod(pattern.constData(), 0755) == 0)
            path_ = QFile::decodeName(pattern);
    }
    ~TSharedBase()
    {
        if (!path_.isEmpty())
            QDir(path_).removeRecursively();
    }
    TSharedBase(const TSharedBase &) = delete;
    TSharedBase &operator=(const TSharedBase &) = delete;
    const QString &path() const { return path_; }

private:
    QString path_;
};

void own(const QString &path, uid_t uid, gid_t gid, mode_t mode)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Runs arguments as the user uid (group kMusicGroup, no others); its exit code.
int runAs(uid_t uid, const QStringList &arguments, const QStringList &environment = {}, QByteArray *output = nullptr)
{
    qvtest::TSpawnedProgram run(QStringLiteral("setpriv"),
                                QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                            QStringLiteral("--regid=%1").arg(kMusicGroup),
                                            QStringLiteral("--clear-groups"), QStringLiteral("--")}
                                    + arguments,
                                environment);
    if (!run.started() || !run.waitForFinished(120000))
        return -1;
    if (output)
        *output = run.standardOutput();
    return run.crashed() ? 128 : run.exitCode();
}

// This test program as the saver, running one of the children below.
int runSaver(const char *role, const QStringList &environment, QByteArray *output = nullptr)
{
    return runAs(kSaver,
                 {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=InPlaceRewriteChild.*")},
                 environment + QStringList{QString::fromLatin1(kChildRole) + u'=' + QLatin1String(role)}, output);
}

// A copy in the form of the hidden ones a save once kept beside a file: a header that names
// the file to put back (a path from the copy's folder, device and inode), then the bytes.
QByteArray forgedCopyNaming(const QString &fromFolder, const QString &victim, const QByteArray &bytes)
{
    const struct stat st = statOf(victim);
    QByteArray forged;
    QDataStream out(&forged, QIODevice::WriteOnly);
    out.writeRawData("QVKEEP01", 8);
    out << quint64(st.st_dev) << quint64(st.st_ino) << qint64(bytes.size()) << qint64(0) << qint64(0) << qint64(0)
        << QFile::encodeName(QDir(fromFolder).relativeFilePath(victim));
    return forged + bytes;
}

} // namespace

// The saver's half: a save of the target, killed before the chosen write.
TEST(InPlaceRewriteChild, Save)
{
    if (!isChild("save"))
        GTEST_SKIP() << "runs only as a child of the test of other users";
    SetRewriteRecordFolder(qEnvironmentVariable(kRecords));
    const QString target = qEnvironmentVariable(kTarget);
    TFileStream::InjectSignalAtWrite(qEnvironmentVariableIntValue(kKillAt), SIGKILL);
    ReplaceFileWith(target, writes(withGrownTag(qvtest::readAll(target))));
}

// The saver's next start: the check, its findings on standard output, one line each.
TEST(InPlaceRewriteChild, Start)
{
    if (!isChild("start"))
        GTEST_SKIP() << "runs only as a child of the test of other users";
    SetRewriteRecordFolder(qEnvironmentVariable(kRecords));
    const TRewriteRecovery recovery = RecoverInterruptedRewrites();
    for (const TRewriteFinding &finding : recovery.toTell)
        std::printf("finding\t%d\t%s\t%s\n", int(finding.kind), qPrintable(finding.file), qPrintable(finding.copy));
    std::fflush(stdout);
}

TEST(InPlaceRewriteUsers, WhatAnotherUserLeavesInTheSharedFolderNeverReachesTheSaversFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run processes as other users";
    TSharedBase base;
    ASSERT_FALSE(base.path().isEmpty());
    // The saver's home with a private file, and the shared music folder with the other's song.
    const QString home = base.path() + QStringLiteral("/saver");
    const QString records = home + QStringLiteral("/data/Rewrites");
    const QString secret = home + QStringLiteral("/.profile");
    const QString music = base.path() + QStringLiteral("/music");
    const QString song = music + QStringLiteral("/song.mp3");
    const QByteArray secretBytes("the saver's own start-up file\n");
    const QByteArray old = audioLike(3 << 20, 21);
    for (const QString &folder : {home, home + QStringLiteral("/data"), music})
        ASSERT_TRUE(QDir().mkpath(folder));
    own(home, kSaver, kSaver, 0700);
    own(home + QStringLiteral("/data"), kSaver, kSaver, 0700);
    own(music, kOtherUser, kMusicGroup, 02775);
    writeFile(secret, secretBytes);
    own(secret, kSaver, kSaver, 0600);
    const struct stat secretBefore = statOf(secret);
    const QStringList environment{QString::fromLatin1(kRecords) + u'=' + records,
                                  QString::fromLatin1(kTarget) + u'=' + song};
    const auto resetSong = [&] {
        QFile::remove(song);
        writeFile(song, old);
        own(song, kOtherUser, kMusicGroup, 0664);
    };

    // The save killed at each write in turn until one leaves the song half written.
    bool torn = false;
    for (int write = 1; write < 40 && !torn; ++write) {
        resetSong();
        ASSERT_EQ(
            runSaver("save", environment + QStringList{QString::fromLatin1(kKillAt) + u'=' + QString::number(write)}),
            128);
        const QByteArray left = qvtest::readAll(song);
        torn = left != old && left != withGrownTag(old);
        if (!torn) {
            ASSERT_EQ(runSaver("start", environment), 0);
        }
    }
    ASSERT_TRUE(torn) << "no kill left the song half written";

    // The other user forges every file the save left in the shared folder and puts a link to
    // the saver's private file in place of the song.
    const QString otherHome = base.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(otherHome));
    own(otherHome, kOtherUser, kMusicGroup, 0755);
    const QString forged = otherHome + QStringLiteral("/forged");
    const QByteArray theirBytes("the other user's lines for the saver's start-up file\n");
    for (const QString &name : qvtest::folderEntries(music)) {
        if (name == QStringLiteral("song.mp3"))
            continue;
        writeFile(forged, forgedCopyNaming(music, secret, theirBytes));
        own(forged, kOtherUser, kMusicGroup, 0644);
        EXPECT_EQ(runAs(kOtherUser, {QStringLiteral("mv"), QStringLiteral("-f"), forged, music + u'/' + name}), 0);
    }
    EXPECT_EQ(runAs(kOtherUser, {QStringLiteral("ln"), QStringLiteral("-sfn"), secret, song}), 0);

    QByteArray told;
    ASSERT_EQ(runSaver("start", environment, &told), 0);
    EXPECT_EQ(qvtest::readAll(secret), secretBytes);
    const struct stat secretAfter = statOf(secret);
    EXPECT_EQ(secretAfter.st_mtim.tv_nsec, secretBefore.st_mtim.tv_nsec);
    EXPECT_EQ(secretAfter.st_size, secretBefore.st_size);
    EXPECT_TRUE(S_ISLNK(statOf(song).st_mode));
    // Nothing of the save lay in the shared folder, and the saver is told where its copy is.
    EXPECT_EQ(qvtest::folderEntries(music), QStringList({QStringLiteral("song.mp3")}));
    const QStringList kept = qvtest::folderEntries(records);
    ASSERT_EQ(kept.size(), 1);
    const QString record = records + u'/' + kept.front();
    EXPECT_TRUE(told.contains(
        QStringLiteral("finding\t%1\t%2\t%3").arg(int(TRewriteFinding::TKind::Replaced)).arg(song, record).toUtf8()))
        << told.constData();
    const struct stat copy = statOf(record);
    EXPECT_EQ(copy.st_uid, kSaver);
    EXPECT_EQ(copy.st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(records).st_mode & 07777, 0700u);
}
