#include "engine/uCutoffDetectors.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

constexpr int N = 1024;
constexpr int SR = 44100;
constexpr double BW = SR / 2.0 / (N - 1);
constexpr std::size_t Slots = 40001; // the analyser's counter arrays

struct Level {
    double fromHz;
    std::uint32_t count;
};

// A presence histogram in steps: each level holds from its frequency to the next one.
std::vector<std::uint32_t> histogram(std::initializer_list<Level> levels, int bins = N, int sampleRate = SR)
{
    const double bw = sampleRate / 2.0 / (bins - 1);
    std::vector<std::uint32_t> h(Slots, 0);
    for (int i = 0; i < bins; ++i)
        for (const Level &l : levels)
            if (i * bw >= l.fromHz)
                h[static_cast<std::size_t>(i)] = l.count;
    return h;
}

TPresence view(const std::vector<std::uint32_t> &h, int bins = N, int sampleRate = SR)
{
    return TPresence(h, bins, sampleRate);
}

// Start of the step detector's group g for 666 Hz groups at 1024 bins.
int groupStart(int g)
{
    return TruncToInt(g * BW * TruncToInt(666 / BW));
}

TEST(StepDetector, ReportsTwoGroupsAboveADrop)
{
    const int d = TruncToInt(666 / BW); // bins per group
    const double group20 = 20 * d * BW;
    const double group21 = 21 * d * BW;
    const double group22 = 22 * d * BW;
    const struct {
        const char *what;
        std::vector<std::uint32_t> h;
        bool aggressive;
        int expected;
    } cases[] = {
        // 80 % drop from group 19 to group 20: the start of group 22.
        {"sharp drop", histogram({{0, 1000}, {group20, 200}}), false, groupStart(22)},
        // Two halvings (1000, 500, 250): no neighbour differs enough, the second-neighbour
        // test fires at group 22 and reports the start of group 23.
        {"gradual drop", histogram({{0, 1000}, {group21, 500}, {group22, 250}}), false, groupStart(23)},
        // A 50 % drop passes the aggressive factor (0.45) only.
        {"halving, normal", histogram({{0, 1000}, {group20, 500}}), false, -1},
        {"halving, aggressive", histogram({{0, 1000}, {group20, 500}}), true, groupStart(22)},
        {"flat", histogram({{0, 1000}}), false, -1},
        {"all zero", histogram({}), true, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindStepCutoff(view(c.h), SR / 2, 666, c.aggressive), c.expected) << c.what;
}

TEST(StepDetector, BinsWiderThanAGroupDoNotDivideByZero)
{
    // 0.5 s at 192 kHz: 128 bins of about 756 Hz, wider than a 666 Hz group.
    const int bins = 128, rate = 192000;
    const auto h = histogram({{0, 1000}, {30000, 100}}, bins, rate);
    const TPresence p = view(h, bins, rate);
    ASSERT_GT(p.binWidth(), 666);
    const int r = FindStepCutoff(p, rate / 2, 666, false);
    EXPECT_GT(r, 30000);
    EXPECT_LT(r, 30000 + 4 * p.binWidth());
}

TEST(Smoothing, MinFilterOverFiveBins)
{
    std::vector<std::uint32_t> h(Slots, 0);
    const std::uint32_t in[] = {9, 5, 5, 5, 50, 5, 5, 5, 5, 0, 5, 5, 5, 5, 7};
    std::copy(std::begin(in), std::end(in), h.begin());
    SmoothCounter(h, 15);
    const std::uint32_t out[] = {5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 5, 5, 5};
    EXPECT_TRUE(std::equal(std::begin(out), std::end(out), h.begin()));
    // Bins from N on are neither read nor written.
    std::vector<std::uint32_t> g(Slots, 0);
    g[0] = g[1] = g[2] = 7;
    g[3] = 1;
    SmoothCounter(g, 3);
    EXPECT_EQ(g[0], 7u);
    EXPECT_EQ(g[2], 7u);
    EXPECT_EQ(g[3], 1u);
}

TEST(ProfileDetector, NothingWithoutCountsOrWithTheUserCutoff)
{
    const TUserCutoff off{};
    const auto lowpass = histogram({{0, 10000}, {16000, 0}});
    // No bin reached 100 frames.
    EXPECT_EQ(FindProfileCutoff(view(histogram({{0, 99}, {16000, 0}})), 1411, true, off, false), -1);
    // The user's fixed cut-off below 22100 Hz switches the detector off.
    EXPECT_EQ(FindProfileCutoff(view(lowpass), 1411, true, TUserCutoff{true, 19600}, false), -1);
    EXPECT_NEAR(FindProfileCutoff(view(lowpass), 1411, true, TUserCutoff{true, 22100}, false), 16000, BW);
}

TEST(ProfileDetector, SpecialLevelsOnlyInAggressiveMode)
{
    const TUserCutoff off{};
    const auto lowpass = histogram({{0, 10000}, {16000, 0}});
    // Lossless claim, nothing above 19.5 kHz, full below: the first bin under 60 %.
    EXPECT_NEAR(FindProfileCutoff(view(lowpass), 1411, true, off, false), 16000, BW);
    EXPECT_EQ(FindProfileCutoff(view(lowpass), 1411, false, off, false), -1);
    // Never with the FHG pattern, never for a lossy claim.
    EXPECT_EQ(FindProfileCutoff(view(lowpass), 1411, true, off, true), -1);
    EXPECT_EQ(FindProfileCutoff(view(lowpass), 320, true, off, false), -1);

    // Top band complete, 5-15 kHz at 98 %: the first bin down from 22 kHz at most 99 %.
    const auto topFull = histogram({{0, 9800}, {18000, 10000}});
    EXPECT_NEAR(FindProfileCutoff(view(topFull), 320, true, off, false), 18000, BW);
    EXPECT_EQ(FindProfileCutoff(view(topFull), 320, false, off, false), -1);
}

TEST(ProfileDetector, SlidingWindowFindsADipBelowAFullTop)
{
    // Full band with a 90 % dip from 16 to 16.5 kHz: the window starting at 15750 Hz
    // sees it, and the scan down from L + 800 Hz stops at the dip's top.
    const auto dip = histogram({{0, 10000}, {16000, 9000}, {16500, 10000}});
    for (bool aggressive : {false, true})
        EXPECT_NEAR(FindProfileCutoff(view(dip), 320, aggressive, TUserCutoff{}, false), 16500, BW) << aggressive;
    EXPECT_EQ(FindProfileCutoff(view(histogram({{0, 10000}})), 320, false, TUserCutoff{}, false), -1);
}

TEST(HoleDetector, LoudQuietLoud)
{
    const std::uint32_t loud = 1000, quiet = 100, medium = 500;
    const struct {
        const char *what;
        std::vector<std::uint32_t> h;
        int expected; // Hz, or -1
    } cases[] = {
        {"hole of 1 kHz", histogram({{0, loud}, {10000, quiet}, {11000, loud}}), 11000},
        {"quiet run shorter than 440 Hz", histogram({{0, loud}, {10000, quiet}, {10300, loud}}), -1},
        {"second loud run shorter than 440 Hz", histogram({{0, loud}, {10000, quiet}, {11000, loud}, {11300, medium}}),
         -1},
        {"short in-between stretch keeps the hole",
         histogram({{0, loud}, {10000, quiet}, {11000, medium}, {11500, loud}}), 11500},
        {"long in-between stretch cancels it", histogram({{0, loud}, {10000, quiet}, {11000, medium}, {12000, loud}}),
         -1},
        {"no loud band before", histogram({{0, medium}, {10000, quiet}, {11000, loud}}), -1},
    };
    for (const auto &c : cases) {
        const int r = FindHoleCutoff(view(c.h), view(c.h), false);
        if (c.expected < 0)
            EXPECT_EQ(r, -1) << c.what;
        else
            EXPECT_NEAR(r, c.expected, BW) << c.what;
    }
}

TEST(HoleDetector, LoudOnRawCountsQuietOnGatedCounts)
{
    // The gate emptied 10-11 kHz in most frames; the raw counts there are middling.
    const auto raw = histogram({{0, 1000}, {10000, 700}, {11000, 1000}});
    const auto gated = histogram({{0, 1000}, {10000, 100}, {11000, 1000}});
    EXPECT_NEAR(FindHoleCutoff(view(gated), view(raw), false), 11000, BW);
    EXPECT_EQ(FindHoleCutoff(view(raw), view(gated), false), -1);
    // Aggressive mode counts up to 60 % of the peak as quiet.
    const auto shallow = histogram({{0, 1000}, {10000, 400}, {11000, 1000}});
    EXPECT_EQ(FindHoleCutoff(view(shallow), view(shallow), false), -1);
    EXPECT_NEAR(FindHoleCutoff(view(shallow), view(shallow), true), 11000, BW);
}

TEST(EdgeDetector, FindsTheFallingEdge)
{
    for (bool aggressive : {false, true}) {
        const auto lowpass = histogram({{0, 10000}, {16000, 0}});
        EXPECT_NEAR(FindEdgeCutoff(view(lowpass), aggressive), 16000, 2 * BW) << aggressive;
        // A soft shoulder: the edge is where the counts fall below the shoulder.
        const auto shoulder = histogram({{0, 10000}, {17000, 3000}, {17500, 0}});
        EXPECT_NEAR(FindEdgeCutoff(view(shoulder), aggressive), 17500, 2 * BW) << aggressive;
    }
    // Nothing between 8 kHz and the top: no edge.
    EXPECT_EQ(FindEdgeCutoff(view(histogram({{0, 10000}, {7500, 0}})), false), 0);
    EXPECT_EQ(FindEdgeStart(view(histogram({{0, 10000}, {7500, 0}})), 5), -1);
}

TEST(EdgeDetector, Scans)
{
    const auto h = histogram({{0, 100}, {12000, 10}});
    const TPresence p = view(h);
    const int edge = TruncToInt(12000 / BW) + 1; // first bin at 10
    EXPECT_EQ(ScanDownAbove(p, 8000, 20000, 50), edge - 1);
    EXPECT_EQ(ScanDownAbove(p, 8000, 20000, 500), TruncToInt(8000 / BW)); // none
    EXPECT_EQ(ScanDownAbove(p, 20000, 8000, 50), TruncToInt(20000 / BW)); // empty range
    EXPECT_EQ(ScanUpBelow(p, 8000, 20000, 50), edge);
    EXPECT_EQ(ScanUpBelow(p, 8000, 20000, 5), RoundHalfEven(20000 / BW)); // none
}

TEST(FinalDetector, HistogramTopAndPerFramePercentile)
{
    const auto full = histogram({{0, 1000}});
    std::vector<int> none;
    EXPECT_EQ(GetFinalCutoff(view(full), none, false), SR / 2);

    const auto lowpass = histogram({{0, 1000}, {16000, 0}});
    const int firstEmpty = TruncToInt(16000 / BW) + 1;
    EXPECT_EQ(GetFinalCutoff(view(lowpass), none, false), TruncToInt(BW * (firstEmpty + 2)));
    EXPECT_EQ(GetFinalCutoff(view(lowpass), none, true), TruncToInt(BW * (firstEmpty + 1)));

    // 1000 per-frame cut-offs 15000..15999 in any order: normal mode takes the second
    // largest (k = 1), aggressive mode the fifth (k = Trunc(999 * 0.005) = 4).
    std::vector<int> frames(1000);
    std::iota(frames.begin(), frames.end(), 15000);
    std::rotate(frames.begin(), frames.begin() + 400, frames.end());
    auto normal = frames;
    EXPECT_EQ(GetFinalCutoff(view(full), normal, false), 15998);
    EXPECT_TRUE(std::is_sorted(normal.rbegin(), normal.rend()));
    auto aggressive = frames;
    EXPECT_EQ(GetFinalCutoff(view(full), aggressive, true), 15995);
    // The histogram wins when it is lower.
    std::vector<int> high(10, 20000);
    EXPECT_EQ(GetFinalCutoff(view(lowpass), high, false), TruncToInt(BW * (firstEmpty + 2)));
}

TEST(FhgDetectors, FrameCutoffFromTheHighestRunOfThree)
{
    constexpr int channels = 2;
    std::vector<float> frame(N * channels, 0.0f);
    auto set = [&](int channel, int bin, float v) { frame[channel + bin * channels] = v; };
    for (int b = 0; b <= 500; ++b)
        set(1, b, 0.01f);
    set(1, 600, 0.01f); // isolated pair, not a run of three
    set(1, 601, 0.01f);
    set(0, 700, 0.01f); // the other channel is not looked at
    set(0, 701, 0.01f);
    set(0, 702, 0.01f);
    EXPECT_EQ(GetFrameCutoffFHG(frame, N, SR, 1, channels), RoundHalfEven(496 * BW));
    // Without a run of three: the lowest audible bin met.
    std::vector<float> sparse(N, 0.0f);
    sparse[800] = sparse[802] = sparse[804] = 0.5f;
    EXPECT_EQ(GetFrameCutoffFHG(sparse, N, SR, 0, 1), RoundHalfEven(800 * BW));
    EXPECT_EQ(GetFrameCutoffFHG(std::vector<float>(N, 0.0f), N, SR, 0, 1), 0);
}

TEST(FhgDetectors, SpreadPatternAndFinalValue)
{
    // 101 per-frame cut-offs; the samples are taken at 5, 10, ..., 50.
    std::vector<int> jumping(101);
    for (int i = 0; i < 101; ++i)
        jumping[i] = (i / 5) % 2 ? 20000 : 16000;
    EXPECT_NEAR(GetCutoffSpread(jumping), 10 * 2000.0 * 2000.0 / 9, 1e-6);
    EXPECT_TRUE(IsFHGPattern(jumping, 160));
    EXPECT_FALSE(IsFHGPattern(jumping, 159));
    const std::vector<int> steady(101, 16000);
    EXPECT_FALSE(IsFHGPattern(steady, 320));
    EXPECT_EQ(GetCutoffSpread({}), 0);

    // Fewer than six entries: the mean of the whole list.
    EXPECT_EQ(GetFinalCutoffFHG(std::vector<int>{19000, 18000, 17001}, false), 18000);
    EXPECT_EQ(GetFinalCutoffFHG({}, true), 0);
    // 100 descending entries 19900, 19800, ...: normal k = 5 (entries 0..10),
    // aggressive k = 10 (entries 5..15).
    std::vector<int> sorted(100);
    for (int i = 0; i < 100; ++i)
        sorted[i] = 19900 - 100 * i;
    EXPECT_EQ(GetFinalCutoffFHG(sorted, false), 19400);
    EXPECT_EQ(GetFinalCutoffFHG(sorted, true), 18900);
}

} // namespace
