// Frame acquisition, windows, silence and clipping of the analyzer on real decoded files.
#include "platform/base/uExceptions.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
#include "tests/core/DbTestSupport.h"
#include "tests/platform/FloatWav.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <random>

namespace {

constexpr double SecondsPerDay = 86400.0;

// An empty settings store and the options object loaded from it, as on a first start.
class FileAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
    }
    void TearDown() override { Settings = nullptr; }

    std::unique_ptr<TFileAnalyzer> analyzer(const QString &file)
    {
        auto a = std::make_unique<TFileAnalyzer>();
        a->setFilename(file);
        return a;
    }
    QString wav(const QString &name, int rate, int channels, const std::vector<float> &samples)
    {
        const QString path = dir.file(name);
        EXPECT_TRUE(qvtest::writeFloatWav(path, rate, channels, samples));
        return path;
    }
    // White noise at a tenth of full scale, `seconds` long, mono.
    static std::vector<float> noise(int rate, double seconds)
    {
        std::mt19937 gen(5);
        std::uniform_real_distribution<float> dist(-0.1f, 0.1f);
        std::vector<float> s(size_t(rate * seconds));
        for (float &v : s)
            v = dist(gen);
        return s;
    }

    qvtest::ScopedDatabase db;
    std::unique_ptr<TSettings> settings;
    qvtest::ScratchDir dir;
};

// Clipping is counted by a pass of its own, or by the analysis in its decoding pass.
enum class ClippingPath { OwnPass, InAnalysis };
constexpr ClippingPath ClippingPaths[] = {ClippingPath::OwnPass, ClippingPath::InAnalysis};

void countClipping(TFileAnalyzer &a, ClippingPath path, double secStart, double secStop)
{
    SCOPED_TRACE(path == ClippingPath::OwnPass ? "own pass" : "in the analysis");
    if (path == ClippingPath::OwnPass)
        a.GetClippingCount(secStart, secStop);
    else
        a.GetTriggerFrequency(0, secStart, secStop, true);
}

double median(std::vector<int> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

} // namespace

TEST_F(FileAnalyzerTest, FftSizeFollowsSongLengthAndIsRestored)
{
    const std::pair<double, int> cases[] = {{0.5, 128}, {3, 256}, {7, 512}, {12, 1024}};
    for (const auto &[seconds, bins] : cases) {
        SCOPED_TRACE(seconds);
        auto a =
            analyzer(wav(QStringLiteral("len.wav"), 44100, 1, qvtest::sine(44100, 1000, 0.5, int(44100 * seconds))));
        ASSERT_TRUE(a->AcquireFrames(0, 0));
        EXPECT_EQ(a->Frames().NumberFFT, bins);
        EXPECT_EQ(a->NumberFFT(), 1024); // the setting in force before
        // Every frame is counted: the sine's bin is audible in all of them.
        const int frames = int(a->Frames().Values[0].size());
        EXPECT_EQ(frames, (int(44100 * seconds) + 2 * bins - 1) / (2 * bins));
        EXPECT_EQ(a->Frames().Counter2(0)[size_t(1000 / a->Frames().GetBinWidth() + 0.5)], uint32_t(frames));
    }
}

TEST_F(FileAnalyzerTest, AnalysisWindows)
{
    struct Case {
        double start, stop;
        double expectStart, expectStop;
        bool stopAtEnd; // the stop byte is the stream's end
    };
    const Case cases[] = {
        {0, 0, 0, 300, true},     {60, 180, 60, 180, false},
        {400, 0, 280, 300, true}, // start pulled back to 20 s before the end
        {0, 500, 0, 300, true},   // stop beyond the song: to the end
        {-10, 30, 30, 60, false}, // 10 % of the song, then 30 s
        {-10, 0, 30, 300, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.stop);
        auto a = analyzer(qvtest::fixture("long_source.wav"));
        auto stream = a->OpenStream();
        const TAnalysisWindow w = a->SetAnalysisWindow(*stream, c.start, c.stop);
        EXPECT_DOUBLE_EQ(a->SecStart(), c.expectStart);
        EXPECT_DOUBLE_EQ(a->SecStop(), c.expectStop);
        EXPECT_EQ(w.Start, stream->secondsToBytes(c.expectStart));
        EXPECT_EQ(stream->position(), w.Start);
        EXPECT_EQ(w.Stop, c.stopAtEnd ? w.Total : stream->secondsToBytes(c.expectStop));
        // Default edge zones: the 3000 ms fade-out at both ends.
        EXPECT_EQ(w.EdgeStart, stream->secondsToBytes(3));
        EXPECT_EQ(w.EdgeEnd, w.Total - stream->secondsToBytes(3));
    }

    auto a = analyzer(qvtest::fixture("long_source.wav"));
    auto stream = a->OpenStream();
    try {
        a->SetAnalysisWindow(*stream, 100, 50);
        FAIL() << "no exception";
    } catch (const EQvError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid start/stop marks."));
    }

    // A negative stored fade-out counts as none.
    Settings->FadeOutDurationMS = -5000;
    a = analyzer(qvtest::fixture("long_source.wav"));
    stream = a->OpenStream();
    const TAnalysisWindow w = a->SetAnalysisWindow(*stream, 0, 0);
    EXPECT_EQ(w.EdgeStart, 0);
    EXPECT_EQ(w.EdgeEnd, w.Total);
}

TEST_F(FileAnalyzerTest, ActualLengthIsTheHeaderLengthUnlessDecodingEndsEarly)
{
    auto truncated = analyzer(qvtest::fixture("truncated.mp3"));
    ASSERT_TRUE(truncated->AcquireFrames(0, 0));
    EXPECT_NEAR(truncated->ActualLentgh() * SecondsPerDay, 12.0, 0.5);
    EXPECT_NEAR(truncated->SongLength(), 30.04, 0.05);

    // The length cap bounds the window of images, not the stored length of a healthy file.
    Settings->MaxSongLenSpectrum = 4;
    auto longFile = analyzer(qvtest::fixture("long_5min.mp3"));
    ASSERT_TRUE(longFile->AcquireFrames(0, 0));
    EXPECT_DOUBLE_EQ(longFile->SongLength(), 240.0);
    EXPECT_NEAR(longFile->ActualLentgh() * SecondsPerDay, 300.0, 0.1);
}

TEST_F(FileAnalyzerTest, SongWithoutConsiderableLength)
{
    // 20 samples: 0.45 ms of audio.
    auto a = analyzer(wav(QStringLiteral("blip.wav"), 44100, 1, std::vector<float>(20, 0.5f)));
    int endCalls = 0;
    a->setOnProgress([&](std::int64_t p, std::int64_t m) { endCalls += p == -1 && m == -1; });
    EXPECT_FALSE(a->AcquireFrames(0, 0));
    EXPECT_EQ(endCalls, 1);
    a->GetClippingCount(0, 0);
    EXPECT_EQ(a->clippingCount(), 0);
    EXPECT_EQ(a->clippingPercentage(), 0.0);
}

TEST_F(FileAnalyzerTest, OpenFailuresRaiseWithTheirTexts)
{
    const QString missing = dir.file(QStringLiteral("missing.flac"));
    const QString garbage = qvtest::fixture("garbage.mp3");
    const std::pair<QString, QString> cases[] = {
        {missing, QStringLiteral("FileAnalyzer: ") + missing + QStringLiteral("does not exist.")},
        {garbage, garbage + QStringLiteral(": Channel could not be openend: Unsupported file format (Code: 41)")},
    };
    for (const auto &[file, text] : cases) {
        auto a = analyzer(file);
        try {
            a->AcquireFrames(0, 0);
            ADD_FAILURE() << "no exception for " << file.toStdString();
        } catch (const EQvError &e) {
            EXPECT_EQ(e.message(), text);
        }
        EXPECT_THROW(a->GetClippingCount(0, 0), EQvError);
    }
}

TEST_F(FileAnalyzerTest, PerFrameCutoffsSeparateFullBandFromLowpassed)
{
    auto full = analyzer(qvtest::fixture("flac_16.flac"));
    ASSERT_TRUE(full->AcquireFrames(0, 0));
    auto lossy = analyzer(qvtest::fixture("mp3_128.mp3"));
    ASSERT_TRUE(lossy->AcquireFrames(0, 0));
    EXPECT_GT(median(full->Frames().Values[0]), 20000);
    EXPECT_NEAR(median(lossy->Frames().Values[0]), 16500, 700);
    EXPECT_GT(full->Frames().Bands[band19kHz].Average, lossy->Frames().Bands[band19kHz].Average + 20);

    // Gated frames are kept only for the FHG recount, when the store lets the analysis honour it.
    EXPECT_TRUE(full->Frames().GatedFrames.empty());
    TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("SupportFHGEncoder"), 1);
    auto fhg = analyzer(qvtest::fixture("mp3_128.mp3"));
    ASSERT_TRUE(fhg->AcquireFrames(0, 0));
    EXPECT_EQ(fhg->Frames().GatedFrames.size(), fhg->Frames().Values[0].size());
    EXPECT_EQ(fhg->Frames().Counter(0), lossy->Frames().Counter(0));
}

TEST_F(FileAnalyzerTest, SilenceReports)
{
    // A long digital gap at 44.1 kHz, and at 16 kHz where 10 kHz lies above the last bin.
    for (const char *file : {"silence_gap.flac", "silence_gap_16k.wav"}) {
        SCOPED_TRACE(file);
        auto a = analyzer(qvtest::fixture(file));
        ASSERT_TRUE(a->AcquireFrames(0, 0));
        EXPECT_NEAR(a->maxSilenceSec(), 12.0, 0.3); // within two frames
        ASSERT_EQ(a->SilenceLog().size(), 1);
        const QStringList fields = a->SilenceLog()[0].split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 3);
        EXPECT_EQ(fields[0], qvtest::fixture(file));
        EXPECT_NEAR(QLocale().toDouble(fields[1]), 22.0, 0.2);
        EXPECT_NEAR(QLocale().toDouble(fields[2]), 12.0, 0.3);
    }

    // Only a silence longer than every earlier one is reported.
    const int rate = 16000;
    auto song = [&](double first, double second) {
        std::vector<float> s;
        for (double gap : {first, second, 0.0}) {
            const std::vector<float> n = noise(rate, 4);
            s.insert(s.end(), n.begin(), n.end());
            s.resize(s.size() + size_t(gap * rate), 0.0f);
        }
        return s;
    };
    const std::tuple<double, double, int> cases[] = {{12, 11, 1}, {11, 12, 2}, {5, 6, 0}};
    for (const auto &[first, second, lines] : cases) {
        SCOPED_TRACE(testing::Message() << first << " then " << second);
        auto a = analyzer(wav(QStringLiteral("gaps.wav"), rate, 1, song(first, second)));
        ASSERT_TRUE(a->AcquireFrames(0, 0));
        EXPECT_EQ(a->SilenceLog().size(), lines);
        EXPECT_NEAR(a->maxSilenceSec(), std::max(first, second), 0.3);
    }

    // A file silent from start to end: its whole length is its silence.
    {
        auto a = analyzer(wav(QStringLiteral("silent.wav"), rate, 1, std::vector<float>(size_t(60 * rate), 0.0f)));
        ASSERT_TRUE(a->AcquireFrames(0, 0));
        EXPECT_NEAR(a->maxSilenceSec(), 60.0, 0.3);
        ASSERT_EQ(a->SilenceLog().size(), 1);
        EXPECT_NEAR(QLocale().toDouble(a->SilenceLog()[0].split(QLatin1Char('\t'))[2]), 60.0, 0.3);
    }

    // A silence that runs to the end of the song is never closed, so never reported.
    {
        std::vector<float> s = noise(rate, 4);
        s.resize(s.size() + size_t(12 * rate), 0.0f);
        auto a = analyzer(wav(QStringLiteral("tail.wav"), rate, 1, s));
        ASSERT_TRUE(a->AcquireFrames(0, 0));
        EXPECT_TRUE(a->SilenceLog().isEmpty());
        EXPECT_EQ(a->maxSilenceSec(), 0.0);
    }

    // A stored MaxSilenceMS above 0 reports shorter silences too.
    Settings->MaxSilenceMS = 4000;
    auto a = analyzer(wav(QStringLiteral("gaps.wav"), rate, 1, song(5, 6)));
    ASSERT_TRUE(a->AcquireFrames(0, 0));
    EXPECT_EQ(a->SilenceLog().size(), 2);
}

TEST_F(FileAnalyzerTest, ClippingRunsAndShare)
{
    struct Case {
        const char *name;
        std::vector<float> samples;
        int channels;
        int expectedRun;
        double expectedShare;
    };
    std::vector<float> quiet(44100, 0.1f);
    auto with = [&](std::vector<float> head) {
        head.insert(head.end(), quiet.begin(), quiet.end());
        return head;
    };
    // The only clipped sample sits in the last frame of a six-channel file: the pass must go on
    // past reads that cannot fill 50000 floats with whole frames.
    std::vector<float> sixChannels(size_t(30000) * 6, 0.1f);
    sixChannels.back() = -1.0f;
    const Case cases[] = {
        {"1.0 0.2 0.2 1.0: one run of two", with({1.0f, 0.2f, 0.2f, 1.0f}), 1, 2, 2.0 / 44104},
        {"six unclipped samples end a run", with({1.0f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, -1.0f}), 1, 1, 2.0 / 44108},
        {"below full scale", quiet, 1, 0, 0.0},
        {"last frame of six channels", sixChannels, 6, 1, 1.0 / 180000},
    };
    for (const Case &c : cases) {
        for (const ClippingPath path : ClippingPaths) {
            SCOPED_TRACE(c.name);
            auto a = analyzer(wav(QStringLiteral("clip.wav"), 48000, c.channels, c.samples));
            countClipping(*a, path, 0, 0);
            EXPECT_EQ(a->clippingCount(), c.expectedRun);
            EXPECT_DOUBLE_EQ(a->clippingPercentage(), c.expectedShare);
        }
    }

    // One clipped sample at the start is a tiny share of the file, not all of it.
    auto first = analyzer(qvtest::fixture("clip_first_sample.wav"));
    first->GetClippingCount(0, 0);
    EXPECT_EQ(first->clippingCount(), 1);
    EXPECT_NEAR(first->clippingPercentage(), 1.0 / (44100 * 5), 1e-9);

    auto clipped = analyzer(qvtest::fixture("clipped.wav"));
    clipped->GetClippingCount(0, 0);
    EXPECT_GT(clipped->clippingCount(), 2);
    EXPECT_GT(clipped->clippingPercentage(), 0.01);
    EXPECT_LT(clipped->clippingPercentage(), 0.9);
}

TEST_F(FileAnalyzerTest, ClippingPassStopsAtTheWindowStop)
{
    // 30 s: clipping only in the last 10 s.
    std::vector<float> s(size_t(44100) * 30, 0.1f);
    std::fill(s.begin() + 44100 * 20, s.end(), 1.0f);
    const QString file = wav(QStringLiteral("late.wav"), 44100, 1, s);
    for (const ClippingPath path : ClippingPaths) {
        // The analysis' last FFT frame reads on past the stop; its samples there do not count.
        auto a = analyzer(file);
        countClipping(*a, path, 0, 20);
        EXPECT_EQ(a->clippingCount(), 0);
        countClipping(*a, path, 0, 21);
        EXPECT_EQ(a->clippingCount(), 44100);
        EXPECT_NEAR(a->clippingPercentage(), 1.0 / 21, 1e-9);
    }
}

TEST_F(FileAnalyzerTest, ProgressAndCancel)
{
    auto a = analyzer(qvtest::fixture("mp3_128.mp3"));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    a->setOnProgress([&](std::int64_t p, std::int64_t m) {
        calls.emplace_back(p, m);
        if (calls.size() == 10)
            a->cancel(); // stops the loop before its next frame
    });
    ASSERT_TRUE(a->AcquireFrames(0, 0));
    EXPECT_EQ(a->Frames().Values[0].size(), 9u);
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[0].first, 0);
    EXPECT_EQ(calls[1].first, 2048 * 2 * 4);                              // one stereo frame of 2048 samples per step
    EXPECT_NEAR(double(calls[0].second), a->SongLength() * 44100 * 8, 8); // the whole file
    EXPECT_EQ(calls.back(), std::make_pair(std::int64_t(-1), std::int64_t(-1)));
}
