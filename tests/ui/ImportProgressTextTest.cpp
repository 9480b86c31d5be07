// The footer's remaining time and the statistics box's text.
#include "core/ResStrings.h"
#include "tests/core/EnUsLocale.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uImportStatistics.h"
#include "ui/uProgressFooter.h"
#include "ui/uRemainingTime.h"

#include "core/uFormat.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

// Seconds in a day. The timing functions take and return fractions of a day, so tests divide by
// this going in and multiply coming out.
constexpr double Day = 86400.0;

// The second argument of RoundRemainingTime is the estimated total, not the time left. For 100 s
// elapsed and 47 s left it is 147 s, which makes the work about 68 % done.
double remainingSec(double elapsedSec, double remainingSec)
{
    return RoundRemainingTime(elapsedSec / Day, (elapsedSec + remainingSec) / Day) * Day;
}

} // namespace

TEST(RemainingTime, StepsGrowWithTheTimeLeftAndShrinkWithProgress)
{
    // The step depends on both the time left and the share done, and the result is the nearest
    // multiple of it. For example, 203 minutes is 20.3 steps of 10 minutes and shows as 200, while
    // 47 s is 4.7 steps of 10 s and shows as 50.
    const struct {
        double elapsed, remaining, shown;
        const char *why;
    } cases[] = {
        {20, 203 * 60, 200 * 60, "over 180 minutes left: steps of 10 minutes"},
        {20, 150 * 60, 150 * 60, "120 to 180 minutes: steps of 5 minutes"},
        {20, 100, 90, "below a quarter done: never below 30 s"},
        {20, 47, 45, "between a quarter and a half done: steps of 15 s"},
        {100, 47, 50, "two thirds done: steps of 10 s"},
        {900, 61, 61, "over nine tenths done, under 5 minutes: steps of 1 s"},
        {2, 70, 60, "first 5 s: thresholds a quarter, raised to 30 s below a quarter done"},
        {8, 4 * 60, 4 * 60, "5 to 15 s: thresholds halved (4 min >= 2.5 min: 10 s, raised to 30 s)"},
        {10, 0, 0, "nothing left"},
        {2, 7, 30, "a few seconds left below a quarter done: one step, never none"},
        {900, 0.2, 1, "a fraction of a second left: one step"},
    };
    // The tolerance absorbs the rounding error of converting seconds to days and back.
    for (const auto &c : cases)
        EXPECT_NEAR(remainingSec(c.elapsed, c.remaining), c.shown, 1e-6) << c.why;
    // Nothing elapsed and nothing to do does not divide by zero.
    EXPECT_EQ(RoundRemainingTime(0, 0), 0);
}

TEST(RemainingTime, EstimateFromTheStepsDone)
{
    EXPECT_EQ(EstimateRemainingTime(10, 0, 100), 0);
    // 25 steps took 10 s, so the 75 still to do take 10 * 75 / 25 = 30 s. With 0 steps done there
    // is no rate to go by, hence the 0 above.
    EXPECT_DOUBLE_EQ(EstimateRemainingTime(10, 25, 100), 30);
    EXPECT_EQ(EstimateRemainingTime(10, 120, 100), 0); // a maximum that grew late is never negative time
}

TEST(RemainingTime, FooterStepsShowTheirOwnClockNotTheLastOperationsText)
{
    const QString calculating = TResourceManager::LoadString(QStringLiteral("CALCULATING_REMAINING_TIME"));
    const QString timeStats = TResourceManager::LoadString(QStringLiteral("MSG_TIMESTATS"));
    // 2 of 100 steps is too little for a forecast, so the placeholder text shows although an
    // estimate could be computed.
    EXPECT_EQ(TimeStatsText(10 / Day, 2, 100), calculating);
    EXPECT_EQ(TimeStatsText(10 / Day, 25, 100),
              FormatText(timeStats, {FormatDuration(10 / Day), FormatDuration(30 / Day)}));

    TProgressFooter footer;
    // A leftover text is planted so that the next check proves startSteps replaces it.
    footer.setTimeStats(QStringLiteral("the import's last text"));
    footer.startSteps(1500);
    EXPECT_EQ(footer.timeStatsLabel()->text(), calculating);
    EXPECT_EQ(footer.progressBar()->maximum(), 1500);
    EXPECT_EQ(footer.progressBar()->value(), 0);
    // 300 of 1500 is 20 %, enough for real times to replace the placeholder. The remaining part
    // depends on how fast the test runs, so only the text before the first comma is compared
    // below.
    footer.setStepsDone(300, 1500);
    EXPECT_EQ(footer.progressBar()->value(), 300);
    EXPECT_EQ(footer.progressLabel()->text(),
              QLocale().toString(300) + QStringLiteral(" / ") + QLocale().toString(1500));
    // The clock started with the steps: a fraction of a second, not the time since the import.
    EXPECT_TRUE(footer.timeStatsLabel()->text().startsWith(
        FormatText(timeStats, {FormatDuration(0), QString()}).section(QLatin1Char(','), 0, 0)))
        << footer.timeStatsLabel()->text().toStdString();
}

// The expected texts below group thousands with a comma, as in 1,234, so these tests need a fixed
// locale.
class ImportStatistics : public EnUsLocale {};

TEST_F(ImportStatistics, CountsEachFileOnceInItsFirstClass)
{
    TMusicFileList files;
    files.push_back(qvtest::makeRecord(QStringLiteral("/m/ok.mp3")));
    files.push_back(qvtest::makeRecord(QStringLiteral("/m/fake.mp3"), 320, 128));
    // This file is both fake and corrupted. It must count as fake only, which is why 2 fakes but 1
    // corrupted file are expected.
    auto fakeAndCorrupted = qvtest::makeRecord(QStringLiteral("/m/both.mp3"), 320, 128);
    fakeAndCorrupted->setActualDuration(100 / qvtest::SecondsPerDay);
    files.push_back(fakeAndCorrupted);
    auto corrupted = qvtest::makeRecord(QStringLiteral("/m/corrupted.mp3"));
    corrupted->setActualDuration(100 / qvtest::SecondsPerDay);
    files.push_back(corrupted);
    files.push_back(qvtest::makeRecord(QStringLiteral("/m/failed.mp3"), 320, -1));
    files.push_back(qvtest::makeRecord(QStringLiteral("/m/new.mp3"), 320, 0));
    const TFileStateCounts counts = CountFileStates(files);
    EXPECT_EQ(counts.fake, 2);
    EXPECT_EQ(counts.corrupted, 1);
    EXPECT_EQ(counts.unanalysable, 1);
    EXPECT_EQ(counts.notProcessed, 1);
    EXPECT_EQ(counts.ok, 1);
    // 2 + 1 + 1 + 1 + 1 gives the six files added, so none is counted twice or dropped.
    EXPECT_EQ(counts.total(), 6);
}

TEST_F(ImportStatistics, LinesByCountWithSingularAndPluralTexts)
{
    const auto text = [](const char *key) { return TResourceManager::LoadString(QString::fromLatin1(key)); };
    const QString crlf = QStringLiteral("\r\n");

    TFileStateCounts mixed;
    // The heading counts the good files too: 1234 + 1 + 10 = 1245. The lines below it name only
    // the classes with problems that occur, so neither the 10 good files nor the empty classes get
    // one.
    mixed.fake = 1234;
    mixed.notProcessed = 1;
    mixed.ok = 10;
    EXPECT_EQ(StatisticsText(mixed), FormatText(text("MSG_STATS_N"), {QStringLiteral("1,245")}) + crlf + crlf
                                         + text("MSG_STATS_RESULTS") + crlf
                                         + FormatText(text("MSG_FAKE_FILE_N"), {QStringLiteral("1,234")}) + crlf
                                         + FormatText(text("MSG_NOT_PROCESSED_YET_1"), {QStringLiteral("1")}));

    TFileStateCounts oneGood;
    // A single file takes the singular heading, and with no problem class filled one all-OK line
    // replaces the results list.
    oneGood.ok = 1;
    EXPECT_EQ(StatisticsText(oneGood), text("MSG_STATS_1") + crlf + crlf + text("MSG_ALL_OK"));

    // With no files the plural heading shows 0 and nothing follows, not even the all-OK line.
    EXPECT_EQ(StatisticsText({}), FormatText(text("MSG_STATS_N"), {QStringLiteral("0")}) + crlf);
}
