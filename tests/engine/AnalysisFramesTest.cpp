#include "engine/uAnalysisFrames.h"
#include "platform/bass/BassStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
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

// The per-frame steps read plainly, one bin and one band at a time, as the analysis was first
// written: the reference the analysis must match bit for bit, whatever it does to go faster.
class PlainFrameSteps {
    const TAnalysisFrames &g; // bands, bin width, gate mode

public:
    explicit PlainFrameSteps(const TAnalysisFrames &geometry) : g(geometry), raw(CounterBins), gated(CounterBins) {}

    void add(std::vector<float> &frame, bool kept)
    {
        count(raw, frame);
        addBands(frame, kept);
        gate(frame);
        count(gated, frame);
    }

    std::vector<std::uint32_t> raw;
    std::vector<std::uint32_t> gated;
    std::array<double, BandCount> sum{}, keptSum{}, keptSquares{};
    std::array<int, BandCount> counted{}, keptCounted{};

private:
    static constexpr float DecibelsPerOctave = 6.0205999132796239f; // 20 * log10(2), in float

    void count(std::vector<std::uint32_t> &counts, const std::vector<float> &frame) const
    {
        for (int i = 0; i < g.NumberFFT; ++i)
            if (frame[size_t(i)] > AudibleLevel)
                ++counts[size_t(i)];
    }
    void addBands(const std::vector<float> &frame, bool kept)
    {
        for (int b = 0; b < BandCount; ++b) {
            double s = 0, squares = 0;
            int n = 0;
            for (int i = g.Bands[b].Low; i <= std::min(g.Bands[b].High, g.NumberFFT - 1); ++i) {
                if (frame[size_t(i)] > AudibleLevel) {
                    const double db = DecibelsPerOctave * std::log2(frame[size_t(i)]);
                    s += db;
                    squares += db * db;
                    ++n;
                }
            }
            sum[b] += s;
            counted[b] += n;
            if (kept) {
                keptSum[b] += s;
                keptSquares[b] += squares;
                keptCounted[b] += n;
            }
        }
    }
    void gate(std::vector<float> &frame) const
    {
        const int top = g.NumberFFT - 1;
        const int lo = std::min(top, int(std::nearbyint(8000 / g.GetBinWidth())));
        const int hi = std::min(top, int(std::nearbyint(16000 / g.GetBinWidth())));
        float s = 0;
        int n = 0;
        for (int i = lo; i <= hi; ++i) {
            if (frame[size_t(i)] > AudibleLevel) {
                s += frame[size_t(i)];
                ++n;
            }
        }
        const float threshold = n > 0 ? s / float(n) / (g.Aggressive ? 50.0f : 100.0f) : -0.999999f;
        if (threshold <= AudibleLevel)
            return;
        for (int k = top; k >= std::max(hi, 1); --k) {
            if (threshold > frame[size_t(k)] || threshold > frame[size_t(k - 1)])
                frame[size_t(k)] = 0;
            else
                break;
        }
    }
};

} // namespace

TEST(AnalysisFrames, StepsMatchTheirPlainReadingBitForBitOnEveryFixture)
{
    constexpr int Bins = 1024;
    const QDir fixtures = QFileInfo(qvtest::fixture(QStringLiteral("mp3_128.mp3"))).dir();
    int compared = 0;
    for (const QString &name : fixtures.entryList(QDir::Files, QDir::Name)) {
        auto stream = qvbass::BassStream::createFile(fixtures.filePath(name));
        if (!stream)
            continue; // not audio
        SCOPED_TRACE(name.toStdString());
        auto fast = std::make_unique<TAnalysisFrames>();
        fast->SampleRate = stream->info().freq;
        fast->NumberFFT = Bins;
        fast->Aggressive = compared % 2 == 0;
        fast->ResetCounters();
        fast->ResetBandStats();
        fast->SetBandLimits();
        PlainFrameSteps plain(*fast);
        std::vector<float> frame(Bins);
        int gatedDiffering = 0;
        for (int n = 0; stream->getData(frame.data(), qvbass::BASS_DATA_FFT2048) > 0; ++n) {
            const bool kept = n % 3 != 2;
            std::vector<float> expected = frame;
            plain.add(expected, kept);
            fast->CountRawPresence(frame, 0);
            fast->AddBandAverages(frame, 0, kept);
            fast->ApplyNoiseGate(frame, 0);
            fast->CountPresence(frame, 0);
            gatedDiffering += frame != expected ? 1 : 0;
        }
        EXPECT_EQ(gatedDiffering, 0);
        EXPECT_TRUE(std::equal(plain.raw.begin(), plain.raw.end(), fast->Counter2(0).begin()));
        EXPECT_TRUE(std::equal(plain.gated.begin(), plain.gated.end(), fast->Counter(0).begin()));
        for (int b = 0; b < BandCount; ++b) {
            const TBandStats &band = fast->Bands[b];
            EXPECT_EQ(band.Sum, plain.sum[b]) << "band " << b; // doubles compared exactly
            EXPECT_EQ(band.KeptSum, plain.keptSum[b]) << "band " << b;
            EXPECT_EQ(band.KeptSquares, plain.keptSquares[b]) << "band " << b;
            EXPECT_EQ(band.AverageCounter, plain.counted[b]) << "band " << b;
            EXPECT_EQ(band.VarianceCounter, plain.keptCounted[b]) << "band " << b;
        }
        ++compared;
    }
    EXPECT_GT(compared, 50);
}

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
