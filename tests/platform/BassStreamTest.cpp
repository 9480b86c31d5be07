#include "platform/bass/BassStream.h"
#include "tests/platform/FloatWav.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using namespace qvbass;

namespace {

constexpr int FftFrames = 2048;
constexpr int FftBins = FftFrames / 2;

std::unique_ptr<BassStream> openFixture(const QString &name, uint32_t flags = 0)
{
    auto s = BassStream::createFile(qvtest::fixture(name), flags | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_TRUE(s) << name.toStdString() << ": error " << BassErrorGetCode();
    return s;
}

// Decodes the whole stream through the FFT; returns the bytes consumed and the largest magnitude.
std::pair<int64_t, float> decodeAll(BassStream &s)
{
    std::vector<float> bins(FftBins);
    int64_t total = 0;
    float peak = 0;
    for (int64_t r; (r = s.getData(bins.data(), BASS_DATA_FFT2048)) > 0;) {
        total += r;
        peak = std::max(peak, *std::max_element(bins.begin(), bins.end()));
    }
    return {total, peak};
}

struct FormatCase {
    const char *file;
    int rate;
    int chans;
    int origres;      // 0 for lossy codecs
    double headerSec; // length the header declares
};

// One fixture per format Debian can encode (the DSD one is modulated by the fixture script).
const FormatCase formats[] = {
    {"mp3_128.mp3", 44100, 2, 0, 30.04},    {"mono.mp3", 44100, 1, 0, 30.04},
    {"vorbis.ogg", 44100, 2, 0, 30.0},      {"opus.opus", 48000, 2, 0, 30.0},
    {"aac.m4a", 44100, 2, 0, 30.0},         {"aac.aac", 44100, 2, 0, 30.38},
    {"wma.wma", 44100, 2, 0, 30.0},         {"dts.dts", 44100, 2, 0, 30.0},
    {"musepack.mpc", 44100, 2, 0, 28.42},   {"speex.spx", 32000, 1, 0, 30.01},
    {"flac_16.flac", 44100, 2, 16, 30.0},   {"flac_24.flac", 44100, 2, 24, 30.0},
    {"alac.m4a", 44100, 2, 16, 30.0},       {"aiff.aiff", 44100, 2, 16, 30.0},
    {"wav_16.wav", 44100, 2, 16, 30.0},     {"wavpack.wv", 44100, 2, 16, 30.0},
    {"tta.tta", 44100, 2, 16, 30.0},        {"six_channels.flac", 48000, 6, 24, 10.0},
    {"short_192k.wav", 192000, 2, 24, 0.5}, {"dsd.dsf", DsdPcmRate, 2, 0, 0.51},
};

} // namespace

TEST(BassStream, EveryFormatOpensAndDecodesToItsHeaderLength)
{
    for (const FormatCase &c : formats) {
        SCOPED_TRACE(c.file);
        auto s = openFixture(c.file);
        ASSERT_TRUE(s);
        const BassChannelInfo info = s->info();
        EXPECT_EQ(info.freq, c.rate);
        EXPECT_EQ(info.chans, c.chans);
        EXPECT_EQ(info.origres, c.origres);
        EXPECT_NEAR(s->bytesToSeconds(s->length()), c.headerSec, 0.02);
        const auto [bytes, peak] = decodeAll(*s);
        EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_ENDED);
        // Decoded audio agrees with the header within codec padding (the raw ADTS and Musepack
        // headers only estimate), and carries the source's material.
        EXPECT_NEAR(s->bytesToSeconds(bytes), c.headerSec, c.headerSec * 0.06);
        EXPECT_GT(peak, 0.005f);
        EXPECT_EQ(s->position(), bytes);
    }
}

TEST(BassStream, OpenFailuresCarryTheirCodes)
{
    qvtest::ScratchDir dir;
    const QString text = dir.file("notes.mp3");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("This is a shopping list, not a song.\n");
    f.close();
    const QString empty = dir.file("empty.flac");
    QFile(empty).open(QIODevice::WriteOnly);

    const std::pair<QString, int> cases[] = {
        {dir.file("missing.mp3"), BASS_ERROR_FILEOPEN},
        {qvtest::fixture("garbage.mp3"), BASS_ERROR_FILEFORM}, // opens as MP3 with 0 channels
        {text, BASS_ERROR_FILEFORM},
        {empty, BASS_ERROR_FILEFORM},
    };
    for (const auto &[path, code] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(BassStream::createFile(path));
        EXPECT_EQ(BassErrorGetCode(), code);
    }
}

namespace {

// Bytes this process has read through read() so far.
int64_t bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

// A file without any decodable audio fails after a bounded read, whatever its size (the frame
// search once read it all and kept it in memory); pipes and devices are refused unopened.
// qv-decode shows the time and peak memory.
TEST(BassStream, FileWithoutAudioFailsAfterABoundedRead)
{
    qvtest::ScratchDir dir;
    const QString zeros = dir.file("zeros.mp3");
    {
        QFile f(zeros);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(200LL << 20)); // sparse: costs no disk
    }
    const int64_t before = bytesReadByProcess();
    ASSERT_GE(before, 0);
    EXPECT_FALSE(BassStream::createFile(zeros));
    EXPECT_TRUE(BassErrorGetCode() == BASS_ERROR_FILEFORM || BassErrorGetCode() == BASS_ERROR_CODEC)
        << BassErrorGetCode();
    EXPECT_LT(bytesReadByProcess() - before, 40LL << 20);

    const QString pipe = dir.file("x.mp3");
    ASSERT_EQ(::mkfifo(qPrintable(pipe), 0600), 0);
    for (const QString &path : {pipe, QStringLiteral("/dev/zero"), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(BassStream::createFile(path));
        EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_FILEOPEN);
    }
}

TEST(BassStream, TruncatedFileDeclaresMoreThanItDecodes)
{
    auto s = openFixture("truncated.mp3");
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->bytesToSeconds(s->length()), 30.04, 0.05);
    EXPECT_NEAR(s->bytesToSeconds(decodeAll(*s).first), 12.0, 0.5);
}

TEST(BassStream, FftScalingMixingAndPartialLastBlock)
{
    // Left: full-scale sine centred on bin 64; right: silence. 2 blocks and 100 frames.
    const int rate = 44100, frames = 2 * FftFrames + 100, bin = 64;
    const std::vector<float> left = qvtest::sine(rate, double(bin) * rate / FftFrames, 1.0, frames);
    std::vector<float> stereo(size_t(frames) * 2, 0.0f);
    for (int i = 0; i < frames; ++i)
        stereo[size_t(i) * 2] = left[size_t(i)];
    qvtest::ScratchDir dir;
    const QString path = dir.file("sine.wav");
    ASSERT_TRUE(qvtest::writeFloatWav(path, rate, 2, stereo));

    std::vector<float> bins(FftBins * 2);
    {
        auto s = BassStream::createFile(path);
        ASSERT_TRUE(s);
        // With the Hann window a full-scale sine gives 0.5; averaged with a silent channel 0.25.
        EXPECT_EQ(s->getData(bins.data(), BASS_DATA_FFT2048), FftFrames * 8);
        EXPECT_NEAR(bins[bin], 0.25, 1e-3);
        EXPECT_LT(bins[bin + 3], 1e-4);
        // Per channel, interleaved: bin i of channel j at [i * 2 + j].
        EXPECT_EQ(s->getData(bins.data(), BASS_DATA_FFT2048 | BASS_DATA_FFT_INDIVIDUAL), FftFrames * 8);
        EXPECT_NEAR(bins[bin * 2], 0.5, 1e-3);
        EXPECT_LT(bins[bin * 2 + 1], 1e-9);
        // The last, partial block reports the bytes really read; then the stream has ended.
        EXPECT_EQ(s->getData(bins.data(), BASS_DATA_FFT2048), 100 * 8);
        EXPECT_EQ(s->getData(bins.data(), BASS_DATA_FFT2048), -1);
        EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_ENDED);
    }
    {
        auto mono = BassStream::createFile(path, BASS_SAMPLE_MONO);
        ASSERT_TRUE(mono);
        EXPECT_EQ(mono->info().chans, 1);
        EXPECT_EQ(mono->length(), int64_t(frames) * 4);
        EXPECT_EQ(mono->getData(bins.data(), BASS_DATA_FFT2048), FftFrames * 4);
        EXPECT_NEAR(bins[bin], 0.25, 1e-3);
    }
}

TEST(BassStream, PositionsAreExactFramesAndSixtyFourBit)
{
    // A ramp, so that every sample names its own frame.
    const int frames = 200000;
    std::vector<float> ramp(frames);
    for (int i = 0; i < frames; ++i)
        ramp[size_t(i)] = float(i) / frames;
    qvtest::ScratchDir dir;
    const QString path = dir.file("ramp.wav");
    ASSERT_TRUE(qvtest::writeFloatWav(path, 48000, 1, ramp));
    auto s = BassStream::createFile(path);
    ASSERT_TRUE(s);

    float v = 0;
    for (int frame : {123457, 99, 199999}) { // forward, back, forward to the last frame
        SCOPED_TRACE(frame);
        ASSERT_TRUE(s->setPosition(int64_t(frame) * 4));
        EXPECT_EQ(s->position(), int64_t(frame) * 4);
        EXPECT_EQ(s->getData(&v, BASS_DATA_FLOAT | 4), 4);
        EXPECT_FLOAT_EQ(v, float(frame) / frames);
    }
    EXPECT_FALSE(s->setPosition(int64_t(frames + 1) * 4));
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_POSITION);

    // Conversions align to whole frames and do not wrap at 4 GiB.
    EXPECT_EQ(s->secondsToBytes(0.1), 4800 * 4);
    EXPECT_DOUBLE_EQ(s->bytesToSeconds(4800 * 4 + 3), 0.1);
    EXPECT_EQ(s->secondsToBytes(6 * 3600.0), int64_t(6) * 3600 * 48000 * 4);
}

TEST(BassStream, FloatRequestIsFilledAcrossPacketsInWholeFrames)
{
    auto s = openFixture("six_channels.flac");
    ASSERT_TRUE(s);
    std::vector<float> buffer(50000);
    // 50000 floats hold 8333 whole six-channel frames, more than one FLAC packet.
    EXPECT_EQ(s->getData(buffer.data(), BASS_DATA_FLOAT | 200000), 8333 * 6 * 4);
}

TEST(BassStream, SampleTapSeesExactlyTheSamplesEveryReadConsumes)
{
    // The plain decoding of the whole file is the reference.
    std::vector<float> plain;
    {
        auto s = openFixture("mp3_128.mp3");
        ASSERT_TRUE(s);
        std::vector<float> buffer(50000);
        for (int64_t got; (got = s->getData(buffer.data(), BASS_DATA_FLOAT | 200000)) > 0;)
            plain.insert(plain.end(), buffer.begin(), buffer.begin() + got / 4);
    }
    const int64_t skipped = 3000 * 2; // floats passed over by setPosition
    struct Case {
        const char *name;
        uint32_t request;
        size_t outputFloats;
    };
    const Case cases[] = {
        {"mixed FFT", BASS_DATA_FFT2048, FftBins},
        {"per-channel FFT", BASS_DATA_FFT2048 | BASS_DATA_FFT_INDIVIDUAL, FftBins * 2},
        {"float samples", BASS_DATA_FLOAT | 7000 * 8, 7000 * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = openFixture("mp3_128.mp3");
        ASSERT_TRUE(s);
        std::vector<float> tapped;
        bool peaksGiven = false;
        s->setSampleTap([&](const BassStream::SampleBlock &block) {
            const size_t before = tapped.size();
            tapped.insert(tapped.end(), block.interleaved.begin(), block.interleaved.end());
            for (int64_t f = 0; f < (block.planes.empty() ? 0 : block.frames); ++f)
                for (const float *plane : block.planes)
                    tapped.push_back(plane[f]);
            if (block.peak == BassStream::SampleBlock::UnknownPeak)
                return;
            peaksGiven = true;
            float peak = 0;
            for (size_t i = before; i < tapped.size(); ++i)
                peak = std::max(peak, std::abs(tapped[i]));
            EXPECT_EQ(block.peak, peak);
        });
        ASSERT_TRUE(s->setPosition(skipped * 4));
        EXPECT_TRUE(tapped.empty());
        std::vector<float> out(c.outputFloats);
        int64_t consumed = 0;
        for (int64_t got; (got = s->getData(out.data(), c.request)) > 0;)
            consumed += got;
        ASSERT_EQ(int64_t(tapped.size()) * 4, consumed);
        ASSERT_EQ(tapped.size() + size_t(skipped), plain.size());
        EXPECT_TRUE(std::equal(tapped.begin(), tapped.end(), plain.begin() + skipped)); // bit for bit
        // The mixing pass measures the peaks the clipping count would otherwise scan for.
        EXPECT_EQ(peaksGiven, c.request == BASS_DATA_FFT2048);
    }
}

TEST(BassStream, LastErrorIsKeptPerThread)
{
    EXPECT_FALSE(BassStream::createFile(qvtest::fixture("garbage.mp3")));
    int other = BASS_OK;
    std::thread([&] {
        BassStream::createFile(qvtest::fixture("does-not-exist.flac"));
        other = BassErrorGetCode();
    }).join();
    EXPECT_EQ(other, BASS_ERROR_FILEOPEN);
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST(BassStream, ConcurrentStreamsShareFftPlansSafely)
{
    // Every thread plans and runs its own sizes at once; results must match a lone run.
    auto firstFrames = [](uint32_t request) {
        auto s = BassStream::createFile(qvtest::fixture("wav_16.wav"));
        std::vector<float> out, bins(FftBins * 8);
        for (int i = 0; i < 20 && s; ++i) {
            s->getData(bins.data(), request);
            out.insert(out.end(), bins.begin(), bins.begin() + 128);
        }
        return out;
    };
    const uint32_t requests[] = {BASS_DATA_FFT256, BASS_DATA_FFT512, BASS_DATA_FFT1024, BASS_DATA_FFT4096};
    std::vector<std::vector<float>> parallel(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { parallel[size_t(i)] = firstFrames(requests[i]); });
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(parallel[size_t(i)], firstFrames(requests[i])) << i;
}
