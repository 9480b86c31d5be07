#include "engine/uAnalysisFrames.h"
#include "engine/uCutoffDecision.h"
#include "engine/uCutoffDetectors.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int N = 1024;
constexpr int SR = 44100;
constexpr double BW = SR / 2.0 / (N - 1);

int bin(double hz)
{
    return TruncToInt(hz / BW);
}

// Every band at -60 dB with the same variance: no rule fires.
TBandLevels neutralBands()
{
    TBandLevels b;
    b.A8 = b.A10 = b.A15 = b.A17 = b.A19 = b.A20 = b.A21 = -60;
    b.V8 = b.V10 = b.V15 = b.V17 = b.V19 = b.V20 = b.V21 = 10;
    b.High15 = bin(15000);
    b.Low17 = bin(17140);
    b.High17 = bin(18140);
    b.Low19 = bin(18870);
    b.Low20 = bin(19500);
    b.Low21 = bin(20500);
    return b;
}

TEST(BandRules, LowerBoundFollowsTheClaim)
{
    EXPECT_EQ(BandRuleLowerBound(SR, 320), 19400 - 250);
    EXPECT_EQ(BandRuleLowerBound(SR, 128), 14500 - 250);
    EXPECT_EQ(BandRuleLowerBound(SR, 1411), SR / 2.0 - 250); // lossless: never bracketed
    EXPECT_EQ(BandRuleLowerBound(SR, 0), SR / 2.0 - 250);
    EXPECT_EQ(BandRuleLowerBound(48000, 0), 23750);
}

TEST(BandRules, Table)
{
    const TBandLevels neutral = neutralBands();
    TBandLevels rule1 = neutral; // 20 and 21 kHz bands 20 dB apart
    rule1.A21 = -80;
    TBandLevels rule2 = neutral; // 17 kHz band far below 15 kHz, steady
    rule2.A17 = -100;
    TBandLevels rule2Unsteady = rule2;
    rule2Unsteady.V17 = 30;
    TBandLevels rule4 = neutral; // 15 kHz band far below 10 kHz
    rule4.A15 = -100;
    TBandLevels rule10 = neutral; // the top three bands at the floor, 10 kHz loud
    rule10.A19 = rule10.A20 = rule10.A21 = -115;

    const int halfway17to19 = TruncToInt((bin(18140) + bin(18870)) / 2.0 * BW);
    const struct {
        const char *what;
        TBandLevels bands;
        int claim, result;
        double bound;
        bool aggressive;
        int expected;
    } cases[] = {
        {"nothing fires", neutral, 320, 22000, 19150, false, 22000},
        {"rule 1, lossless", rule1, 1411, 22000, 21800, false, TruncToInt(bin(20500) * BW)},
        {"rule 1 needs a lossless claim", rule1, 320, 22000, 19150, false, 22000},
        // Rule 2 caps first; the result is then below the bound and rule 7 is not tried.
        {"rule 2", rule2, 320, 20000, 19150, false, 16540},
        {"rule 2 needs a steady 17 kHz band, rule 7 caps", rule2Unsteady, 320, 20000, 19150, false, halfway17to19},
        {"below the bound nothing is tried", rule2, 320, 19000, 19150, false, 19000},
        {"claim 0: only the claim-free rules", rule2, 0, 22000, 21800, false, halfway17to19},
        // Rule 4 tests at 16540 and caps at 14500, so 15000 stays.
        {"rule 4", rule4, 192, 17000, 0, false, 14500},
        {"rule 4 leaves 15000 alone", rule4, 192, 15000, 0, false, 15000},
        {"rule 10", rule10, 320, 22000, 19150, true, TruncToInt(bin(19500) * BW)},
        {"rule 10 needs a 320 claim", rule10, 256, 22000, 19150, true, 22000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApplyBandRules(c.result, c.claim, c.bands, BW, c.bound, c.aggressive), c.expected) << c.what;
}

TEST(BandRules, AggressiveMarginsAreNarrower)
{
    // A lossless claim with the 15 and 17 kHz bands 20 dB apart: beyond M1 = 19 (aggressive)
    // but within M1 = 22 (normal). Ratio -80 / -60 stays below 1.5.
    TBandLevels b = neutralBands();
    b.A17 = -80;
    b.A19 = b.A20 = b.A21 = -80; // no 7th/9th rule: A19 and A21 are not above A17
    EXPECT_EQ(ApplyBandRules(22000, 1411, b, BW, 21800, true), 16540);
    EXPECT_EQ(ApplyBandRules(22000, 1411, b, BW, 21800, false), 22000);
}

struct Analysis {
    std::vector<std::uint32_t> gated, raw;
    std::vector<int> frames;
    int recounts = 0;
    QStringList debug;

    Analysis(std::initializer_list<std::pair<double, std::uint32_t>> levels, std::vector<int> f)
        : gated(40001, 0), frames(std::move(f))
    {
        for (int i = 0; i < N; ++i)
            for (const auto &[hz, count] : levels)
                if (i * BW >= hz)
                    gated[static_cast<std::size_t>(i)] = count;
        raw = gated;
    }

    TDetectorChainResult run(int claim, bool aggressive, bool allowFHG, std::vector<int> recounted = {})
    {
        TDetectorChainInput in;
        in.gated = gated;
        in.raw = raw;
        in.frameCutoffs = &frames;
        in.numberFFT = N;
        in.sampleRate = SR;
        in.aggressive = aggressive;
        in.allowFHG = allowFHG;
        in.recountFHG = [this, recounted] {
            ++recounts;
            frames = recounted;
        };
        in.debug = [this](const QString &line) { debug << line; };
        return RunDetectorChain(in, claim);
    }
};

// 101 per-frame cut-offs jumping between 16 and 20 kHz, in frame order.
std::vector<int> jumpingFrames()
{
    std::vector<int> v(101);
    for (int i = 0; i < 101; ++i)
        v[i] = (i / 5) % 2 ? 20000 : 16000;
    return v;
}

TEST(DetectorChain, LowpassIsFoundInBothModes)
{
    for (bool aggressive : {false, true}) {
        Analysis a({{0, 10000}, {16000, 0}}, std::vector<int>(1000, 16000));
        const auto r = a.run(320, aggressive, false);
        EXPECT_NEAR(r.cutoff, 16000, 2 * BW) << aggressive;
        EXPECT_FALSE(r.hasHole);
        EXPECT_TRUE(std::is_sorted(a.frames.rbegin(), a.frames.rend()));
    }
}

TEST(DetectorChain, NoContentAboveAFewKilohertzGivesTheLowestProposal)
{
    // Only the final detector proposes anything; its per-frame percentile is the lowest.
    Analysis a({{0, 10000}, {3000, 0}}, std::vector<int>(1000, 2900));
    EXPECT_EQ(a.run(1411, true, false).cutoff, 2900);
}

TEST(DetectorChain, HoleIsReportedAndTaken)
{
    Analysis a({{0, 1000}, {10000, 100}, {11000, 1000}}, std::vector<int>(1000, 22000));
    const auto r = a.run(320, false, false);
    EXPECT_TRUE(r.hasHole);
    EXPECT_GE(r.cutoff, 10000);
    EXPECT_LE(r.cutoff, 11000 + 3 * BW);
}

TEST(DetectorChain, FhgRecountOnlyWhenAllowedAndThePatternShows)
{
    const std::vector<int> recounted(1000, 17000);
    {
        Analysis a({{0, 1000}}, jumpingFrames());
        EXPECT_EQ(a.run(320, false, true, recounted).cutoff, 17000);
        EXPECT_EQ(a.recounts, 1);
        ASSERT_EQ(a.debug.size(), 1);
        EXPECT_TRUE(a.debug[0].startsWith("Trigger FQ in OPTIMIZED FHG-Mode: "));
    }
    {
        // Not allowed: the per-frame list's top decides (k = 0 of 101 entries).
        Analysis a({{0, 1000}}, jumpingFrames());
        EXPECT_EQ(a.run(320, false, false, recounted).cutoff, 20000);
        EXPECT_EQ(a.recounts, 0);
    }
    {
        // A claim below 160 kbps never shows the pattern.
        Analysis a({{0, 1000}}, jumpingFrames());
        EXPECT_EQ(a.run(159, false, true, recounted).cutoff, 20000);
        EXPECT_EQ(a.recounts, 0);
    }
}

TEST(DetectorChain, FhgPatternSkipsTheStepDetectorForLossyClaims)
{
    // Presence falls to 20 % at 15 kHz and is full again from 21.5 kHz: only the step
    // detector sees the fall; the FHG pattern switches it off for lossy claims only.
    const auto step = std::initializer_list<std::pair<double, std::uint32_t>>{{0, 1000}, {15000, 200}, {21500, 1000}};
    Analysis plain(step, jumpingFrames());
    const int withStep = plain.run(1411, false, false).cutoff;
    EXPECT_LT(withStep, 16500);

    Analysis lossy(step, jumpingFrames());
    EXPECT_GE(lossy.run(320, false, true, std::vector<int>(1000, 21000)).cutoff, 16500);

    Analysis lossless(step, jumpingFrames());
    EXPECT_EQ(lossless.run(1411, false, true, std::vector<int>(1000, 21000)).cutoff, withStep);
}

} // namespace

namespace {

// Frames through the analyser's own per-frame steps, as the decoding loop runs them.
void addFrame(TAnalysisFrames &f, std::vector<float> frame)
{
    f.CountRawPresence(frame, 0);
    f.AddBandAverages(frame, 0, true);
    f.ApplyNoiseGate(frame, 0);
    f.CountPresence(frame, 0);
    f.AddFrameCutoff(0, f.GetFrameCutoff(frame, 0));
    f.GatedFrames.push_back(std::move(frame));
}

std::vector<float> bandLimited(double topHz)
{
    std::vector<float> frame(N, 0.0f);
    for (int i = 0; i < N && i * BW < topHz; ++i)
        frame[i] = 0.01f;
    return frame;
}

// Band-limited with an island of four audible bins at 21 kHz: too short for the per-frame
// cut-off of the decoding loop (a run of five bins at this resolution), long enough for the
// FHG recount's run of three.
std::vector<float> withIsland(double topHz)
{
    std::vector<float> frame = bandLimited(topHz);
    for (int i = bin(21000); i < bin(21000) + 4; ++i)
        frame[i] = 0.01f;
    return frame;
}

TEST(DetectorChain, FhgRecountOverTheKeptFrames)
{
    TAnalysisFrames f;
    f.SampleRate = SR;
    f.NumberFFT = N;
    f.Aggressive = false;
    f.ResetCounters();
    f.ResetBandStats();
    f.SetBandLimits();
    // An encoder that switches between a 16 kHz and a 20 kHz low-pass every five frames.
    for (int i = 0; i < 101; ++i)
        addFrame(f, withIsland((i / 5) % 2 ? 20000 : 16000));
    f.FinishBandStatistics();
    ASSERT_LT(*std::max_element(f.Values[0].begin(), f.Values[0].end()), 20000);

    std::vector<int> expected;
    for (const auto &frame : f.GatedFrames)
        expected.push_back(GetFrameCutoffFHG(frame, N, SR, 0, 1));
    std::sort(expected.rbegin(), expected.rend());

    QStringList debug;
    const auto r = RunDetectorChain(f, 320, true, TUserCutoff{}, [&](const QString &line) { debug << line; });
    EXPECT_EQ(f.Values[0], expected); // recounted, then sorted
    EXPECT_NEAR(expected.front(), 21000, 2 * BW);
    EXPECT_EQ(debug.size(), 1);
    EXPECT_LE(r.cutoff, GetFinalCutoffFHG(expected, false));

    // Without the option the per-frame list is not recounted.
    TAnalysisFrames g;
    g.SampleRate = SR;
    g.NumberFFT = N;
    g.ResetCounters();
    for (int i = 0; i < 101; ++i)
        addFrame(g, withIsland((i / 5) % 2 ? 20000 : 16000));
    const std::vector<int> before = g.Values[0];
    RunDetectorChain(g, 320, false, TUserCutoff{});
    EXPECT_TRUE(std::is_permutation(before.begin(), before.end(), g.Values[0].begin()));
    EXPECT_TRUE(g.IsSmoothed && g.IsSmoothed2);
}

TEST(BandRules, LevelsOfAnAnalysis)
{
    TAnalysisFrames f;
    f.SampleRate = SR;
    f.NumberFFT = N;
    f.ResetCounters();
    f.ResetBandStats();
    f.SetBandLimits();
    addFrame(f, bandLimited(16000));
    f.FinishBandStatistics();
    const TBandLevels b = BandLevelsOf(f);
    EXPECT_NEAR(b.A15, 20 * std::log10(0.01), 1e-6);
    EXPECT_EQ(b.A17, -120); // nothing audible
    EXPECT_EQ(b.V17, 0);
    EXPECT_EQ(b.High15, bin(15000));
    EXPECT_EQ(b.Low17, bin(17140));
    EXPECT_EQ(b.Low21, bin(20500));
}

} // namespace
