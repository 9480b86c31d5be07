/*
 * Checks how a music record turns into what the grid shows: a status icon, cell colours and a hint
 * text. The fixture supplies the global Settings, whose limits decide some verdicts, and each test
 * alters fields of records built by qvtest::makeRecord before asking for the result. The colour
 * and hint tests call the free functions directly. The existence test goes through TFileGridModel,
 * where the answer arrives later, so it must wait until no check is outstanding before it looks at
 * the record again.
 */
#include "core/ResStrings.h"
#include "core/uGridColumns.h"
#include "core/uSettings.h"
#include "tests/core/DbTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGridModel.h"
#include "ui/uGridVerdicts.h"

#include <gtest/gtest.h>

namespace {

// Expected texts are looked up by key, so the tests hold whatever wording the resources carry.
QString msg(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

class GridVerdicts : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettings>();
        // The global only borrows the object; the fixture's unique_ptr owns it.
        Settings = settings.get();
        Settings->MaxSilenceMS = 2000; // the silence verdict is off by default
    }
    // The global is cleared here because the fixture's members are destroyed after TearDown, and
    // the pointer would otherwise dangle into the next test.
    void TearDown() override { Settings = nullptr; }

    qvtest::ScopedDatabase db;
    std::unique_ptr<TSettings> settings;
};

// One table row: make alters a fresh record, so a case sets only what differs from a good file.
// Paired columns share one colour field, since both cells of a pair must agree.
struct VerdictCase {
    const char *name;
    std::function<void(TMusicFileInfo &)> make;
    int icon;
    QColor bitrate;  // columns 16 and 18
    QColor duration; // columns 9 and 17
    QColor silence;  // column 12
    QColor clipping; // columns 13 and 14
    QColor cutoff;   // column 21
};

} // namespace

// Each case expects the same colours for selected and unselected rows, so selection must not alter
// a verdict colour.
TEST_F(GridVerdicts, ColoursAndIconsFollowTheRawVerdicts)
{
    using namespace GridColors;
    const std::vector<VerdictCase> cases = {
        {"clean", [](TMusicFileInfo &) {}, siOk, Ok, Neutral, Neutral, Neutral, Neutral},
        {"fake", [](TMusicFileInfo &f) { f.setEstimatedBitrate(128); }, siFake, Fake, Neutral, Neutral, Neutral,
         Neutral},
        {"false positive keeps its red bitrate",
         [](TMusicFileInfo &f) {
             // The estimate of 128 alone would give siFake, as in the case above. The user flag
             // changes the icon only; the bitrate cells stay Fake.
             f.setEstimatedBitrate(128);
             f.setUserflag(1);
         },
         siFalsePositive, Fake, Neutral, Neutral, Neutral, Neutral},
        {"corrupted length", [](TMusicFileInfo &f) { f.setActualDuration(170 / qvtest::SecondsPerDay); }, siCorrupted,
         Ok, Fake, Neutral, Neutral, Neutral},
        {"long silence", [](TMusicFileInfo &f) { f.setMaxSilenceSec(5); }, siCorrupted, Ok, Neutral, Fake, Neutral,
         Neutral},
        {"clipped", [](TMusicFileInfo &f) { f.setClippingCount(500); }, siCorrupted, Ok, Neutral, Neutral, Fake,
         Neutral},
        {"hole in the spectrum", [](TMusicFileInfo &f) { f.setHasHole(true); }, siCorrupted, Ok, Neutral, Neutral,
         Neutral, Warning},
        {"not analysable", [](TMusicFileInfo &f) { f.setEstimatedBitrate(-1); }, siNotAnalysable, Warning, Neutral,
         Neutral, Neutral, Neutral},
        {"not processed", [](TMusicFileInfo &f) { f.setEstimatedBitrate(0); }, siNone, Warning, Neutral, Neutral,
         Neutral, Neutral},
        {"missing file beats the verdict",
         [](TMusicFileInfo &f) {
             // Both conditions hold at once: status 0 wins the icon, while the bitrate cells still
             // take the colour of the 128 estimate.
             f.setEstimatedBitrate(128);
             f.setExistingStatus(0);
         },
         siMissing, Fake, Neutral, Neutral, Neutral, Neutral},
    };
    for (const VerdictCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps one case's changes out of the next.
        IMusicFileInfo fi = qvtest::makeRecord(QStringLiteral("/music/a.mp3"));
        c.make(*fi);
        EXPECT_EQ(GetStatusImageIndex(*fi, true), c.icon);
        for (bool selected : {false, true}) {
            EXPECT_EQ(GetCellColor(*fi, gcClaimedBitrate, selected), c.bitrate);
            EXPECT_EQ(GetCellColor(*fi, gcRealBitrate, selected), c.bitrate);
            EXPECT_EQ(GetCellColor(*fi, gcDuration, selected), c.duration);
            EXPECT_EQ(GetCellColor(*fi, gcDecodedDuration, selected), c.duration);
            EXPECT_EQ(GetCellColor(*fi, gcLongestSilence, selected), c.silence);
            EXPECT_EQ(GetCellColor(*fi, gcClippedShare, selected), c.clipping);
            EXPECT_EQ(GetCellColor(*fi, gcClippedSamples, selected), c.clipping);
            EXPECT_EQ(GetCellColor(*fi, gcCutoff, selected), c.cutoff);
            // The artist cell is the control: it stays Neutral even when other cells of the row
            // are coloured.
            EXPECT_EQ(GetCellColor(*fi, gcArtist, selected), Neutral);
        }
    }
}

TEST_F(GridVerdicts, ExistenceIsTestedOnceAndOnlyWhenAsked)
{
    qvtest::ScratchDir dir;
    IMusicFileInfo present = qvtest::makeRecord(dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3"))));
    IMusicFileInfo missing = qvtest::makeRecord(dir.file(QStringLiteral("gone.mp3")));
    // -1 stands for not tested yet; the check later replaces it with 1 for a file that is there or
    // 0 for one that is not.
    present->setExistingStatus(-1);
    missing->setExistingStatus(-1);
    TFileGridModel model;
    model.setRows({present, missing});

    // With the switch off, asking for the icon must neither queue a check nor reveal that the file
    // is gone.
    model.setCheckExistence(false);
    EXPECT_EQ(model.statusIcon(missing), siOk);
    EXPECT_EQ(model.existenceChecks().outstanding(), 0u);

    // Until the answer comes the verdict shows.
    model.setCheckExistence(true);
    EXPECT_EQ(model.statusIcon(present), siOk);
    EXPECT_EQ(model.statusIcon(missing), siOk);
    // The two statusIcon calls above started the checks. The results are written into the records,
    // so reading existingStatus before the count reaches 0 could still give -1.
    EXPECT_TRUE(qvtest::spinUntil([&] { return model.existenceChecks().outstanding() == 0; }));
    EXPECT_EQ(present->existingStatus(), 1);
    EXPECT_EQ(missing->existingStatus(), 0);
    EXPECT_EQ(model.statusIcon(missing), siMissing);
    EXPECT_EQ(VerdictHint(*missing), msg("MSG_NONEXISTING"));

    // The answer is kept: a file that appears later is not tested again.
    QFile::copy(present->filename(), missing->filename());
    EXPECT_EQ(model.statusIcon(missing), siMissing);
    EXPECT_EQ(model.existenceChecks().outstanding(), 0u);
}

TEST_F(GridVerdicts, HintTellsWhatCountsAndWhyThereIsNoVerdict)
{
    IMusicFileInfo fake = qvtest::makeRecord(QStringLiteral("/m/fake.mp3"), 320, 128);
    // The text takes the estimated bitrate first and the claimed one second, the reverse of
    // makeRecord's argument order.
    const QString fakeText = FormatText(msg("MSG_FAKE_FILE"), {128, 320});
    EXPECT_EQ(VerdictHint(*fake), fakeText);

    IMusicFileInfo marked = qvtest::makeRecord(QStringLiteral("/m/marked.mp3"), 320, 128);
    // The flag turns the hint into the OK text, yet the findings it overrules are still listed
    // below a separator, each without its prefix. The silence of 5 s is listed because it exceeds
    // the fixture's limit of 2000 ms.
    marked->setUserflag(1);
    marked->setMaxSilenceSec(5);
    const QString silenceText = FormatText(msg("MSG_CORRUPTED_SILENCE"), {5.0});
    EXPECT_EQ(VerdictHint(*marked), msg("MSG_OK_FILE") + QStringLiteral("\r\n---\r\n") + StripVerdictPrefix(fakeText)
                                        + QStringLiteral("\r\n") + StripVerdictPrefix(silenceText));
    EXPECT_FALSE(StripVerdictPrefix(fakeText).contains(QLatin1Char('!')));

    IMusicFileInfo unanalysed = qvtest::makeRecord(QStringLiteral("/m/u.mp3"), 320, -1);
    EXPECT_EQ(VerdictHint(*unanalysed), msg("MSG_UNANALYZED_FILE"));
    IMusicFileInfo unprocessed = qvtest::makeRecord(QStringLiteral("/m/p.mp3"), 320, 0);
    EXPECT_EQ(VerdictHint(*unprocessed), msg("MSG_NOT_PROCESSED_FILE"));
    EXPECT_EQ(VerdictHint(*qvtest::makeRecord(QStringLiteral("/m/ok.mp3"))), msg("MSG_OK_FILE"));

    EXPECT_EQ(StripVerdictPrefix(QStringLiteral("no bang here")), QStringLiteral("no bang here"));
    // The cut ends at the first exclamation mark and the blank after it, so the later mark
    // survives; a text without one comes back whole.
    EXPECT_EQ(StripVerdictPrefix(QStringLiteral("A says: X! rest ! more")), QStringLiteral("rest ! more"));
    for (int column : {0, 9, 13, 16, 17, 18})
        EXPECT_TRUE(ColumnHasVerdictHint(column)) << column;
    // A verdict colour does not imply a hint: 12, 14 and 21 can be coloured by the cases above and
    // still offer none.
    for (int column : {1, 12, 14, 21})
        EXPECT_FALSE(ColumnHasVerdictHint(column)) << column;
}
