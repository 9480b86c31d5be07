// Copy, move and rename onto a disk with neither hard links nor renames that refuse to replace
// (an exFAT USB stick or phone card): they put the file at its name, keep its time, never
// replace another file, and a failure leaves the source as it was and no target behind.

#include "platform/files/FileOperations.h"
#include "tests/support/LoopExfat.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Gives each test a freshly mounted exFAT disk and a scratch folder outside it. A machine that
// cannot mount skips the tests; one that can, but fails to, reports a failure.
class FileOperationsOnExfat : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!stick.canMount())
            GTEST_SKIP() << stick.reason().toStdString();
        ASSERT_TRUE(stick.mounted()) << "cannot make and mount an exFAT disk: " << stick.reason().toStdString();
    }
    QString onStick(const QString &name) const { return stick.path() + u'/' + name; }

    qvtest::LoopExfat stick{16};
    qvtest::ScratchDir dir;
};

// Writes the file and stamps it with a fixed, long past time, so a target that merely got the
// current time is told apart from one that kept its source's. A failed ASSERT here returns from
// this helper only; the test itself goes on.
void writeFile(const QString &path, const QByteArray &bytes, time_t modified = 1300000000)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    // Closing flushes what QFile still buffers. A write after utimensat would set the time to now
    // again.
    f.close();
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Repeatable noise: the same seed gives the same bytes. The generator fills whole 32-bit words, so
// size should be a multiple of 4, otherwise the last one to three bytes stay zero.
QByteArray song(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

time_t modifiedOf(const QString &path)
{
    // Zeroed first, so a file that cannot be examined yields time 0, which matches no expected
    // time.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim.tv_sec;
}

} // namespace

TEST_F(FileOperationsOnExfat, CopyMoveAndRenamePutTheFileAtItsNameWithItsTime)
{
    const QByteArray bytes = song(3 << 20, 1);
    const QString source = dir.file(QStringLiteral("song.flac"));
    writeFile(source, bytes);
    QDir().mkpath(onStick(QStringLiteral("Music")));

    // The steps form a chain and must run in this order: the copy creates the file that the move
    // takes, and the rename takes what the move left. The last step uses the original source
    // again, which the copy had to leave in place. Each operation sits in a lambda so that it runs
    // in the loop and not while the table is built.
    const struct {
        const char *label;
        std::function<TFileOpResult()> run;
        QString from;
        QString to;
        bool sourceStays;
    } steps[] = {
        {"copy onto the stick", [&] { return SafeCopyFile(source, onStick("song.flac"), TExistingTarget::Keep); },
         source, onStick("song.flac"), true},
        {"move within the stick",
         [&] { return SafeMoveFile(onStick("song.flac"), onStick("Music/song.flac"), TExistingTarget::Keep); },
         onStick("song.flac"), onStick("Music/song.flac"), false},
        {"rename on the stick",
         [&] { return SafeRenameFile(onStick("Music/song.flac"), onStick("Music/01 song.flac")); },
         onStick("Music/song.flac"), onStick("Music/01 song.flac"), false},
        {"move from another disk",
         [&] { return SafeMoveFile(source, onStick("Music/moved.flac"), TExistingTarget::Keep); }, source,
         onStick("Music/moved.flac"), false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.label);
        const TFileOpResult result = step.run();
        // Stops at the first failure, since the later steps need the file this one puts down.
        ASSERT_TRUE(result.ok) << result.errorText.toStdString();
        EXPECT_TRUE(qvtest::readAll(step.to) == bytes);
        EXPECT_EQ(modifiedOf(step.to), 1300000000);
        EXPECT_EQ(QFile::exists(step.from), step.sourceStays);
    }
    // The names given up along the way must be gone: only the folder is left at the top, and in it
    // the renamed and the moved file.
    EXPECT_EQ(qvtest::folderEntries(stick.path()), QStringList({"Music"}));
    EXPECT_EQ(qvtest::folderEntries(onStick("Music")), QStringList({"01 song.flac", "moved.flac"}));
}

TEST_F(FileOperationsOnExfat, AnExistingFileIsNeverReplacedWithoutBeingAsked)
{
    const QString source = dir.file(QStringLiteral("song.mp3"));
    writeFile(source, "new song");
    writeFile(onStick("song.mp3"), "the stick's own song");
    writeFile(onStick("other.mp3"), "another song");

    // All four attempts share the same three files. They are read back after each one, so damage
    // to either side shows under the label of the step that caused it.
    const struct {
        const char *label;
        std::function<TFileOpResult()> run;
    } refused[] = {
        {"copy", [&] { return SafeCopyFile(source, onStick("song.mp3"), TExistingTarget::Keep); }},
        {"move from another disk", [&] { return SafeMoveFile(source, onStick("song.mp3"), TExistingTarget::Keep); }},
        {"move on the stick",
         [&] { return SafeMoveFile(onStick("other.mp3"), onStick("song.mp3"), TExistingTarget::Keep); }},
        {"rename on the stick", [&] { return SafeRenameFile(onStick("other.mp3"), onStick("song.mp3")); }},
    };
    for (const auto &step : refused) {
        SCOPED_TRACE(step.label);
        EXPECT_EQ(step.run().errorCode, EEXIST);
        EXPECT_EQ(qvtest::readAll(onStick("song.mp3")), QByteArray("the stick's own song"));
        EXPECT_EQ(qvtest::readAll(onStick("other.mp3")), QByteArray("another song"));
        EXPECT_EQ(qvtest::readAll(source), QByteArray("new song"));
    }
    // Comes last because it destroys the content the loop above compares with.
    ASSERT_TRUE(SafeCopyFile(source, onStick("song.mp3"), TExistingTarget::Replace).ok);
    EXPECT_EQ(qvtest::readAll(onStick("song.mp3")), QByteArray("new song"));
    EXPECT_EQ(qvtest::folderEntries(stick.path()), QStringList({"other.mp3", "song.mp3"}));
}

// A move on a nearly full stick has no room for the file's second copy: it fails with the
// system's reason, the source stays whole and no part of a target is left.
TEST_F(FileOperationsOnExfat, AMoveWithoutRoomLeavesTheSourceAndNoTarget)
{
    // 9 MiB is chosen against the size of the stick: it fits once, but not a second time beside
    // itself.
    const QByteArray bytes = song(9 << 20, 2);
    writeFile(onStick("big.wav"), bytes);
    QDir().mkpath(onStick("Music"));

    const TFileOpResult result = SafeMoveFile(onStick("big.wav"), onStick("Music/big.wav"), TExistingTarget::Keep);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorCode, ENOSPC) << result.errorText.toStdString();
    EXPECT_TRUE(qvtest::readAll(onStick("big.wav")) == bytes);
    EXPECT_TRUE(qvtest::folderEntries(onStick("Music")).isEmpty());
}
