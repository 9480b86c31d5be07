// Texts of values (sizes, gains, channel modes, counts) and the small text helpers.
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/uVersionInfo.h"
#include "tests/core/EnUsLocale.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

// Pins the exact results of the small text helpers, from sizes, durations and gains to similarity
// and version texts. Many tests loop over a table of inputs and expected texts and stream the
// input into the failure message, so that a failing row can be found. The tests on this fixture
// take their set-up from EnUsLocale, and those that expect German day texts reset the languages
// first.
class Formats : public EnUsLocale {};

TEST_F(Formats, SizeInKilobytesMegabytesOrGigabytes)
{
    struct Case {
        std::int64_t bytes;
        bool whole;
        const char *text;
    };
    constexpr std::int64_t MiB = 1024 * 1024;
    // With whole set, sizes round up: 1 byte gives 1 KB, and 5000 bytes (4.88 KB) give 5 KB. MB
    // starts at exactly 100 MiB, hence the row one byte below it. Without whole, small numbers get
    // one decimal, so 1.25 GB reads 1.3 GB, while 1,000 KB and 150 GB have none.
    const Case cases[] = {
        {0, true, "0 KB"},
        {1, true, "1 KB"},
        {5000, true, "5 KB"},
        {50 * MiB, true, "51,200 KB"},
        {100 * MiB - 1, true, "102,400 KB"},
        {100 * MiB, true, "100 MB"},
        {150 * MiB, true, "150 MB"},
        {150 * 1024 * MiB, true, "150 GB"},
        {1, false, "1.0 KB"},
        {1000 * 1024, false, "1,000 KB"},
        {50 * MiB, false, "50.0 MB"},
        {MiB * 3 / 2, false, "1.5 MB"},
        {1024 * MiB * 5 / 4, false, "1.3 GB"},
        {150 * MiB * 1024, false, "150 GB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatSize(c.bytes, c.whole), QString::fromLatin1(c.text)) << c.bytes << " whole " << c.whole;
}

TEST_F(Formats, DurationAsTimeOfDayOrDaysAndTime)
{
    TResourceManager::ResetLanguages(); // the built-in day texts
    // Durations are counted in days, so 90 * 60 seconds are 0.0625.
    constexpr double second = 1.0 / 86400.0;
    // Negative and NaN durations give the zero time. The fractions fit rounding to milliseconds
    // first: 59.9994 s becomes 59.999 and still shows 59, while 1 - 1e-12 is less than a
    // microsecond short of a day and becomes one.
    const std::pair<double, const char *> cases[] = {
        {0.0, "00:00:00"},
        {-0.5, "00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {90 * 60 * second, "01:30:00"},
        {59.9994 * second, "00:00:59"},
        {(86400 - 1) * second, "23:59:59"},
        {26 * 3600 * second, "1 Tag, 02:00:00"},
        {1.5, "1 Tag, 12:00:00"},
        {3.0, "3 Tage, 00:00:00"},
        {1.0 - 1e-12, "1 Tag, 00:00:00"}, // rounds up to a whole day
    };
    for (const auto &[days, text] : cases)
        EXPECT_EQ(FormatDuration(days), QString::fromUtf8(text)) << days;
}

TEST_F(Formats, PluralPicksTheTextByCount)
{
    TResourceManager::ResetLanguages();
    const QString one = QStringLiteral("%d file"), many = QStringLiteral("%d files");
    // The first argument picks the text and the list fills its placeholder, so the count is passed
    // twice. Zero takes the plural.
    EXPECT_EQ(FormatPluralTexts(1, one, many, {1}), QStringLiteral("1 file"));
    EXPECT_EQ(FormatPluralTexts(0, one, many, {0}), QStringLiteral("0 files"));
    EXPECT_EQ(FormatPluralTexts(2, one, many, {2}), QStringLiteral("2 files"));
    EXPECT_EQ(FormatPlural(1, QStringLiteral("MSG_DAY"), QStringLiteral("MSG_DAYS"), {}), QStringLiteral("Tag"));
    EXPECT_EQ(FormatPlural(5, QStringLiteral("MSG_DAY"), QStringLiteral("MSG_DAYS"), {}), QStringLiteral("Tage"));
}

TEST_F(Formats, GainChannelModeAndCount)
{
    // A gain of -99.0 is still shown, but -99.5 and NaN give an empty text. Shown values carry a
    // sign, zero included, and four decimals.
    const std::pair<double, const char *> gains[] = {{-99.5, ""},
                                                     {-99.0, "-99.0000"},
                                                     {0.0, "+0.0000"},
                                                     {3.14159, "+3.1416"},
                                                     {-6.5, "-6.5000"},
                                                     {1234.5, "+1,234.5000"},
                                                     {std::numeric_limits<double>::quiet_NaN(), ""}};
    for (const auto &[gain, text] : gains)
        EXPECT_EQ(FormatGain(gain), QString::fromLatin1(text)) << gain;

    const std::pair<int, const char *> modes[] = {
        {0, "stereo"}, {1, "joint stereo"}, {2, "dual channel"}, {3, "mono"}, {4, "?"}, {-1, "?"}};
    for (const auto &[mode, text] : modes)
        EXPECT_EQ(ChannelModeToText(mode), QString::fromLatin1(text)) << mode;

    EXPECT_EQ(FormatCount(0), QStringLiteral("0"));
    EXPECT_EQ(FormatCount(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(FormatCount(-1000), QStringLiteral("-1,000"));
}

TEST(TextHelpers, TrimDotsAndEscapeAmpersands)
{
    // Dots are cut before white space: "Title. " ends with a blank, so its dot is not at the end
    // and survives the trim. The opposite order would give "Title".
    const std::pair<const char *, const char *> trims[] = {
        {"Title...", "Title"}, {"Title. ", "Title."}, {"  a b.\t", "a b."}, {"...", ""}, {"", ""}, {" x .. ", "x .."}};
    for (const auto &[in, out] : trims)
        EXPECT_EQ(TrimTrailingDots(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    EXPECT_EQ(EscapeAmpersands(QStringLiteral("Rock & Roll && more")), QStringLiteral("Rock && Roll &&&& more"));
}

TEST(TextHelpers, URLEncodeKeepsOnlyTheSafeCharacters)
{
    EXPECT_EQ(URLEncode(QStringLiteral("ä").toUtf8()), QByteArray("%C3%A4"));
    EXPECT_EQ(URLEncode(" \n"), QByteArray("%20%0A"));
    EXPECT_EQ(URLEncode("AZaz09!$'()*-.@_"), QByteArray("AZaz09!$'()*-.@_"));
    EXPECT_EQ(URLEncode("&+/:=?~\"#%"), QByteArray("%26%2B%2F%3A%3D%3F%7E%22%23%25"));
    // The explicit length keeps the zero byte, at which a plain literal would end.
    EXPECT_EQ(URLEncode(QByteArray("\0\xFF", 2)), QByteArray("%00%FF"));
    EXPECT_EQ(DecodeUTF8(EncodeUTF8(QStringLiteral("Grüße"))), QStringLiteral("Grüße"));
}

TEST(TextHelpers, GuidHexIsThirtyTwoLowerCaseDigitsAndNew)
{
    const QByteArray a = NewGUIDHex();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(a)).hasMatch())
        << a.data();
    EXPECT_NE(a, NewGUIDHex());
    // The version nibble of a random GUID sits in the high half of the fourth group's first byte,
    // which the record keeps little-endian: byte 7, i.e. hex digit 14.
    EXPECT_EQ(a[14], '4');
}

TEST(TextHelpers, SimilarityOfTexts)
{
    struct Case {
        QString a, b;
        int percent;
    };
    // The result is 100 minus the edits as a share of the longer text: 3 of 7 leaves 57. Swapped
    // neighbours count as one edit, so "ab" and "ba" reach 50, not 0. Case is ignored, and two
    // empty texts are equal.
    const Case cases[] = {
        {QStringLiteral("abcdefghij"), QStringLiteral("abcdefghij"), 100},
        {QStringLiteral("abcdefghij"), QStringLiteral("abdcefghij"), 90}, // one swap of neighbours
        {QStringLiteral("The Beatles"), QStringLiteral("the beatles"), 100},
        {QString(), QString(), 100},
        {QStringLiteral("x"), QString(), 0},
        {QString(), QStringLiteral("x"), 0},
        {QStringLiteral("abc"), QStringLiteral("xyz"), 0},
        {QStringLiteral("kitten"), QStringLiteral("sitting"), 57}, // 3 edits over 7
        {QStringLiteral("ab"), QStringLiteral("ba"), 50},
        {QStringLiteral("abcdefgh"), QStringLiteral("abcdefghijklmnop"), 50},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetSimilarity(c.a, c.b), c.percent) << c.a.toStdString() << " / " << c.b.toStdString();

    // Only the first 500 characters count.
    const QString base(500, QLatin1Char('a'));
    // The texts differ from character 501 on; counting all 503 would give 99 at best.
    EXPECT_EQ(GetSimilarity(base + QStringLiteral("xyz"), base + QStringLiteral("123")), 100);
}

TEST(SmallHelpers, ColoursAndBooleans)
{
    EXPECT_EQ(MakeAlphaColor(0x12, 0x34, 0x56), 0xFF123456u);
    // True is -1, not the 1 of a C++ conversion, so callers must not compare with 1.
    EXPECT_EQ(BoolToInt(true), -1);
    EXPECT_EQ(BoolToInt(false), 0);
}

TEST(Version, BuildVersionHasFourNumbersAndFallsBackTo4x)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(AppVersion()).hasMatch())
        << AppVersion().toStdString();
    EXPECT_EQ(AppVersion(), TVersionInfo::VersionStr());
    // The reader is passed in so that its failure can be forced; the exception must not reach the
    // caller.
    EXPECT_EQ(TVersionInfo::VersionOrFallback([]() -> QString { throw std::runtime_error("no version"); }),
              QStringLiteral("4.x"));
}
