// The tag record's parse and format helpers, the reader on real files and the tag-read lock.
#include "engine/ID3Access.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A concrete record for the base's helpers: the reader adds nothing to them.
using Record = TID3AccessBass;

// Whether another thread can take the tag-read lock within a short time.
bool lockIsFreeForOthers()
{
    // The flag is set on one thread and read on another, hence atomic. It is read only after the
    // join, so the value returned is final.
    std::atomic<bool> taken{false};
    std::thread other([&] {
        TID3Access access;
        access.lock();
        taken = true;
        access.unlock();
    });
    other.join();
    return taken;
}

} // namespace

TEST(ID3AccessBase, ParseYearNumberAndInteger)
{
    // A year is taken from the front of a date, but broken digits are not cut short: "19xx" gives
    // 0 and not 19. A short number such as "87" comes back as it is, with no century added.
    const std::pair<const char *, int> years[] = {
        {"2003", 2003}, {"2003-05-01", 2003}, {"", 0}, {"19xx", 0}, {"87", 87}, {"n/a", 0},
    };
    for (const auto &[text, year] : years)
        EXPECT_EQ(TID3AccessBase::ParseYear(QString::fromUtf8(text)), year) << text;

    // Three ways of writing number and total all give the part before the separator. Text that
    // does not start with a number gives 0.
    const std::pair<const char *, int> numbers[] = {{"5/12", 5}, {"5 of 12", 5}, {"5\\12", 5}, {"x/3", 0}, {"", 0}};
    for (const auto &[text, number] : numbers)
        EXPECT_EQ(TID3AccessBase::ParseNumber(QString::fromUtf8(text)), number) << text;

    // Unlike the two helpers above, this one takes the whole text or nothing: "4x" is 0, not 4.
    EXPECT_EQ(TID3AccessBase::ParseInteger(QStringLiteral("42")), 42);
    EXPECT_EQ(TID3AccessBase::ParseInteger(QStringLiteral("4x")), 0);
    EXPECT_EQ(TID3AccessBase::ParseInteger(QString()), 0);
}

TEST(ID3AccessBase, ParseTrackNumberSplitsNumberAndCount)
{
    // The parse returns the number alone; the count is left in the record, where AlbumTrackCount()
    // reads it.
    struct Case {
        const char *text;
        int number;
        int count;
    };
    const Case cases[] = {
        {"A3/12", 3, 12}, {"03/12", 3, 12}, {"7", 7, 0},       {"  9  ", 9, 0}, {"4.10", 4, 10},
        {"3/", 3, 0},     {"3/x", 3, 0},    {"3/12/15", 3, 0}, {"-3", 0, 0},    {"", 0, 0},
    };
    // One record serves all cases, so a stale count would show: "7" follows "03/12" and must bring
    // the count from 12 back to 0.
    Record r;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.ParseTrackNumber(QString::fromUtf8(c.text)), c.number);
        EXPECT_EQ(r.AlbumTrackCount(), c.count);
    }
}

TEST(ID3AccessBase, ParseTotal)
{
    // The flag says what a text without a separator means. With true, "7" is itself the total;
    // with false it is only a number, and the total falls back to 1. Zero, negative and unreadable
    // totals also become 1.
    struct Case {
        const char *text;
        bool whole;
        int total;
    };
    const Case cases[] = {
        {"5/0", true, 1}, {"5/12", false, 12}, {"7", true, 7},   {"7", false, 1},   {"", true, 1},
        {"  ", true, 1},  {"5/-2", true, 1},   {"5/x", true, 1}, {"5 9", false, 9},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TID3AccessBase::ParseTotal(QString::fromUtf8(c.text), c.whole), c.total) << c.text << c.whole;
}

TEST(ID3AccessBase, FormatTrackAndDiscNumbers)
{
    // The switches stay set on this one record, so the order of the steps matters: each
    // expectation depends on the switches turned on above it.
    Record r;
    EXPECT_EQ(r.FormatTrackNumber(3, 12), QStringLiteral("3"));
    r.setIncludeTrackCount(true);
    EXPECT_EQ(r.FormatTrackNumber(3, 12), QStringLiteral("3/12"));
    EXPECT_EQ(r.FormatTrackNumber(3, 0), QStringLiteral("3"));
    EXPECT_EQ(r.FormatTrackNumber(0, 12), QStringLiteral("0/12"));
    r.setSupressZeroValues(true);
    EXPECT_EQ(r.FormatTrackNumber(0, 12), QString());
    // A user-defined count stops the stored one from being written.
    r.setUserdefinedTrackCount(true);
    EXPECT_FALSE(r.IncludeTrackCount());
    EXPECT_EQ(r.FormatTrackNumber(3, 12), QStringLiteral("3"));

    // A disc total of 1 is left out, while 2 is written. The last case is empty because zero
    // suppression, switched on for the tracks, holds for discs too.
    EXPECT_EQ(r.FormatDiscNumber(1, 2), QStringLiteral("1"));
    r.setIncludeDiscCount(true);
    EXPECT_EQ(r.FormatDiscNumber(1, 2), QStringLiteral("1/2"));
    EXPECT_EQ(r.FormatDiscNumber(1, 1), QStringLiteral("1"));
    EXPECT_EQ(r.FormatDiscNumber(0, 2), QString());
}

TEST(ID3AccessBase, ValidGainBounds)
{
    // Both ends, -95 and 100, belong to the valid range.
    const std::pair<float, bool> cases[] = {
        {-95.0f, true}, {-95.1f, false}, {100.0f, true}, {100.1f, false}, {0.0f, true}, {-100.0f, false},
    };
    for (const auto &[gain, valid] : cases) {
        EXPECT_EQ(TID3Access::isValidGain(gain, -500.0f), valid) << gain; // the album gain is not judged
        EXPECT_EQ(TID3AccessBase::isValidGain(gain, 0.0f), valid) << gain;
    }
    // A new record starts at -100, which the cases above reject, so a gain that was never set does
    // not pass as a real one.
    EXPECT_EQ(Record().getMP3Gain(), -100.0);
}

TEST(ID3AccessBass, LeadingYear)
{
    // Spaces in front are skipped and reading stops at the first character that is not a digit, so
    // "  2001-02" gives 2001.
    const std::pair<const char *, int> cases[] = {
        {"2003-05-01", 2003}, {"1999/2000", 1999}, {"", 0},    {" 1987 ", 1987}, {"n/a", 0},
        {"1987 AD", 1987},    {"  2001-02", 2001}, {"12", 12}, {"-", 0},
    };
    for (const auto &[text, year] : cases)
        EXPECT_EQ(TID3AccessBass::LeadingYear(QString::fromUtf8(text)), year) << text;
}

TEST(ID3Access, ReadsARealFileAndKeepsStateForAMissingOne)
{
    TID3Access access;
    access.setFilename(qvtest::fixture("tagfacts_cover.mp3"));
    const TID3AccessBase &d = access.d();
    ASSERT_TRUE(d.ValidMusicFile());
    EXPECT_EQ(d.Title(), QStringLiteral("Cover Title"));
    EXPECT_EQ(d.TrackNumber(), QStringLiteral("03"));
    EXPECT_EQ(d.Year(), 2003);
    EXPECT_EQ(d.Bitrate(), 128);
    EXPECT_EQ(d.SampleRate(), 44100);
    // The duration is a fraction of a day; times 86400 it gives seconds.
    EXPECT_NEAR(d.Duration() * 86400, 30.0, 0.01);
    EXPECT_EQ(access.filename(), qvtest::fixture("tagfacts_cover.mp3"));
    EXPECT_FALSE(access.IsLocked());

    access.setFilename(qvtest::fixture("tagfacts_tags.flac"));
    EXPECT_EQ(access.d().Year(), 1999);

    // A missing file is not read: the reader keeps the previous file's values.
    qvtest::ScratchDir dir;
    access.setFilename(dir.file("missing.flac"));
    EXPECT_EQ(access.d().Year(), 1999);
    EXPECT_EQ(access.filename(), qvtest::fixture("tagfacts_tags.flac"));

    // A reader that has read nothing has no earlier values to keep, so it must report that it
    // holds no valid file.
    TID3Access fresh;
    fresh.setFilename(dir.file("missing.flac"));
    EXPECT_FALSE(fresh.d().ValidMusicFile());
}

TEST(ID3Access, LockNestsAndReturnsToZero)
{
    {
        TID3Access access;
        access.lock();
        EXPECT_EQ(access.LockCount(), 1);
        EXPECT_EQ(TID3Access::ProcessLockCount(), 1);
        // The same thread locks again without blocking itself; each lock() needs its own unlock().
        access.lock();
        EXPECT_EQ(access.LockCount(), 2);
        EXPECT_EQ(TID3Access::ProcessLockCount(), 2);
        EXPECT_TRUE(access.IsLocked());
        access.unlock();
        EXPECT_EQ(TID3Access::ProcessLockCount(), 1);
        access.unlock();
        EXPECT_EQ(access.LockCount(), 0);
        EXPECT_EQ(TID3Access::ProcessLockCount(), 0);
        EXPECT_FALSE(access.IsLocked());
        // Unlocking more than was locked must not release anyone else's hold.
        access.unlock();
        EXPECT_EQ(access.LockCount(), 0);
        EXPECT_TRUE(lockIsFreeForOthers());

        // An object destroyed while holding gives every hold back.
        access.lock();
        access.lock();
    }
    // The block above ended with two holds open, so its destructor had to take the count from 2 to
    // 0.
    EXPECT_EQ(TID3Access::ProcessLockCount(), 0);
    EXPECT_TRUE(lockIsFreeForOthers());
}

TEST(ID3Access, OtherThreadsWaitWhileTheLockIsHeld)
{
    TID3Access holder;
    holder.lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        TID3Access access;
        TID3Access::THold hold(access);
        entered = true;
    });
    // The pause gives the other thread time to reach the lock. A slow start cannot make the next
    // check fail, since the flag is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered);
    // The lock must be released before the join, or both threads would wait for each other.
    holder.unlock();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(TID3Access::ProcessLockCount(), 0);
}
