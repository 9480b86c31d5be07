// The clipping count of samples held one plane per channel, or passed over by their peak, equals
// that of the same samples interleaved, wherever the clipped runs, the block boundaries and the sample limit fall.
#include "engine/uClippingCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace {

struct Counts {
    int longestRun;
    double share;
};

// Interleaved samples of `frames` frames: quiet, with clipped stretches (some of them NaN)
// that cross channels and block boundaries.
std::vector<float> samplesWithClipping(int channels, int frames)
{
    std::vector<float> v(size_t(channels) * size_t(frames));
    std::uint32_t seed = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = float(int(seed >> 8) % 2000 - 1000) / 2000.0f;
    }
    const size_t runs[][2] = {{3, 4}, {63 * 2, 9}, {128 * 2 - 1, 3}, {400, 12}, {401 + 7, 2}, {700, 1}};
    for (const auto &run : runs)
        for (size_t i = run[0]; i < run[0] + run[1] && i < v.size(); ++i)
            v[i] = i % 5 == 0 ? -1.0f : (i % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1.0f);
    return v;
}

Counts interleaved(const std::vector<float> &v, std::int64_t limit, size_t chunkFrames, int channels)
{
    TClippingCounter counter(16, limit);
    for (size_t i = 0; i < v.size(); i += chunkFrames * size_t(channels))
        counter.add({v.data() + i, std::min(chunkFrames * size_t(channels), v.size() - i)});
    return {counter.longestRun(), counter.share()};
}

Counts planar(const std::vector<float> &v, std::int64_t limit, size_t chunkFrames, int channels)
{
    const size_t frames = v.size() / size_t(channels);
    std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(frames, 0.0f));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)][f] = v[f * size_t(channels) + size_t(c)];
    TClippingCounter counter(16, limit);
    for (size_t f = 0; f < frames; f += chunkFrames) {
        std::vector<const float *> pointers;
        for (const auto &plane : planes)
            pointers.push_back(plane.data() + f);
        counter.addPlanes(pointers, std::int64_t(std::min(chunkFrames, frames - f)));
    }
    return {counter.longestRun(), counter.share()};
}

// Each chunk counted at once when its peak (the largest magnitude, NaN when one sample is)
// lies below the clip level, else sample by sample.
Counts byPeak(const std::vector<float> &v, std::int64_t limit, size_t chunkFrames, int channels)
{
    TClippingCounter counter(16, limit);
    for (size_t i = 0; i < v.size(); i += chunkFrames * size_t(channels)) {
        const std::span<const float> chunk{v.data() + i, std::min(chunkFrames * size_t(channels), v.size() - i)};
        float peak = 0;
        for (float x : chunk)
            peak = std::isnan(x) || std::isnan(peak) ? std::numeric_limits<float>::quiet_NaN()
                                                     : std::max(peak, std::abs(x));
        if (!counter.addIfUnclipped(peak, std::int64_t(chunk.size())))
            counter.add(chunk);
    }
    return {counter.longestRun(), counter.share()};
}

} // namespace

TEST(ClippingCounter, PlanesCountAsTheirInterleavedSamples)
{
    const int frames = 1000;
    for (int channels : {1, 2, 6}) {
        const std::vector<float> v = samplesWithClipping(channels, frames);
        // No limit, a limit inside a frame, one inside the first block.
        for (std::int64_t limit :
             {std::int64_t(v.size()), std::int64_t(v.size()) - channels * 300 - 1, std::int64_t(channels * 10 + 1)}) {
            for (size_t chunk : {size_t(1000), size_t(64), size_t(37)}) {
                SCOPED_TRACE(std::to_string(channels) + " channels, limit " + std::to_string(limit) + ", chunks of "
                             + std::to_string(chunk));
                const Counts expected = interleaved(v, limit, chunk, channels);
                for (const Counts &got : {planar(v, limit, chunk, channels), byPeak(v, limit, chunk, channels)}) {
                    EXPECT_EQ(got.longestRun, expected.longestRun);
                    EXPECT_EQ(got.share, expected.share);
                }
            }
        }
    }
    EXPECT_GT(interleaved(samplesWithClipping(2, frames), 2000, 1000, 2).longestRun, 5); // runs were there
}

TEST(ClippingCounter, OnlyAPeakBelowTheClipLevelPassesSamplesUnseen)
{
    const float level = 32767.0f / 32768.0f;
    struct Case {
        float peak;
        bool passed;
    };
    const Case cases[] = {{0.0f, true},
                          {std::nextafter(level, 0.0f), true},
                          {level, false},
                          {std::numeric_limits<float>::quiet_NaN(), false},
                          {std::numeric_limits<float>::infinity(), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.peak);
        TClippingCounter counter(16, 100);
        const float clipped[] = {1.0f};
        counter.add(clipped);
        EXPECT_EQ(counter.addIfUnclipped(c.peak, 150), c.passed);
        // Passed samples count up to the limit; refused ones not at all.
        EXPECT_EQ(counter.share(), c.passed ? 1.0 / 100 : 1.0);
    }
}
