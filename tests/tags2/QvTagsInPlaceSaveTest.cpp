// qv-tags saving a hard-linked file in its own place, killed in the middle of the rewrite as a
// user's kill or a crash stops it: it kept its record where the window keeps its own, so the
// window's next start, or qv-tags' own next run before it saves, puts the file back; its help
// says where the records are.

#include "platform/files/RewriteNote.h"
#include "platform/files/RewriteRecovery.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tears a save of the qv-tags program beside the test binary, on a song with two hard links, by a
// kill at a chosen write. The test first takes the bytes of an undisturbed save, then raises the
// write number until the song holds neither old nor new bytes, and lets two kinds of recovery
// start from there. The program and the test process share the usual record folder, so it must be
// empty before a run whose records are counted.
QString qvTags()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qv-tags");
}

const QString kTitle = QStringLiteral("TITLE=") + QString(3000, u't'); // grows the tag at the front

// qv-tags setting the title of file, killed (by strace) at its killAtWrite-th write; 0: never.
// Returns what it wrote on stderr.
QByteArray runQvTags(const QString &file, int killAtWrite)
{
    QStringList arguments;
    // strace's own trace goes to /dev/null, so that the stderr returned below holds the program's
    // words and not a list of calls.
    if (killAtWrite > 0)
        arguments << QStringLiteral("-f") << QStringLiteral("-qq") << QStringLiteral("-o")
                  << QStringLiteral("/dev/null") << QStringLiteral("-e") << QStringLiteral("trace=write")
                  << QStringLiteral("-e") << QStringLiteral("inject=write:signal=KILL:when=%1").arg(killAtWrite);
    arguments << qvTags() << QStringLiteral("--set") << kTitle << file;
    // The list starts with the program's path, which strace needs as its command; started
    // directly, the program must not get that path as an argument, so mid(1) drops it.
    qvtest::TSpawnedProgram run(killAtWrite > 0 ? QStringLiteral("strace") : qvTags(),
                                killAtWrite > 0 ? arguments : arguments.mid(1));
    EXPECT_TRUE(run.started() && run.waitForFinished(60000));
    return run.standardError();
}

class TLinkedSong {
public:
    explicit TLinkedSong(const QString &folder)
        : song_(folder + QStringLiteral("/song.mp3")), seeded_(folder + QStringLiteral("/seeded.mp3"))
    {
    }
    // Both names go first, since link() fails when its second name exists. A failed ASSERT leaves
    // this method only, and the test goes on.
    void reset(const QByteArray &content) const
    {
        QFile::remove(seeded_);
        QFile::remove(song_);
        QFile f(song_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
        f.close();
        ASSERT_EQ(::link(QFile::encodeName(song_).constData(), QFile::encodeName(seeded_).constData()), 0);
    }
    const QString &song() const { return song_; }
    // A save that put a new file in the song's place would give it another inode and leave the
    // second name on the old one.
    bool stillLinked() const
    {
        struct stat a {
        }, b{};
        return ::stat(QFile::encodeName(song_).constData(), &a) == 0
               && ::stat(QFile::encodeName(seeded_).constData(), &b) == 0 && a.st_ino == b.st_ino && a.st_nlink == 2;
    }

private:
    QString song_;
    QString seeded_;
};

} // namespace

TEST(QvTagsInPlaceSave, AKilledSaveIsPutBackByTheWindowsStartOrTheNextRun)
{
    qvtest::ScratchDir dir;
    const QString records = UsualRewriteRecordFolder();
    QDir(records).removeRecursively();
    const QByteArray old = qvtest::readAll(qvtest::fixture(QStringLiteral("long_5min.mp3")));
    ASSERT_GT(old.size(), 4 << 20) << "a rewrite of one write cannot be torn";
    TLinkedSong file(dir.path());
    file.reset(old);
    runQvTags(file.song(), 0);
    const QByteArray fresh = qvtest::readAll(file.song());
    ASSERT_TRUE(fresh != old);
    ASSERT_TRUE(file.stillLinked());

    int midRewrite = 0;
    for (int write = 1; write < 80 && midRewrite == 0; ++write) {
        file.reset(old);
        runQvTags(file.song(), write);
        const QByteArray left = qvtest::readAll(file.song());
        // Old bytes mean a kill before the rewrite, fresh ones a number beyond its last write.
        // Neither is torn, so the records go before the next try, which could otherwise act on
        // them.
        if (left != old && left != fresh)
            midRewrite = write;
        else
            QDir(records).removeRecursively();
    }
    ASSERT_GT(midRewrite, 0) << "no kill left the file half written";
    ASSERT_EQ(qvtest::folderEntries(records).size(), 1) << "the killed save kept no record where the window looks";

    const struct {
        const char *label;
        std::function<void()> nextStart;
    } cases[] = {
        {"the window's next start",
         [] {
             SetRewriteRecordFolder(UsualRewriteRecordFolder());
             EXPECT_EQ(RecoverInterruptedRewrites().restored, 1);
             SetRewriteRecordFolder(QString());
         }},
        {"qv-tags' next run",
         [&] {
             // Saves a different song: the record alone must lead this run to the torn one.
             const QString other = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")));
             const QByteArray said = runQvTags(other, 0);
             EXPECT_TRUE(said.contains("put back")) << said.constData();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The first case uses up the record of the search, so the second finds the folder empty
        // and tears the song again at the same write.
        if (qvtest::folderEntries(records).isEmpty()) {
            file.reset(old);
            runQvTags(file.song(), midRewrite);
        }
        ASSERT_TRUE(qvtest::readAll(file.song()) != old);
        c.nextStart();
        EXPECT_TRUE(qvtest::readAll(file.song()) == old);
        EXPECT_TRUE(file.stillLinked());
        EXPECT_TRUE(qvtest::folderEntries(records).isEmpty());
    }

    int code = -1;
    const QString help = QString::fromUtf8(qvtest::runProgram(qvTags(), {QStringLiteral("--help")}, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(help.contains(records)) << help.toStdString();
}
