// Grid cell texts in an en-US locale, sort orders with ties, and the total order of every column.
#include "core/uFileInfoManager.h"
#include "core/uGridColumns.h"
#include "core/uSettings.h"
#include "tests/core/DbTestSupport.h"
#include "tests/core/EnUsLocale.h"

#include <QHash>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

namespace {

// The returned record holds only a file name. Whatever a test doesn't set keeps the same default
// in each record, so two records differ only in the name and in what the test sets.
IMusicFileInfo record(const QString &filename)
{
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(filename);
    return fi;
}

// A null entry is written as "-", so a test can also check where the sort puts rows that have no
// record. The names come without their folder.
QStringList order(const TMusicFileList &list)
{
    QStringList names;
    for (const IMusicFileInfo &fi : list)
        names.append(fi ? fi->filenameOnly() : QStringLiteral("-"));
    return names;
}

using GridColumns = EnUsLocale;

} // namespace

TEST_F(GridColumns, CellTexts)
{
    auto fi = record("/m/Band/Song.MP3");
    fi->setSampleRate(-1);
    fi->setSize(3 * 1024 * 1024);
    // Durations are fractions of a day: 185 seconds are 3 minutes and 5 seconds, hence "00:03:05".
    // The decoded duration isn't set here, yet its cell is expected to show the same time.
    fi->setDuration(185.0 / 86400);
    // The expected text is "0.0", although plain rounding to one decimal would give 0.1.
    fi->setMaxSilenceSec(0.05);
    // The line break is two characters, CR and LF, but must come out as one "/", so that the cell
    // stays on a single line.
    fi->setComment("line one\r\nline two");
    fi->setEstimatedBitrate(-1);
    fi->setBitrate(320);
    fi->setMaxfq(-2);
    fi->setYear("0");
    fi->setIsVBR(true);
    fi->setClippingCount(1234);
    fi->setClippingPercentage(0.125);
    fi->setTrackgain(-3.5);

    // Negative values aren't treated alike: the sample rate shows its -1, while the estimate of -1
    // and the cutoff of -2 both show "0". A year of "0" shows nothing. Columns 99 and -1 must give
    // an empty text.
    const struct {
        int column;
        const char *text;
    } cases[] = {
        {gcStatus, ""},
        {gcFileName, "Song.MP3"},
        {gcFolder, "/m/Band/"},
        {gcSampleRate, "-1"},
        {gcFullName, "/m/Band/Song.MP3"},
        {gcDuration, "00:03:05"},
        {gcLongestSilence, "0.0"},
        {gcComment, "line one/line two"},
        {gcRealBitrate, "0"},
        {gcExtension, "mp3"},
        {gcCutoff, "0"},
        {gcYear, ""},
        {gcVbr, "vbr"},
        {gcClippedShare, "12.50%"},
        {gcClippedSamples, "1,234"},
        {gcClaimedBitrate, "320"},
        {gcDecodedDuration, "00:03:05"},
        {gcTrackGain, "-3.5000"},
        {99, ""},
        {-1, ""},
    };
    for (const auto &k : cases)
        EXPECT_EQ(TFileInfoManager::GetText(k.column, fi), QString::fromUtf8(k.text)) << "column " << k.column;

    fi->setMaxSilenceSec(-1);
    EXPECT_EQ(TFileInfoManager::GetText(gcLongestSilence, fi), "0.0");
    // 2.25 is exact in binary, so this case shows that a half rounds up to 2.3; rounding to the
    // even digit would give 2.2.
    fi->setMaxSilenceSec(2.25);
    EXPECT_EQ(TFileInfoManager::GetText(gcLongestSilence, fi), "2.3");
    // The share set above is still 0.125, so the empty share cell comes from the count alone: at
    // zero or below, both clipping cells are blank.
    for (int count : {0, -1}) {
        fi->setClippingCount(count);
        EXPECT_EQ(TFileInfoManager::GetText(gcClippedShare, fi), "");
        EXPECT_EQ(TFileInfoManager::GetText(gcClippedSamples, fi), "");
    }
    EXPECT_EQ(TFileInfoManager::GetText(gcExtension, record("/m/noext")), "");
    EXPECT_EQ(TFileInfoManager::GetText(gcArtist, nullptr), "");
    // No date was set on this record, so its cell shows day 0, month first as the en-US locale
    // writes it. The check stops before the year.
    EXPECT_TRUE(TFileInfoManager::GetText(gcFileDate, fi).startsWith("12/30/")) << "day 0 is 30 December 1899";
}

// The fraction is cut off toward zero (128.6 gives 128, -12.9 gives -12). Values beyond the range
// of int stop at its limits and NaN gives 0, because converting such a double to int directly is
// undefined in C++. A text without digits need not give 0, as "abc" shows.
TEST(GridSort, ParseBpm)
{
    const struct {
        const char *text;
        int bpm;
    } cases[] = {
        {"120 BPM", 120},
        {"128.6", 128},
        {" 90 ", 90},
        {"abc", 5451},
        {"", 0},
        {"-12.9", -12},
        {"nan", 0},
        {"inf", std::numeric_limits<int>::max()},
        {"-inf", std::numeric_limits<int>::min()},
        {"1e300", std::numeric_limits<int>::max()},
        {"99999999999", std::numeric_limits<int>::max()},
    };
    for (const auto &k : cases)
        EXPECT_EQ(ParseBpm(QString::fromUtf8(k.text)), k.bpm) << k.text;
}

TEST(GridSort, NumbersTextsAndTies)
{
    // The list is taken by value, so the const lists below keep their order and can be sorted
    // again in the other direction.
    auto sorted = [](TMusicFileList list, int column, int direction = 1) {
        TFileInfoManager::Sort(list, column, direction);
        return order(list);
    };
    auto with = [](const char *name, auto set) {
        auto fi = record(QStringLiteral("/m/") + QString::fromUtf8(name));
        set(*fi);
        return fi;
    };
    // Years: numbers by value, numbers before texts.
    const TMusicFileList years = {
        with("a", [](auto &f) { f.setYear("2001"); }), with("b", [](auto &f) { f.setYear("MCMXCIX"); }),
        with("c", [](auto &f) { f.setYear("1999"); }), with("d", [](auto &f) { f.setYear("199"); })};
    EXPECT_EQ(sorted(years, gcYear), QStringList({"d", "c", "a", "b"}));
    // Track numbers: 2 before 10; texts among themselves in exact order.
    const TMusicFileList tracks = {
        with("a", [](auto &f) { f.setNumber("10"); }), with("b", [](auto &f) { f.setNumber("A1"); }),
        with("c", [](auto &f) { f.setNumber("2"); }), with("d", [](auto &f) { f.setNumber("a1"); })};
    // As texts, "10" would come before "2". "A1" and "a1" differ only in case, and the capital has
    // the lower character code, so b precedes d.
    EXPECT_EQ(sorted(tracks, gcTrackNumber), QStringList({"c", "a", "b", "d"}));
    // Sizes above 32 bits; descending is the exact reverse.
    const TMusicFileList sizes = {with("big", [](auto &f) { f.setSize(3LL << 30); }),
                                  with("small", [](auto &f) { f.setSize(1LL << 30); })};
    // 3 << 30 is 3221225472, above the largest signed 32-bit number, 2147483647. Cut to 32 bits it
    // would turn negative and sort before the 1073741824 of "small".
    EXPECT_EQ(sorted(sizes, gcFileSize), QStringList({"small", "big"}));
    EXPECT_EQ(sorted(sizes, gcFileSize, -1), QStringList({"big", "small"}));
    // A failed estimate (-1) shows 0 but sorts before a waiting one (0).
    const TMusicFileList estimates = {with("zero", [](auto &f) { f.setEstimatedBitrate(0); }),
                                      with("failed", [](auto &f) { f.setEstimatedBitrate(-1); })};
    EXPECT_EQ(sorted(estimates, gcRealBitrate), QStringList({"failed", "zero"}));
    // Equal in the column, artist, album, title and year: the file name decides (case folded),
    // then its exact case.
    const TMusicFileList ties = {record("/m/b.mp3"), record("/m/B.mp3"), record("/m/a.mp3"), nullptr};
    // The sample rate is the same in all three records, so only the tie chain orders them. The
    // null entry comes first, and "B.mp3" precedes "b.mp3" because their folded texts are equal
    // and "B" has the lower code.
    EXPECT_EQ(sorted(ties, gcSampleRate), QStringList({"-", "a.mp3", "B.mp3", "b.mp3"}));
    // Artist before the file name in the tie chain.
    const TMusicFileList artists = {with("a", [](auto &f) { f.setArtist("zed"); }),
                                    with("b", [](auto &f) { f.setArtist("Abba"); })};
    // By file name alone "a" would come first; "Abba" before "zed" turns the two around.
    EXPECT_EQ(sorted(artists, gcBitsPerSample), QStringList({"b", "a"}));
}

TEST(GridSort, StatusOrder)
{
    qvtest::ScopedDatabase db;
    TSettings settings;
    // The global points at a local object here, so it must be set back to null before the test
    // ends, or later tests would find a dangling pointer.
    Settings = &settings;
    auto fi = [](const char *name, int claimed, int estimate) {
        auto r = record(QStringLiteral("/m/") + QString::fromUtf8(name));
        r->setBitrate(claimed);
        r->setEstimatedBitrate(estimate);
        return r;
    };
    TMusicFileList list = {fi("pending", 320, 0), fi("clean", 320, 320), fi("failed", 320, -1), fi("fake", 320, 128)};
    TFileInfoManager::Sort(list, gcStatus, 1);
    // A lower status value sorts earlier, so the worst files lead an ascending sort, and the file
    // still waiting for its estimate comes last.
    EXPECT_EQ(order(list), QStringList({"fake", "failed", "clean", "pending"}));
    TFileInfoManager::Sort(list, gcStatus, -1);
    EXPECT_EQ(order(list), QStringList({"pending", "clean", "failed", "fake"}));

    auto flagged = fi("flagged", 320, 128);
    flagged->setHasHole(true);
    flagged->setUserflag(1);
    EXPECT_EQ(StatusOrder(*flagged), -32) << "the flag drops the fake and corrupted terms only";
    flagged->setUserflag(0);
    // Without the flag all three terms add up to -98. With it, -2 and -64 drop out and only -32 is
    // left.
    EXPECT_EQ(StatusOrder(*flagged), -2 - 32 - 64);
    Settings = nullptr;
}

// Sorting must be defined on any data: every column's comparison is a strict weak order.
TEST(GridSort, EveryColumnIsATotalOrder)
{
    // The seed is fixed and the numbers are reduced with % rather than by a library distribution,
    // so the same records arise on each run and a failure can be repeated.
    std::mt19937 random(7);
    // The mix holds texts equal in value but not in spelling ("07", "7", " 7"), words that number
    // parsers accept ("nan", "inf"), a number too large for a double ("1e400"), and plain words.
    const QStringList texts = {"10",  "2/12", "9",     "",        "A1",  "a1", "2001", "MCMXCIX", "-3",
                               "nan", "inf",  "1e400", "120 BPM", "abc", "07", "7",    " 7"};
    // NaN is the hard case: with a bare < it would tie with both 0 and 1.5 although these differ,
    // so ties would no longer carry over from one pair to the next. The two zeros are equal but
    // have different bits.
    const double floats[] = {0.0, -0.0, 1.5, -1, std::nan(""), std::numeric_limits<double>::infinity()};
    TMusicFileList list;
    for (int i = 0; i < 60; ++i) {
        // Names repeat on purpose: records 0 and 21 are both "/m/0/X.mp3", so even the file name
        // can't separate some pairs.
        auto fi = record(
            QStringLiteral("/m/%1/%2.mp3").arg(i % 3).arg(i % 7 == 0 ? QStringLiteral("X") : QString::number(i % 11)));
        auto text = [&] { return texts[int(random() % texts.size())]; };
        auto real = [&] { return floats[random() % std::size(floats)]; };
        fi->setYear(text());
        fi->setNumber(text());
        fi->setBpm(text());
        fi->setArtist(text());
        fi->setComment(text());
        fi->setDuration(real());
        fi->setActualDuration(real());
        fi->setTrackgain(real());
        fi->setMaxSilenceSec(real());
        fi->setBitrate(int(random() % 3) * 128);
        fi->setEstimatedBitrate(int(random() % 4) - 1);
        list.push_back(fi);
    }
    // The range starts at -1, which has no cell text, and includes GridColumnCount itself, so
    // column numbers outside the grid must give a valid order too.
    for (int column = -1; column <= GridColumnCount; ++column) {
        for (const auto &a : list) {
            EXPECT_EQ(CompareFiles(a, a, column), 0);
            for (const auto &b : list) {
                const int ab = CompareFiles(a, b, column);
                // Only the signs must mirror each other, not the sizes of the results. Both (a, b)
                // and (b, a) are visited, so a tie seen from one side only fails as well.
                ASSERT_EQ(ab<0, CompareFiles(b, a, column)> 0) << "column " << column;
                // The next check needs a <= b. A pair skipped here gets its turn when the two
                // records have changed places.
                if (ab > 0)
                    continue;
                for (const auto &c : list) {
                    if (CompareFiles(b, c, column) <= 0) {
                        // From a <= b and b <= c must follow a <= c, ties included. std::sort
                        // relies on this, and a comparison that breaks it is undefined behaviour.
                        // The assertion ends the test at the first violation instead of reporting
                        // thousands of triples.
                        ASSERT_LE(CompareFiles(a, c, column), 0) << "column " << column;
                    }
                }
            }
        }
        TMusicFileList copy = list;
        TFileInfoManager::Sort(copy, column, 1);
        EXPECT_TRUE(std::is_sorted(copy.begin(), copy.end(),
                                   [&](const auto &x, const auto &y) { return CompareFiles(x, y, column) < 0; }));
    }
}

// A catalogue-like list, where the sort takes its shortcuts: texts shared between records and
// texts equal but held apart, names that differ only in case, long common starts, and large
// runs of ties that the tie chain orders by artist, album and then the records' own texts.
TEST(GridSort, SharedTextsAndLongTiesSortAsCompared)
{
    std::mt19937 random(11);
    const QStringList artists = {"Abba", "abba", "ABBA", "Zed", "", "The Band", "the band"};
    const QStringList albums = {"Gold", "gold", "Live", "", "Live at the Hall"};
    TMusicFileList list;
    for (int i = 0; i < 300; ++i) {
        const int artist = int(random() % artists.size());
        const int album = int(random() % albums.size());
        // The folder holds the indexes, not the texts, so "Abba", "abba" and "ABBA" lie in folders
        // 0, 1 and 2, and the folder order is independent of the artist order.
        const QString folder = QStringLiteral("/home/user/Music/%1/%2/").arg(artist).arg(album);
        // The letter and the digit after the common start order the names in opposite ways.
        const QString name = QStringLiteral("%1%2 %3.mp3")
                                 .arg(QChar(i % 2 ? u'a' : u'B'))
                                 .arg(6 - i % 7)
                                 .arg(i % 5 == 0 ? QStringLiteral("Track") : QStringLiteral("track"));
        auto fi = record(folder + name);
        // Every other record holds its own copy of the text, as records built one by one do.
        fi->setArtist(i % 2 ? artists[artist] : QString(artists[artist].constData(), artists[artist].size()));
        fi->setAlbum(albums[album]);
        fi->setTitle(i % 3 ? QStringLiteral("Song") : QStringLiteral("song"));
        fi->setYear(i % 4 ? QStringLiteral("1999") : QStringLiteral("MCMXCIX"));
        fi->setGenre(i % 2 ? QStringLiteral("Rock") : QStringLiteral("rock"));
        // The three digests share their first 31 characters and differ only in the last, with a
        // hundred records for each.
        fi->setMd5(QStringLiteral("d41d8cd98f00b204e9800998ecf8427%1").arg(i % 3));
        list.push_back(fi);
    }
    // No duration is set, so that column is one single tie over all 300 records and is ordered by
    // the tie chain alone.
    for (int column : {int(gcStatus), int(gcArtist), int(gcAlbum), int(gcFileName), int(gcFolder), int(gcFullName),
                       int(gcDuration), int(gcGenre), int(gcDigest), int(gcYear), int(gcExtension)}) {
        TMusicFileList sorted = list;
        TFileInfoManager::Sort(sorted, column, 1);
        // A list that had lost records could still be in order, so the size is checked first.
        ASSERT_EQ(sorted.size(), list.size());
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                   [&](const auto &x, const auto &y) { return CompareFiles(x, y, column) < 0; }))
            << "column " << column;
        TMusicFileList reversed = list;
        TFileInfoManager::Sort(reversed, column, -1);
        // Descending must be the exact mirror of ascending, ties included. A stable sort with its
        // comparison swapped would leave full ties in their first order and could fail here.
        EXPECT_TRUE(std::equal(sorted.rbegin(), sorted.rend(), reversed.begin())) << "column " << column;
    }
}

// A full path is held as its folder's text and its own name: it must sort as the whole text
// does, wherever the "/" falls in either path and whether or not records share their folder's
// copy, through the records and through the copies a sort on another thread reads.
TEST(GridSort, FullNamesSortAsWholeTexts)
{
    std::mt19937 random(17);
    // The slash is among the letters, so the folder may end anywhere, and doubled slashes occur.
    const QString letters = QStringLiteral("aAb/");
    QHash<QString, TSharedText> sharedFolders;
    TMusicFileList list;
    QStringList expected;
    for (int i = 0; i < 600; ++i) {
        QString path = QStringLiteral("/music/");
        for (int n = int(random() % 12); n > 0; --n)
            path += letters[int(random() % letters.size())];
        // The closing letter keeps the name from being empty when the random part ends in a slash,
        // and it gives pairs that differ only in case, such as "/music/x" and "/music/X".
        path += QChar(i % 2 ? u'x' : u'X');
        auto fi = std::make_shared<TMusicFileInfo>();
        if (i % 2) {
            const TFilePathView parts = TFilePathView::of(path);
            // The hash inserts an empty text for a folder it hasn't seen. Each folder starts with
            // "/music/", so an empty text can only mean a new entry. The reference is used up
            // before the next insertion, which could move the entries.
            TSharedText &folder = sharedFolders[parts.folder.toString()];
            if (folder.text().isEmpty())
                folder = TSharedText::withUpper(parts.folder.toString());
            fi->setFilePath(TFilePath(folder, parts.name.toString()));
        } else {
            fi->setFilename(path);
        }
        ASSERT_EQ(fi->filename(), path);
        list.push_back(fi);
        expected.append(path);
    }
    // The expected order is computed from the whole paths, without the records: folded text first,
    // exact case to settle ties.
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        const int folded = CompareTextFolded(a, b);
        return folded != 0 ? folded < 0 : a.compare(b, Qt::CaseSensitive) < 0;
    });
    const auto paths = [](const TMusicFileList &records) {
        QStringList texts;
        for (const IMusicFileInfo &fi : records)
            texts.append(fi->filename());
        return texts;
    };

    TMusicFileList sorted = list;
    TFileInfoManager::Sort(sorted, gcFullName, 1);
    // Texts are compared, not records, because short random paths repeat and the order among equal
    // paths is left open.
    EXPECT_EQ(paths(sorted), expected);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return CompareFiles(a, b, gcFullName) < 0; });
    EXPECT_EQ(paths(sorted), expected);

    TSortSnapshot copies(gcFullName);
    for (const IMusicFileInfo &fi : list)
        copies.add(*fi);
    TMusicFileList copiesOrder;
    // The snapshot answers with row numbers in the order of the add calls, so the records must be
    // added in list order for list[row] to find the right one.
    for (const std::uint32_t row : copies.ascendingOrder())
        copiesOrder.push_back(list[row]);
    EXPECT_EQ(paths(copiesOrder), expected);
}

// Large runs that tie over many eight-character windows: texts that end at, just before and
// just after a window's edge, hold a NUL character, or differ only in case far in.
TEST(GridSort, TextsTyingAcrossWindowsSortAsCompared)
{
    std::mt19937 random(13);
    const QString nul(QChar(0));
    // "abcdefg" and the same text with a NUL would look alike if a short window were filled up
    // with zeros, so the length has to tell them apart. The texts of 23, 24 and 25 characters lie
    // around the end of the third window.
    const QStringList texts = {"",
                               "abcdefg",
                               "abcdefgh",
                               "ABCDEFGH",
                               "abcdefghi",
                               "abcdefgh" + nul,
                               "abcdefg" + nul,
                               "abcdefghijklmnopqrstuvwx",
                               "abcdefghijklmnopqrstuvwX",
                               "abcdefghijklmnopqrstuvw",
                               "abcdefghijklmnopqrstuvwxy",
                               "abcdefghijklmnop"};
    TMusicFileList list;
    for (int i = 0; i < 1000; ++i) {
        // Twelve texts and forty numbers make 480 different paths for 1000 records, so many
        // records share their full path.
        auto fi = record(QStringLiteral("/m/%1/%2.mp3").arg(texts[int(random() % texts.size())]).arg(i % 40));
        fi->setArtist(texts[int(random() % texts.size())]);
        fi->setAlbum(texts[int(random() % texts.size())]);
        fi->setComment(texts[int(random() % texts.size())]);
        fi->setMd5(texts[int(random() % texts.size())]);
        // Titles come from the first three texts only, which makes ties in the title more frequent
        // than in the other fields.
        fi->setTitle(texts[int(random() % 3)]);
        list.push_back(fi);
    }
    for (int column : {int(gcArtist), int(gcComment), int(gcDigest), int(gcFolder), int(gcStatus)}) {
        TMusicFileList sorted = list;
        TFileInfoManager::Sort(sorted, column, 1);
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                   [&](const auto &x, const auto &y) { return CompareFiles(x, y, column) < 0; }))
            << "column " << column;
    }
}
