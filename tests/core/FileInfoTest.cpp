// File records: defaults, name parts, upper-case copies and the verdicts with their thresholds.
#include "core/uDirectoryInfo.h"
#include "core/uFileInfo.h"
#include "core/uSettings.h"
#include "tests/core/DbTestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Durations are stored as fractions of a day, so the tests divide seconds by this: 180 s becomes
// about 0.00208.
constexpr double Day = 86400.0;

// A real options object over a scratch database, installed as the global one.
class FileInfoVerdicts : public ::testing::Test {
protected:
    // The verdicts read their limits through the global Settings pointer, so it must be set before
    // a test calls them. The scratch database is a member and therefore already exists when the
    // options are built.
    void SetUp() override
    {
        settings_ = std::make_unique<TSettings>();
        Settings = settings_.get();
    }
    // Cleared before the members are destroyed, so the global never points to a deleted object.
    void TearDown() override { Settings = nullptr; }
    TSettings &options() { return *settings_; }

private:
    // Declared before settings_, so it is destroyed after it and the options have their database
    // for their whole life.
    qvtest::ScopedDatabase db_;
    std::unique_ptr<TSettings> settings_;
};

// A record with the bitrate the file claims and the one the analysis estimated, the pair that
// decides the fake verdict.
TMusicFileInfo analysed(int claimed, int estimate)
{
    TMusicFileInfo fi;
    fi.setBitrate(claimed);
    fi.setEstimatedBitrate(estimate);
    return fi;
}

} // namespace

TEST(FileInfo, NameParts)
{
    // The path comes without a closing "/" except for the root, and the extension keeps its dot.
    // It starts at the last dot of the name, so ".hidden" is all extension and "a.b.flac" gives
    // ".flac".
    const struct {
        const char *filename, *path, *name, *extension;
    } cases[] = {
        {"/Music/Band/a.b.flac", "/Music/Band", "a.b.flac", ".flac"},
        {"/a.mp3", "/", "a.mp3", ".mp3"}, // the folder of a root file is "/"
        {"/Music/.hidden", "/Music", ".hidden", ".hidden"},
        {"/Music/noext", "/Music", "noext", ""},
        {"/Mu.sic/x", "/Mu.sic", "x", ""},                                 // a dot in the folder is no extension
        {"/Music/C:\\odd name.mp3", "/Music", "C:\\odd name.mp3", ".mp3"}, // ":" and "\" are name characters
        {"bare.wav", "", "bare.wav", ".wav"},
    };
    for (const auto &k : cases) {
        TFileInfo fi;
        fi.setFilename(QString::fromUtf8(k.filename));
        EXPECT_EQ(fi.pathOnly(), QString::fromUtf8(k.path)) << k.filename;
        EXPECT_EQ(fi.filenameOnly(), QString::fromUtf8(k.name)) << k.filename;
        EXPECT_EQ(fi.extension(), QString::fromUtf8(k.extension)) << k.filename;
    }
}

TEST(FileInfo, UpperCaseCopiesAndAssign)
{
    TMusicFileInfo fi;
    // The folder part with its last "/" has 14 characters here and 15 in upper case, so a cut
    // position taken from one text would be wrong in the other.
    fi.setFilename(QStringLiteral("/Musik/straße/Ärger.mp3"));
    EXPECT_EQ(fi.UpperfilenameWithPath(), QStringLiteral("/MUSIK/STRASSE/ÄRGER.MP3"));
    // "ß" grows to "SS": the name part is found in the upper text by its own "/".
    EXPECT_EQ(fi.UpperFilenameOnly(), QStringLiteral("ÄRGER.MP3"));
    fi.setArtist(QStringLiteral("Μπάντα"));
    EXPECT_EQ(fi.UpperArtist(), QLocale::system().toUpper(QStringLiteral("Μπάντα")));
    // Makes sure the comparison above is not met by two texts that were both left unchanged.
    EXPECT_NE(fi.UpperArtist(), fi.artist());
    // Plain ASCII texts take a shorter way to the same result.
    for (const QString &text :
         {QStringLiteral("/music/AC-dc {live} [z@a`]/x~.mp3"), QStringLiteral("ABC 123"), QStringLiteral("abc\u00e9")})
        EXPECT_EQ(LinguisticUpper(text), QLocale::system().toUpper(text)) << text.toStdString();

    // Every fact of the listing differs from what fi holds, so each one checked below must have
    // been copied.
    TFileInfo listed;
    listed.setName(QStringLiteral("b.mp3"));
    listed.setFilename(QStringLiteral("/x/b.mp3"));
    listed.setSize(42);
    listed.setDate(45000.5);
    listed.setAttr(7);
    listed.setExistingStatus(1);
    fi.assign(listed);
    EXPECT_EQ(fi.filenameOnly(), QStringLiteral("b.mp3"));
    EXPECT_EQ(fi.pathOnly(), QStringLiteral("/x"));
    EXPECT_EQ(fi.size(), 42);
    EXPECT_EQ(fi.attr(), 7);
    EXPECT_EQ(fi.existingStatus(), 1);
    EXPECT_EQ(fi.artist(), QStringLiteral("Μπάντα")) << "assign copies only the listing's facts";
}

// The upper cases of the name and of the title share one text: setting either, in any order, or
// taking a listing's name, must leave the other as it was.
// A digest of small hexadecimal digits is kept packed; every other text must read back as set,
// from a setter as from the stored bytes of a row.
TEST(FileInfo, DigestsReadBackAsSet)
{
    const QString digest = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    // Only the first text can be packed. The others each miss the form in one way: capitals, 31 or
    // 33 digits, a letter beyond f, a character outside ASCII, a short word and a null string. The
    // one ending in "é" has 32 characters but 33 bytes in UTF-8, so counting characters and
    // counting bytes give different answers.
    const QString cases[] = {digest,
                             QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"),
                             digest.left(31),
                             digest + QLatin1Char('0'),
                             QStringLiteral("g41d8cd98f00b204e9800998ecf8427e"),
                             QStringLiteral("d41d8cd98f00b204e9800998ecf8427\u00e9"),
                             QStringLiteral("md5"),
                             QString()};
    for (const QString &text : cases) {
        TMusicFileInfo fi;
        fi.setMd5(text);
        EXPECT_EQ(fi.md5(), text) << text.toStdString();
        TMusicFileInfo fromRow;
        // An earlier text is in place, so the row's digest has to replace it and not merely fill
        // an empty field.
        fromRow.setMd5(QStringLiteral("earlier"));
        const QByteArray bytes = text.toUtf8();
        // The result tells whether the bytes were taken as a packed digest. On false the caller
        // has to set the text with setMd5, as done below.
        const bool packed = fromRow.setMd5Hex(bytes);
        EXPECT_EQ(packed, text == digest) << text.toStdString();
        if (!packed)
            fromRow.setMd5(text);
        EXPECT_EQ(fromRow.md5(), text) << text.toStdString();
    }
    TMusicFileInfo fi;
    fi.setMd5(digest);
    fi.setMd5(QStringLiteral("other"));
    EXPECT_EQ(fi.md5(), u"other") << "a packed digest gives way to a later text";
}

TEST(FileInfo, UpperNameAndTitleStayApart)
{
    TMusicFileInfo fi;
    // The title is set first, so the name's upper case must still read as empty while the title's
    // is already there.
    fi.setTitle(QStringLiteral("Straße"));
    EXPECT_EQ(fi.UpperTitle(), u"STRASSE");
    EXPECT_TRUE(fi.UpperFilenameOnlyView().isEmpty());
    fi.setFilename(QStringLiteral("/m/ärger.mp3"));
    EXPECT_EQ(fi.UpperFilenameOnlyView(), u"ÄRGER.MP3");
    EXPECT_EQ(fi.UpperTitle(), u"STRASSE");
    // Emptying the title must remove only its own part and leave the name's upper case readable.
    fi.setTitle(QString());
    EXPECT_EQ(fi.UpperFilenameOnlyView(), u"ÄRGER.MP3");
    EXPECT_TRUE(fi.UpperTitle().isEmpty());
    fi.setTitle(QStringLiteral("Song"));

    TMusicFileInfo other;
    other.setFilename(QStringLiteral("/n/x.flac"));
    other.setTitle(QStringLiteral("Other"));
    // The name comes from other, but the title stays "Song": assign does not take over other's
    // title.
    fi.assign(other);
    EXPECT_EQ(fi.UpperFilenameOnlyView(), u"X.FLAC");
    EXPECT_EQ(fi.UpperfilenameWithPath(), u"/N/X.FLAC");
    EXPECT_EQ(fi.UpperTitle(), u"SONG");
    // A copy must have its own upper-case text, so a new title in the copy may not show in the
    // source.
    TMusicFileInfo copy = fi;
    copy.setTitle(QStringLiteral("Copy"));
    EXPECT_EQ(fi.UpperTitle(), u"SONG");
    EXPECT_EQ(copy.UpperTitle(), u"COPY");
    EXPECT_EQ(copy.UpperFilenameOnlyView(), u"X.FLAC");
}

TEST_F(FileInfoVerdicts, NewRecord)
{
    // A record without any analysis counts as processed but not as analysed. The unset actual
    // length reads as 0 from ActualDuration, while ActualDurationEx returns the -1 that tells "not
    // measured" from a real 0.
    const TMusicFileInfo fi;
    EXPECT_TRUE(fi.isProcessed());
    EXPECT_FALSE(fi.isAnalyzed());
    EXPECT_FALSE(fi.isFake());
    EXPECT_FALSE(fi.isCorrupted());
    EXPECT_EQ(fi.ActualDuration(), 0);
    EXPECT_EQ(fi.ActualDurationEx(), -1);
    EXPECT_EQ(fi.SampleRate(), -1);
    EXPECT_EQ(fi.maxfq(), -1);
}

TEST_F(FileInfoVerdicts, EstimateAndFake)
{
    // An estimate above the claim is cut to the claim, 400 to 320, and is no fake. With a claim of
    // 0 there is nothing to compare with, so 192 stands as it is.
    EXPECT_EQ(analysed(320, 400).EstimatedBitrate(), 320);
    EXPECT_FALSE(analysed(320, 400).isFakeBitrate());
    EXPECT_EQ(analysed(0, 192).EstimatedBitrate(), 192);
    EXPECT_FALSE(analysed(0, 192).isFakeBitrate());

    TMusicFileInfo fake = analysed(320, 192);
    EXPECT_TRUE(fake.isAnalyzed());
    EXPECT_TRUE(fake.isFake());
    fake.setUserflag(1);
    EXPECT_FALSE(fake.isFake());
    EXPECT_TRUE(fake.isFakeBitrate()) << "the user flag hides only the summary verdict";

    // An estimate of 0 marks a record still to be processed; -1 marks one that is processed but
    // has no estimate.
    EXPECT_FALSE(analysed(320, 0).isProcessed());
    EXPECT_TRUE(analysed(320, -1).isProcessed());
    EXPECT_FALSE(analysed(320, -1).isAnalyzed());
}

TEST_F(FileInfoVerdicts, LengthThreshold)
{
    const double declared = 180 / Day;
    // The tolerance is 1.9 s in both directions with the limit itself allowed: 181.9 s and 178.1 s
    // pass, 181.91 s and 178.09 s do not. An actual length of 0 gives no verdict, however long the
    // declared one is.
    const struct {
        double actualSeconds;
        bool corrupted;
    } cases[] = {{180 + 1.9, false}, {180 - 1.9, false}, {180 + 1.91, true}, {180 - 1.91, true}, {0, false}};
    for (const auto &k : cases) {
        TMusicFileInfo fi;
        fi.setDuration(declared);
        fi.setActualDuration(k.actualSeconds / Day);
        EXPECT_EQ(fi.isCorruptedLength(), k.corrupted) << k.actualSeconds;
        EXPECT_EQ(fi.isCorrupted(), k.corrupted) << k.actualSeconds;
    }
    TMusicFileInfo zero;
    zero.setDuration(declared);
    zero.setActualDuration(0);
    EXPECT_EQ(zero.ActualDuration(), 0) << "a stored 0 is returned as 0";
}

TEST_F(FileInfoVerdicts, SilenceAndClippingThresholds)
{
    TMusicFileInfo fi;
    // A minute of silence is far over the limit used below, so only the negative option can keep
    // the verdict away here.
    fi.setMaxSilenceSec(60);
    options().MaxSilenceMS = -2000;
    EXPECT_FALSE(fi.isCorruptedSilence()) << "0 or below switches the verdict off";
    // The option is in milliseconds and the measurement in seconds. Exactly 2.0 s is still
    // allowed, 2.001 s is too much.
    options().MaxSilenceMS = 2000;
    fi.setMaxSilenceSec(2.0);
    EXPECT_FALSE(fi.isCorruptedSilence());
    fi.setMaxSilenceSec(2.001);
    EXPECT_TRUE(fi.isCorruptedSilence());
    EXPECT_TRUE(fi.isCorrupted());

    TMusicFileInfo clip;
    options().ClippingLevel = 15;
    options().AnalyzeClipping = true;
    // Both values sit exactly on their limits, which is not yet clipping. Going over either one is
    // enough, so the count and the percentage are each raised alone below.
    clip.setClippingCount(15);
    clip.setClippingPercentage(0.1);
    EXPECT_FALSE(clip.hasClipping());
    clip.setClippingCount(16);
    EXPECT_TRUE(clip.hasClipping());
    clip.setClippingCount(0);
    clip.setClippingPercentage(0.1000001);
    EXPECT_TRUE(clip.hasClipping());
    // The percentage is still over its limit, so the option alone turns the verdict off.
    options().AnalyzeClipping = false;
    EXPECT_FALSE(clip.hasClipping());
}

TEST_F(FileInfoVerdicts, UserFlagHidesCorruptionButNotTheMeasurements)
{
    TMusicFileInfo fi;
    // A hole is enough for the corruption verdict, without any length or silence measurement.
    fi.setHasHole(true);
    EXPECT_TRUE(fi.isCorrupted());
    fi.setUserflag(1);
    EXPECT_FALSE(fi.isCorrupted());
    EXPECT_TRUE(fi.hasHole());
}

TEST(FileInfo, DirectoryRecords)
{
    // The root has an empty name and is its own parent, so a walk up the parents has to stop at
    // "/" and not wait for an empty path.
    const struct {
        const char *folder, *name, *parent;
    } cases[] = {{"/Music/Band", "Band", "/Music"}, {"/Music", "Music", "/"}, {"/", "", "/"}};
    for (const auto &k : cases) {
        const IDirectoryInfo dir = NewDirectoryInfo(QString::fromUtf8(k.folder));
        EXPECT_EQ(dir->fullpath(), QString::fromUtf8(k.folder));
        EXPECT_EQ(dir->name(), QString::fromUtf8(k.name)) << k.folder;
        EXPECT_EQ(dir->parent(), QString::fromUtf8(k.parent)) << k.folder;
        EXPECT_EQ(dir->count(), 0);
        EXPECT_TRUE(dir->items().isEmpty());
    }
}
