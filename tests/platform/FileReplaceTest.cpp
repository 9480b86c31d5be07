#include "platform/files/FileReplace.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(path.toLocal8Bit().constData(), &st);
    return st;
}

auto writes(const QList<QByteArray> &chunks)
{
    return [chunks](TFileStream &f) {
        for (const QByteArray &c : chunks)
            f.WriteBytes(c);
    };
}

} // namespace

TEST(FileReplace, ReplacesContentKeepingPermissionsAndOptionallyTheTime)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("song.mp3");
    writeFile(path, "old content");
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0640), 0);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), old, 0), 0);

    ReplaceFileWith(path, writes({"new ", "content"}), {.keepModificationTime = true});
    EXPECT_EQ(qvtest::readAll(path), QByteArray("new content"));
    struct stat st = statOf(path);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(entries(dir.path()), QStringList({"song.mp3"}));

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
    ASSERT_EQ(::symlink("music/real.mp3", link.toLocal8Bit().constData()), 0);

    ReplaceFileWith(link, writes({"tagged audio"}));
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    EXPECT_EQ(qvtest::readAll(target), QByteArray("tagged audio"));
    EXPECT_EQ(entries(dir.file("music")), QStringList({"real.mp3"}));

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

    for (int failingWrite : {1, 2, 3}) {
        TFileStream::InjectWriteFailure(failingWrite);
        EXPECT_THROW(ReplaceFileWith(path, writes({"a", "b", "c"})), EWriteError) << failingWrite;
        TFileStream::InjectWriteFailure(0);
        EXPECT_EQ(qvtest::readAll(path), original);
        EXPECT_EQ(entries(dir.path()), QStringList({"song.mp3"}));
    }
    EXPECT_THROW(ReplaceFileWith(path, [](TFileStream &f) {
                     f.WriteBytes("half");
                     throw std::runtime_error("writer gave up");
                 }),
                 std::runtime_error);
    EXPECT_EQ(qvtest::readAll(path), original);
    EXPECT_EQ(entries(dir.path()), QStringList({"song.mp3"}));

    QDir().mkpath(dir.file("folder"));
    EXPECT_THROW(ReplaceFileWith(dir.file("folder"), writes({"x"})), EFileReplaceError);
    EXPECT_THROW(ReplaceFileWith(dir.file("missing/x.mp3"), writes({"x"})), EFOpenError);
    EXPECT_EQ(entries(dir.path()), QStringList({"folder", "song.mp3"}));
}

TEST(FileReplace, CreatesAMissingFile)
{
    qvtest::ScratchDir dir;
    const QString path = dir.file("new.mp3");
    ReplaceFileWith(path, writes({"fresh"}));
    EXPECT_EQ(qvtest::readAll(path), QByteArray("fresh"));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(statOf(path).st_mode & 0777, 0666u & ~mask);
}

TEST(FileReplace, ReplacesAFileWhoseNameIsAsLongAsTheSystemAllows)
{
    qvtest::ScratchDir dir;
    // 255 bytes: ASCII alone, and two-byte characters that a cut must not split.
    for (const QString &name : {QString(255, u'a'), QString(127, u'\u00e9') + u'x'}) {
        const QString path = dir.file(name);
        writeFile(path, "old");
        ASSERT_EQ(qvtest::readAll(path), QByteArray("old"));
        ReplaceFileWith(path, writes({"new"}));
        EXPECT_EQ(qvtest::readAll(path), QByteArray("new"));
        EXPECT_EQ(entries(dir.path()), QStringList({name}));
        QFile::remove(path);
    }
}
