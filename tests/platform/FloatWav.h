#pragma once
// Writes small 32-bit float WAV files with exactly the samples a test needs
// (FFmpeg decodes them bit-exactly, so expected values can be stated precisely).

#include <QFile>
#include <QString>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qvtest {

// Interleaved samples; returns false when the file cannot be written.
inline bool writeFloatWav(const QString &path, int rate, int channels, const std::vector<float> &samples)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t dataBytes = uint32_t(samples.size() * sizeof(float));
    f.write("RIFF", 4);
    u32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 4));
    u16(uint16_t(channels * 4));
    u16(32);
    f.write("data", 4);
    u32(dataBytes);
    f.write(reinterpret_cast<const char *>(samples.data()), qint64(dataBytes));
    return f.error() == QFile::NoError;
}

// A sine of the given amplitude, `frames` long.
inline std::vector<float> sine(int rate, double hz, double amplitude, int frames)
{
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return s;
}

} // namespace qvtest
