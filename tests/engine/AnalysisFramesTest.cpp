#include "engine/uAnalysisFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// 44.1 kHz, 1024 bins: bin width 22050 / 1023 Hz; the frame cut-off needs a run of 5 bins.
std::unique_ptr<TAnalysisFrames> frames44k()
{
    auto f = std::make_unique<TAnalysisFrames>();
    f->SampleRate = 44100;
    f->NumberFFT = 1024;
    f->ResetCounters();
    f->ResetBandStats();
    f->SetBandLimits();
    return f;
}

std::vector<float> frameOf(const std::function<float(int)> &level)
{
    std::vector<float> frame(1024);
    for (int i = 0; i < 1024; ++i)
        frame[size_t(i)] = level(i);
    return frame;
}

} // namespace

TEST(AnalysisFrames, FrameCutoffRuns)
{
    auto f = frames44k();
    const double bw = f->GetBinWidth();
    struct Case {
        const char *name;
        std::function<float(int)> level;
        int expected;
    };
    const Case cases[] = {
        {"full band: five bins below the top", [](int) { return 0.1f; }, int(std::nearbyint(1015 * bw))},
        // Every other bin audible up to bin 500: single quiet bins do not break the run.
        {"alternating", [](int i) { return i <= 500 && i % 2 == 0 ? 0.1f : 0.0f; }, int(std::nearbyint(488 * bw))},
        // Two quiet bins in a row reset the run each time: no run of five.
        {"pairs broken by two quiet bins", [](int i) { return i % 4 < 2 ? 0.1f : 0.0f; }, 0},
        {"silent frame", [](int) { return 0.0f; }, 0},
        // A run reaching down to bin 0 would lie below 0 Hz: reported as 0, never negative.
        {"only the lowest bins", [](int i) { return i < 5 ? 0.1f : 0.0f; }, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f->GetFrameCutoff(frameOf(c.level), 0), c.expected) << c.name;
}

TEST(AnalysisFrames, NoiseGateClearsOnlyTheQuietTop)
{
    auto f = frames44k();
    const double bw = f->GetBinWidth();
    const int hi = int(std::nearbyint(16000 / bw)); // 742
    // 8-16 kHz at 1e-2: threshold 2e-4 (aggressive) or 1e-4; top bins at 1.5e-4 fall between.
    auto music = [&](int i) { return i <= hi ? 1e-2f : (i == 900 || i == 901 ? 1e-2f : 1.5e-4f); };

    f->Aggressive = true;
    std::vector<float> gated = frameOf(music);
    f->ApplyNoiseGate(gated, 0);
    for (int i = 902; i < 1024; ++i)
        ASSERT_EQ(gated[size_t(i)], 0.0f) << i;
    EXPECT_EQ(gated[901], 1e-2f); // both 901 and 900 reach the threshold: the scan stops
    EXPECT_EQ(gated[850], 1.5e-4f);

    f->Aggressive = false;
    std::vector<float> kept = frameOf(music);
    f->ApplyNoiseGate(kept, 0);
    EXPECT_EQ(kept, frameOf(music));

    // No audible bin between 8 and 16 kHz: no gate at all.
    auto highOnly = [&](int i) { return i > hi ? 1e-5f : 0.0f; };
    std::vector<float> untouched = frameOf(highOnly);
    f->ApplyNoiseGate(untouched, 0);
    EXPECT_EQ(untouched, frameOf(highOnly));

    // Even a quiet top is never cleared below the 16 kHz bin.
    std::vector<float> quietTop = frameOf([&](int i) { return i < 400 ? 1e-2f : (i <= hi ? 1e-2f : 1e-7f); });
    quietTop[size_t(hi)] = 1e-7f;
    f->Aggressive = true;
    f->ApplyNoiseGate(quietTop, 0);
    EXPECT_EQ(quietTop[size_t(hi - 1)], 1e-2f);
}

TEST(AnalysisFrames, BandAveragesOverAllFramesVariancesOverKeptFrames)
{
    auto f = frames44k();
    const TBandStats &b8 = f->Bands[band8kHz];
    // Three frames with every 8 kHz band bin at one level; the third frame is not kept.
    const double levels[] = {1e-2, 1e-3, 1e-4};
    for (int n = 0; n < 3; ++n)
        f->AddBandAverages(frameOf([&](int) { return float(levels[n]); }), 0, n < 2);
    f->FinishBandStatistics();

    const double a = (-40.0 - 60.0 - 80.0) / 3; // -60 dB
    EXPECT_NEAR(b8.Average, a, 1e-4);
    EXPECT_EQ(b8.AverageCounter, 3 * (b8.High - b8.Low + 1));
    // Kept frames only, around the average of all frames: ((20)^2 + 0^2) / 2.
    EXPECT_NEAR(b8.Variance, 200.0, 1e-3);
    EXPECT_EQ(b8.VarianceCounter, 2 * (b8.High - b8.Low + 1));

    // A band without audible bins: -120 dB and no variance.
    auto silent = frames44k();
    silent->AddBandAverages(frameOf([](int) { return 0.0f; }), 0, true);
    silent->FinishBandStatistics();
    EXPECT_EQ(silent->Bands[band21kHz].Average, DecibelFloor);
    EXPECT_EQ(silent->Bands[band21kHz].Variance, 0.0);
}

TEST(AnalysisFrames, LowSampleRateBandsStayInsideTheFrame)
{
    // At 16 kHz every band lies at or above the last bin; nothing may be read past the frame.
    auto f = std::make_unique<TAnalysisFrames>();
    f->SampleRate = 16000;
    f->NumberFFT = 128;
    f->ResetCounters();
    f->ResetBandStats();
    f->SetBandLimits();
    std::vector<float> frame(128, 0.5f);
    f->AddBandAverages(frame, 0, true);
    f->FinishBandStatistics();
    EXPECT_EQ(f->Bands[band8kHz].AverageCounter, std::max(0, 128 - f->Bands[band8kHz].Low));
    EXPECT_EQ(f->Bands[band21kHz].AverageCounter, 0);
}
