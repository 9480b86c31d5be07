// Saves in a file's own inode killed at random moments and at chosen writes, sometimes their
// next start's check killed as well, and in about a third of them the file edited in place or
// replaced by another program before the next start: after that start every file is exactly
// its old content, exactly its new one, or exactly as the other program left it.

#include "platform/files/RewriteRecovery.h"
#include "tests/platform/RewriteTestSupport.h"
#include "tests/support/LoopExt4.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace rewritetest;

namespace {

using std::chrono::steady_clock;

constexpr int kRounds = 140;

struct TFigures {
    int saveKills = 0;
    int checkKills = 0;
    int foundOld = 0, foundNew = 0, foundTorn = 0; // the file as the killed save left it
    int edited = 0, replaced = 0;                  // by another program
    int restored = 0, leftAlone = 0, givenUp = 0, alreadyOld = 0, alreadyNew = 0;
};

// Runs body in a child killed after delay, unless it ended first; whether the kill landed.
bool killedAfter(steady_clock::duration delay, const std::function<void()> &body)
{
    const pid_t child = startChild(body);
    const auto started = steady_clock::now();
    int status = 0;
    while (steady_clock::now() - started < delay)
        if (::waitpid(child, &status, WNOHANG) == child)
            return false;
    ::kill(child, SIGKILL);
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// The writes a whole run of body makes: the first write before which a kill no longer lands.
int writesOf(const std::function<void()> &prepare, const std::function<void()> &body)
{
    for (int write = 1;; ++write) {
        prepare();
        if (!killedAtWrite(write, body))
            return write - 1;
    }
}

steady_clock::duration timeOf(const std::function<void()> &body)
{
    const auto started = steady_clock::now();
    int status = 0;
    ::waitpid(startChild(body), &status, 0);
    return steady_clock::now() - started;
}

// What another program does to the file between the kill and the next start.
enum class TOther { Nothing, EditsInPlace, RewritesInPlace, Replaces };

void actAsAnotherProgram(TOther other, const THardLinkedSong &file, QRandomGenerator &random)
{
    const QByteArray path = QFile::encodeName(file.song());
    switch (other) {
    case TOther::Nothing: return;
    case TOther::EditsInPlace: { // a comment changed by a tag editor, somewhere in the file
        const int fd = ::open(path.constData(), O_WRONLY);
        const QByteArray comment("a comment another program wrote");
        ::pwrite(fd, comment.constData(), size_t(comment.size()), off_t(random.bounded(2 << 20)));
        ::close(fd);
        return;
    }
    case TOther::RewritesInPlace: // all of it written again at another length, in the same inode
        writeFile(file.song(), audioLike(random.bounded(1 << 20, 5 << 20), random.generate()));
        return;
    case TOther::Replaces: // both names removed, a new song made under the name
        QFile::remove(file.seeded());
        QFile::remove(file.song());
        writeFile(file.song(), audioLike(random.bounded(1 << 20, 5 << 20), random.generate()));
        return;
    }
}

} // namespace

TEST(InPlaceRewriteKills, EveryFileEndsOldNewOrAsTheOtherProgramLeftIt)
{
    qvtest::ScratchDir dir;
    const QByteArray old = audioLike(4 << 20, 31);
    // A tag grown at the front (the copy is the whole file), and a change from the middle on
    // (the copy is the part from there).
    const QByteArray contents[] = {withGrownTag(old), old.left(3 << 19) + QByteArray(40000, 'm') + old.mid(3 << 19)};
    THardLinkedSong file(dir.path(), old);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    std::printf("[ seed ] %u\n", seed);

    // The writes and the time of a whole save of each content, and of a whole check of a file
    // torn in the middle of the first, for the chosen writes and the random moments.
    const auto save = [&](const QByteArray &fresh) {
        return [&file, fresh] { ReplaceFileWith(file.song(), writes(fresh)); };
    };
    const auto check = [] { RecoverInterruptedRewrites(); };
    // Each measurement starts afresh: what a killed one left is of no later round.
    const auto afresh = [&] {
        QDir(file.records()).removeRecursively();
        file.reset(old);
    };
    const int midRewrite = writeInTheMiddleOfTheRewrite(file, old, contents[0]);
    const auto tearFirst = [&] {
        afresh();
        saveInChild(file, contents[0], midRewrite);
    };
    int saveWrites[2] = {};
    steady_clock::duration saveTimes[2] = {};
    for (int c = 0; c < 2; ++c) {
        saveWrites[c] = writesOf(afresh, save(contents[c]));
        afresh();
        saveTimes[c] = timeOf(save(contents[c]));
    }
    const int checkWrites = writesOf(tearFirst, check);
    tearFirst();
    const steady_clock::duration checkTime = timeOf(check);
    afresh();
    ASSERT_GT(checkWrites, 0);
    std::printf("[ writes ] saves %d and %d writes, %lld and %lld us; check %d writes, %lld us\n", saveWrites[0],
                saveWrites[1], qint64(saveTimes[0].count() / 1000), qint64(saveTimes[1].count() / 1000), checkWrites,
                qint64(checkTime.count() / 1000));

    TFigures figures;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int c = round % 2;
        const QByteArray &fresh = contents[c];
        file.reset(old);
        const bool atAWrite = random.bounded(2) == 0;
        const bool killed =
            atAWrite ? killedAtWrite(1 + random.bounded(saveWrites[c]), save(fresh))
                     : killedAfter(steady_clock::duration(random.bounded(qint64(saveTimes[c].count()))), save(fresh));
        figures.saveKills += killed ? 1 : 0;
        const QByteArray left = qvtest::readAll(file.song());
        const bool torn = left != old && left != fresh;
        (left == old ? figures.foundOld : left == fresh ? figures.foundNew : figures.foundTorn) += 1;

        // A start killed during its check: always one with a torn file to put back.
        if (torn || random.bounded(4) == 0) {
            const bool checkKilled =
                random.bounded(2) == 0
                    ? killedAtWrite(1 + random.bounded(checkWrites), check)
                    : killedAfter(steady_clock::duration(random.bounded(qint64(checkTime.count()))), check);
            figures.checkKills += checkKilled ? 1 : 0;
        }
        // Every third round another program has been at the file.
        const TOther other = round % 3 != 2 ? TOther::Nothing : TOther(1 + random.bounded(3));
        actAsAnotherProgram(other, file, random);
        figures.edited += other == TOther::EditsInPlace || other == TOther::RewritesInPlace ? 1 : 0;
        figures.replaced += other == TOther::Replaces ? 1 : 0;
        const QByteArray leftByTheOther = qvtest::readAll(file.song());

        const TRewriteRecovery recovery = RecoverInterruptedRewrites(); // the next start
        ForgetToldRewrites(recovery, TNotFoundRecords::Drop);
        figures.restored += recovery.restored;
        figures.alreadyOld += recovery.foundOld;
        figures.alreadyNew += recovery.foundNew;
        figures.leftAlone += recovery.leftAlone;
        for (const TRewriteFinding &finding : recovery.toTell)
            figures.givenUp += finding.kind == TRewriteFinding::TKind::NotPutBack ? 0 : 1;

        const QByteArray after = qvtest::readAll(file.song());
        if (other == TOther::Nothing) {
            EXPECT_TRUE(after == old || after == fresh) << "neither old nor new, size " << after.size();
            EXPECT_TRUE(file.stillLinked());
            for (const TRewriteFinding &finding : recovery.toTell)
                ADD_FAILURE() << "told of a file nobody else changed: " << int(finding.kind) << " "
                              << finding.reason.toStdString() << ", content " << c << ", left "
                              << (torn          ? "torn"
                                  : left == old ? "old"
                                                : "new");
        } else {
            EXPECT_TRUE(after == leftByTheOther) << "another program's file was written";
        }
        // No record waits for a later start; those told of are plain copies of the old content.
        EXPECT_TRUE(RecoverInterruptedRewrites().toTell.isEmpty());
        for (const TRewriteFinding &finding : recovery.toTell) {
            EXPECT_TRUE(qvtest::readAll(finding.copy) == old.mid(finding.copyFrom));
            QFile::remove(finding.copy);
        }
        EXPECT_EQ(file.recordNames(), QStringList());
    }
    std::printf("[ kills ] %d saves killed of %d, %d checks killed; found %d old, %d new, %d torn; other program: "
                "%d edited, %d replaced; next start: %d put back, %d already old, %d already new, %d left alone, "
                "%d notes given up\n",
                figures.saveKills, kRounds, figures.checkKills, figures.foundOld, figures.foundNew, figures.foundTorn,
                figures.edited, figures.replaced, figures.restored, figures.alreadyOld, figures.alreadyNew,
                figures.leftAlone, figures.givenUp);
    EXPECT_GE(figures.saveKills, 100);
    EXPECT_GT(figures.foundTorn, 0);
    EXPECT_GT(figures.restored, 0);
    EXPECT_GT(figures.checkKills, 0);
    EXPECT_GT(figures.leftAlone, 0);
}

// The same kills on a removable disk, taken away after each kill and mounted again through
// another device before the next start, some rounds with a start in between that finds the
// file not there: every file ends exactly old or new, and no record is left.
TEST(InPlaceRewriteKills, EveryFileOnADiskMountedAgainEndsOldOrNew)
{
    qvtest::LoopExt4 disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QByteArray old = audioLike(3 << 20, 32);
    const QByteArray fresh = withGrownTag(old);
    THardLinkedSong file(disk.path(), old);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    std::printf("[ seed ] %u\n", seed);
    const auto save = [&] { ReplaceFileWith(file.song(), writes(fresh)); };
    const int saveWrites = writesOf(
        [&] {
            QDir(file.records()).removeRecursively();
            file.reset(old);
        },
        save);
    ASSERT_GT(saveWrites, 2);

    int torn = 0, restored = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        QDir(file.records()).removeRecursively();
        file.reset(old);
        killedAtWrite(1 + random.bounded(saveWrites), save);
        const QByteArray left = qvtest::readAll(file.song());
        torn += left != old && left != fresh ? 1 : 0;
        ASSERT_TRUE(disk.unmount());
        if (random.bounded(3) == 0) { // a start before the disk is back
            const TRewriteRecovery early = RecoverInterruptedRewrites();
            for (const TRewriteFinding &finding : early.toTell)
                EXPECT_EQ(int(finding.kind), int(TRewriteFinding::TKind::NotFound));
            ForgetToldRewrites(early, TNotFoundRecords::KeepLooking);
        }
        ASSERT_TRUE(disk.mountThroughAnotherDevice()) << disk.reason().toStdString();

        const TRewriteRecovery recovery = RecoverInterruptedRewrites();
        restored += recovery.restored;
        const QByteArray after = qvtest::readAll(file.song());
        EXPECT_TRUE(after == old || after == fresh) << "neither old nor new, size " << after.size();
        EXPECT_TRUE(recovery.toTell.isEmpty());
        EXPECT_TRUE(file.stillLinked());
        EXPECT_EQ(file.recordNames(), QStringList());
    }
    std::printf("[ kills ] %d of 24 left the file torn, %d put back\n", torn, restored);
    EXPECT_GT(torn, 0);
    EXPECT_EQ(restored, torn);
}
