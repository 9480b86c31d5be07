#include "engine/uClippingCounter.h"

#include "platform/bass/VectorPaths.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int ClippingGapSamples = 5; // a run survives up to this many unclipped samples
// Samples tested together for any clipped one: a loop without an early exit, which the
// compiler vectorizes, over the long stretches where nothing clips.
constexpr std::int64_t ScanBlock = 64;

// Compares the magnitudes' bit patterns: for non-negative floats their order is that of
// unsigned integers, and a NaN lies above every level, so it counts as clipped, as in the
// sample-wise scan. Integer compares and an OR let the compiler vectorize the block.
bool anyClipped(const float *samples, std::uint32_t levelBits)
{
    std::uint32_t any = 0;
    for (std::int64_t i = 0; i < ScanBlock; ++i)
        any |= std::uint32_t((std::bit_cast<std::uint32_t>(samples[i]) & 0x7FFFFFFFu) >= levelBits);
    return any != 0;
}

// From `from`, the start of the first whole block that holds a clipped sample, or of the
// partial block at the end.
std::int64_t skipUnclippedBlocks(const float *samples, std::int64_t from, std::int64_t n, std::uint32_t levelBits)
{
    std::int64_t k = from;
    while (k + ScanBlock <= n && !anyClipped(samples + k, levelBits))
        k += ScanBlock;
    return k;
}

// Whether any plane holds a clipped sample among the block's frames from `frame` on.
bool anyClippedInPlanes(std::span<const float *const> planes, std::int64_t frame, std::uint32_t levelBits)
{
    bool clipped = false;
    for (const float *plane : planes)
        clipped = clipped || anyClipped(plane + frame, levelBits);
    return clipped;
}

} // namespace

TClippingCounter::TClippingCounter(int bitsPerSample, std::int64_t sampleLimit)
    : FClipLevel(float(1.0 - std::ldexp(1.0, 1 - std::clamp(bitsPerSample, 2, 32)))),
      FRemaining(std::max<std::int64_t>(0, sampleLimit))
{
}

void TClippingCounter::add(std::span<const float> samples)
{
    const std::int64_t n = std::min<std::int64_t>(std::int64_t(samples.size()), FRemaining);
    const float *v = samples.data();
    const std::uint32_t levelBits = std::bit_cast<std::uint32_t>(FClipLevel);
    for (std::int64_t i = 0; i < n;) {
        // Skip to the next clipped sample; the quiet count grows by the gap.
        std::int64_t k = qvbass::VectorPath<skipUnclippedBlocks>(v, i, n, levelBits);
        while (k < n && std::abs(v[k]) < FClipLevel)
            ++k;
        addQuiet(k - i);
        if (k == n)
            break;
        addClipped();
        i = k + 1;
    }
    FTotal += n;
    FRemaining -= n;
}

void TClippingCounter::addPlanes(std::span<const float *const> planes, std::int64_t frames)
{
    const std::int64_t channels = std::int64_t(planes.size());
    if (channels == 0)
        return;
    const std::int64_t n = std::min(frames * channels, FRemaining);
    const std::int64_t wholeFrames = n / channels;
    const std::uint32_t levelBits = std::bit_cast<std::uint32_t>(FClipLevel);
    // Sample by sample in the interleaved order, so that runs cross channels as in add().
    auto addFrames = [&](std::int64_t from, std::int64_t to, std::int64_t lastChannels) {
        for (std::int64_t f = from; f < to; ++f) {
            for (std::int64_t c = 0; c < (f + 1 < to ? channels : lastChannels); ++c) {
                if (std::abs(planes[size_t(c)][f]) < FClipLevel)
                    addQuiet(1);
                else
                    addClipped();
            }
        }
    };
    for (std::int64_t f = 0; f < wholeFrames; f += ScanBlock) {
        const std::int64_t block = std::min(ScanBlock, wholeFrames - f);
        // A short tail goes sample by sample.
        if (block < ScanBlock || qvbass::VectorPath<anyClippedInPlanes>(planes, f, levelBits))
            addFrames(f, f + block, channels);
        else
            addQuiet(block * channels);
    }
    // The limit may end inside a frame.
    if (const std::int64_t rest = n - wholeFrames * channels; rest > 0)
        addFrames(wholeFrames, wholeFrames + 1, rest);
    FTotal += n;
    FRemaining -= n;
}

bool TClippingCounter::addIfUnclipped(float peak, std::int64_t samples)
{
    if (!(peak < FClipLevel)) // a NaN peak too
        return false;
    const std::int64_t n = std::min(samples, FRemaining);
    addQuiet(n);
    FTotal += n;
    FRemaining -= n;
    return true;
}

void TClippingCounter::addQuiet(std::int64_t samples)
{
    FQuiet = int(std::min<std::int64_t>(FQuiet + samples, ClippingGapSamples + 1));
    if (FQuiet > ClippingGapSamples)
        FRun = 0;
}

void TClippingCounter::addClipped()
{
    FQuiet = 0;
    ++FRun;
    ++FClipped;
    FLongestRun = std::max(FLongestRun, FRun);
}
