// The cut-off of real encoder output and the verdict the import draws from it, under the three
// settings a user can have; the cut-off cache in the title table.
#include "core/dm.h"
#include "core/uBitrateEstimate.h"
#include "platform/base/uExceptions.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
#include "platform/bass/BassStream.h"
#include "tests/core/DbTestSupport.h"
#include "tests/platform/FloatWav.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The settings a user can have: a store never written (a first import), the settings dialog's
// aggressive box ticked, and unticked.
enum class Mode { EmptyStore, Aggressive, Normal };

const char *modeName(Mode m)
{
    switch (m) {
    case Mode::EmptyStore: return "empty store";
    case Mode::Aggressive: return "aggressive";
    case Mode::Normal: return "normal";
    }
    return "";
}

class TriggerFrequencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
    }
    void TearDown() override { Settings = nullptr; }

    void useMode(Mode m)
    {
        TRegistryEx::DeleteKey(QStringLiteral("Settings"));
        if (m != Mode::EmptyStore)
            settings->setAggressiveMode(m == Mode::Aggressive);
    }
    std::unique_ptr<TFileAnalyzer> analyzer(const QString &file)
    {
        auto a = std::make_unique<TFileAnalyzer>();
        a->setFilename(file);
        return a;
    }

    qvtest::ScopedDatabase db;
    std::unique_ptr<TSettings> settings;
    qvtest::ScratchDir dir;
};

// What the import stores for a file: its stream's claim (for lossless files the average), the
// analysis of the whole file, then the shared verdict with the estimate's own mode.
struct Judged {
    int claim = 0;
    int cutoff = 0;
    TBitrateVerdict verdict;
};

Judged judgeFile(TFileAnalyzer &a, bool vbr)
{
    Judged j;
    auto stream = qvbass::BassStream::createFile(a.filename());
    EXPECT_TRUE(stream);
    j.claim = stream ? stream->bitrateKbps() : 0;
    j.cutoff = a.GetTriggerFrequency(j.claim, 0, 0);
    j.verdict = judgeBitrate(j.cutoff, j.claim, vbr, a.SampleRate(), Settings->AggressiveMode());
    // The analyser's own estimate is the one the verdict starts from.
    EXPECT_EQ(TFileAnalyzer::estimateBitrate(j.cutoff, j.claim, vbr, a.SampleRate(), Settings->AggressiveMode()),
              j.verdict.raw);
    return j;
}

} // namespace

TEST_F(TriggerFrequencyTest, TranscodesAreFakeAndGenuineFilesAreNotInEverySetting)
{
    struct Case {
        const char *file;
        bool vbr;
        bool fake;
    };
    const Case cases[] = {
        {"transcode_128_to_320.mp3", false, true},
        {"transcode_128.flac", false, true},
        {"mp3_320.mp3", false, false},
        {"flac_16.flac", false, false},
        {"mp3_128.mp3", false, false},
        {"mp3_v0.mp3", true, false},
    };
    for (Mode m : {Mode::EmptyStore, Mode::Aggressive, Mode::Normal}) {
        useMode(m);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.file << ", " << modeName(m));
            auto a = analyzer(qvtest::fixture(c.file));
            const Judged j = judgeFile(*a, c.vbr);
            EXPECT_EQ(j.verdict.fake, c.fake) << "cut-off " << j.cutoff << ", estimate " << j.verdict.estimate;
            if (c.fake) {
                // The 128 kbit/s source shows: its encoder's low-pass near 16.5 kHz.
                EXPECT_NEAR(j.cutoff, 16600, 400);
                EXPECT_LE(j.verdict.estimate, 160);
            } else {
                EXPECT_EQ(j.verdict.estimate, j.claim);
            }
        }
    }
}

TEST_F(TriggerFrequencyTest, TheThreeSettingsDiffer)
{
    struct Expected {
        Mode mode;
        bool analyzerAggressive, allowFHG, estimateAggressive;
        int flacTranscodeEstimate;
    };
    // Only the aggressive estimate takes a lossless claim's bracket top: 160 for a 128 source.
    const Expected cases[] = {
        {Mode::EmptyStore, true, false, false, 128},
        {Mode::Aggressive, true, false, true, 160},
        {Mode::Normal, false, true, false, 128},
    };
    int emptyStoreCutoff = 0;
    for (const Expected &e : cases) {
        SCOPED_TRACE(modeName(e.mode));
        useMode(e.mode);
        auto a = analyzer(qvtest::fixture("transcode_128.flac"));
        EXPECT_EQ(a->aggressive(), e.analyzerAggressive);
        EXPECT_EQ(a->AllowFHG(), e.allowFHG);
        EXPECT_EQ(Settings->AggressiveMode(), e.estimateAggressive);
        const Judged j = judgeFile(*a, false);
        EXPECT_EQ(j.verdict.estimate, e.flacTranscodeEstimate);
        if (e.mode == Mode::EmptyStore) {
            emptyStoreCutoff = j.cutoff;
        } else if (e.mode == Mode::Normal) {
            EXPECT_NE(j.cutoff, emptyStoreCutoff); // the non-aggressive analyser measures otherwise
        }
    }
}

TEST_F(TriggerFrequencyTest, ClaimDecidesWhichBandRulesAct)
{
    // A 128 kbit/s MP3's low-pass lies just above the 128 row's 16540 Hz: claimed as 160 kbit/s,
    // the band rule for a weak 17 kHz band acts and caps it there.
    auto a = analyzer(qvtest::fixture("mp3_128.mp3"));
    const int asClaimed = a->GetTriggerFrequency(128, 0, 0);
    EXPECT_GT(asClaimed, 16540);
    EXPECT_EQ(a->GetTriggerFrequency(160, 0, 0), 16540);
    EXPECT_EQ(a->GetTriggerFrequency(128, 0, 0), asClaimed); // nothing carries over between runs
    EXPECT_EQ(a->NumberFFT(), 1024);
}

TEST_F(TriggerFrequencyTest, ShortAndTinyFiles)
{
    // 20 samples: no considerable length.
    const QString blip = dir.file(QStringLiteral("blip.wav"));
    ASSERT_TRUE(qvtest::writeFloatWav(blip, 44100, 1, std::vector<float>(20, 0.5f)));
    EXPECT_EQ(analyzer(blip)->GetTriggerFrequency(1411, 0, 0), TFileAnalyzer::NoConsiderableLength);

    // Half a second at 192 kHz gets 128 bins, each wider than the step detector's group.
    auto a = analyzer(qvtest::fixture("short_192k.wav"));
    const int cutoff = a->GetTriggerFrequency(9216, 0, 0);
    EXPECT_GT(cutoff, 90000);
    EXPECT_LE(cutoff, 96000);

    // Content only below 3 kHz: every detector proposes low values, the lowest wins.
    const QString low = dir.file(QStringLiteral("low.wav"));
    ASSERT_TRUE(qvtest::writeFloatWav(low, 44100, 1, qvtest::sine(44100, 1000, 0.5, 44100 * 12)));
    const int lowCutoff = analyzer(low)->GetTriggerFrequency(1411, 0, 0);
    EXPECT_GT(lowCutoff, 0);
    EXPECT_LT(lowCutoff, 3000);
}

TEST_F(TriggerFrequencyTest, FailuresRaise)
{
    EXPECT_THROW(analyzer(dir.file(QStringLiteral("missing.mp3")))->GetTriggerFrequency(320, 0, 0), EQvError);
    EXPECT_THROW(analyzer(qvtest::fixture("garbage.mp3"))->GetTriggerFrequency(320, 0, 0), EQvError);
}

namespace {

void addRow(TdmSqlite &db, const QString &file, int bitrate, int frequency)
{
    TSqliteQuery q =
        db.NewQuery(QStringLiteral("insert into title (filename, bitrate, frequency) values (:p1, :p2, :p3)"));
    q.setParam(QStringLiteral(":p1"), file);
    q.setParam(QStringLiteral(":p2"), bitrate);
    q.setParam(QStringLiteral(":p3"), frequency);
    q.execute();
}

} // namespace

TEST_F(TriggerFrequencyTest, CachedCutoffIsReadOrMeasuredWithTheRowsClaimAndStored)
{
    // A stored cut-off is returned without touching the file (which does not even exist).
    const QString missing = dir.file(QStringLiteral("gone.mp3"));
    addRow(db.db(), missing, 320, 17000);
    EXPECT_EQ(analyzer(missing)->GetCachedTriggerFrequency(), 17000);

    // A stored 0 is a row not analysed yet: measured over the stored window with the row's
    // claim, then stored.
    TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("AnalysisStartSec"), 5);
    TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("AnalysisEndSec"), 25);
    const QString file = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    addRow(db.db(), file, 160, 0);
    const int withClaim = analyzer(file)->GetTriggerFrequency(160, 5, 25);
    ASSERT_NE(withClaim, analyzer(file)->GetTriggerFrequency(0, 5, 25));

    auto a = analyzer(file);
    int progressCalls = 0;
    a->setOnProgress([&](std::int64_t, std::int64_t) { ++progressCalls; });
    EXPECT_EQ(a->GetCachedTriggerFrequency(), withClaim);
    EXPECT_EQ(progressCalls, 0);  // detached while measuring
    EXPECT_TRUE(a->OnProgress()); // and restored
    EXPECT_DOUBLE_EQ(a->SecStart(), 5);
    EXPECT_DOUBLE_EQ(a->SecStop(), 25);
    EXPECT_EQ(db.db().GetTriggerFrequency(file), withClaim);

    // Without a row the measurement runs with no claim and nothing is stored.
    const QString unlisted = dir.copyIn(qvtest::fixture("mp3_128.mp3"), QStringLiteral("unlisted.mp3"));
    EXPECT_EQ(analyzer(unlisted)->GetCachedTriggerFrequency(), analyzer(unlisted)->GetTriggerFrequency(0, 5, 25));
    EXPECT_EQ(db.db().GetTriggerFrequency(unlisted), -1);
}

TEST_F(TriggerFrequencyTest, CachedCutoffFromAWorkerThread)
{
    // The database is reached through the UI thread, which keeps running its event loop.
    const QString file = dir.copyIn(qvtest::fixture("mp3_128.mp3"));
    addRow(db.db(), file, 128, 0);
    std::atomic<int> result{0};
    std::thread worker([&] {
        TFileAnalyzer a;
        a.setFilename(file);
        result = a.GetCachedTriggerFrequency();
    });
    const bool done = qvtest::spinUntil([&] { return result != 0; });
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_GT(result, 16000);
    EXPECT_EQ(db.db().GetTriggerFrequency(file), result);
}
