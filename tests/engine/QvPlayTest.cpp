// What the player really sends to the output: qv-play on SDL's disk driver, whose file is
// checked for the tones at the files' own level (against FFmpeg's decoding of the same file).
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct Played {
    QByteArray format; // the FORMAT= line's sample format
    int rate = 0;
    int channels = 0;
    std::vector<float> left; // the first channel
};

// Runs qv-play with the disk driver and reads back what it wrote.
Played playToDisk(const QStringList &arguments, const qvtest::ScratchDir &dir)
{
    const QString raw = dir.file(QStringLiteral("played.raw"));
    qvtest::TSpawnedProgram p(QCoreApplication::applicationDirPath() + QStringLiteral("/qv-play"), arguments,
                              {QStringLiteral("SDL_AUDIODRIVER=disk"), QStringLiteral("SDL_DISKAUDIOFILE=") + raw});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.standardError().toStdString();
    Played played;
    for (const QByteArray &line : p.standardOutput().split('\n')) {
        if (!line.startsWith("FORMAT="))
            continue;
        const QList<QByteArray> fields = line.mid(7).split(' ');
        if (fields.size() == 3) {
            played.format = fields[0];
            played.rate = fields[1].toInt();
            played.channels = fields[2].toInt();
        }
    }
    const QByteArray bytes = qvtest::readAll(raw);
    const int width = played.format == "S16" ? 2 : 4;
    if (played.channels <= 0)
        return played;
    for (qsizetype at = 0; at + width <= bytes.size(); at += qsizetype(width) * played.channels) {
        const char *sample = bytes.constData() + at;
        if (played.format == "F32")
            played.left.push_back(*reinterpret_cast<const float *>(sample));
        else if (played.format == "S16")
            played.left.push_back(*reinterpret_cast<const int16_t *>(sample) / 32768.0f);
        else
            played.left.push_back(float(*reinterpret_cast<const int32_t *>(sample) / 2147483648.0));
    }
    return played;
}

// FFmpeg's decoding of the file's first channel at the rate.
std::vector<float> ffmpegDecoding(const QString &file, int rate)
{
    const QByteArray bytes =
        qvtest::runProgram(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                            QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("2"),
                            QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-")});
    std::vector<float> left;
    for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8)
        left.push_back(*reinterpret_cast<const float *>(bytes.constData() + at));
    return left;
}

std::vector<float> span(const std::vector<float> &samples, int rate, double from, double to)
{
    const size_t a = std::min(samples.size(), size_t(from * rate));
    const size_t b = std::min(samples.size(), size_t(to * rate));
    return {samples.begin() + a, samples.begin() + b};
}

// When the first sound came, in seconds: a loaded machine starts the stream a little after the
// device, which writes silence meanwhile.
double onset(const std::vector<float> &samples, int rate)
{
    const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 1e-3F; });
    return double(first - samples.begin()) / rate;
}

double rms(const std::vector<float> &samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// The amplitude of one frequency in the samples (Goertzel).
double toneAmplitude(const std::vector<float> &samples, int rate, double hz)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return samples.empty() ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / samples.size();
}

} // namespace

TEST(QvPlay, DiskOutputHoldsTheToneAtTheFilesLevel)
{
    qvtest::ScratchDir dir;
    const QString file = qvtest::fixture(QStringLiteral("play_997.mp3"));
    const Played played = playToDisk({QStringLiteral("--seconds"), QStringLiteral("2"), file}, dir);
    ASSERT_TRUE(played.format == "F32" || played.format == "S16" || played.format == "S32") << played.format.data();
    ASSERT_EQ(played.channels, 2);
    ASSERT_GT(played.rate, 0);
    EXPECT_NEAR(double(played.left.size()) / played.rate, 2.0, 0.4);

    // Past the half-second fade-in, against the middle of the file.
    const double start = onset(played.left, played.rate);
    const std::vector<float> heard = span(played.left, played.rate, start + 0.7, start + 1.7);
    const std::vector<float> decoded = span(ffmpegDecoding(file, played.rate), played.rate, 1.0, 3.0);
    ASSERT_FALSE(heard.empty());
    EXPECT_NEAR(20 * std::log10(rms(heard) / rms(decoded)), 0.0, 0.1) << "dB from the file's level";
    EXPECT_NEAR(toneAmplitude(heard, played.rate, 997), 0.5, 0.02);
    EXPECT_LT(toneAmplitude(heard, played.rate, 1500), 0.005);
}

TEST(QvPlay, CrossFadeMixesBothSongs)
{
    qvtest::ScratchDir dir;
    // The 6 s song ends for continuous play with 3.5 s left, at 2.5 s: the 2.5 s cross-fade
    // runs from there on.
    const Played played =
        playToDisk({QStringLiteral("--seconds"), QStringLiteral("5"), qvtest::fixture(QStringLiteral("play_440.mp3")),
                    qvtest::fixture(QStringLiteral("play_1500.mp3"))},
                   dir);
    ASSERT_GT(played.rate, 0);
    const std::vector<float> before = span(played.left, played.rate, 1.0, 2.0);
    EXPECT_NEAR(toneAmplitude(before, played.rate, 440), 0.4, 0.03);
    EXPECT_LT(toneAmplitude(before, played.rate, 1500), 0.005);

    const std::vector<float> fading = span(played.left, played.rate, 3.4, 4.0);
    const double first = toneAmplitude(fading, played.rate, 440);
    const double second = toneAmplitude(fading, played.rate, 1500);
    EXPECT_GT(first, 0.05);
    EXPECT_GT(second, 0.05);
    EXPECT_NEAR(first + second, 0.4, 0.05) << "linear fades add up to the full level";
}

TEST(QvPlay, UnplayableFileAndBadArgumentsExitWith1)
{
    qvtest::ScratchDir dir;
    int exitCode = 0;
    qvtest::runProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/qv-play"),
                       {QStringLiteral("--volume"), QStringLiteral("150"), QStringLiteral("x.mp3")}, &exitCode);
    EXPECT_EQ(exitCode, 1);
    qvtest::runProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/qv-play"),
                       {dir.file(QStringLiteral("missing.mp3"))}, &exitCode);
    EXPECT_EQ(exitCode, 1);
}
