#include "engine/uClippingCounter.h"

#include "platform/bass/VectorClones.h"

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
QV_VECTOR_CLONES std::int64_t skipUnclippedBlocks(const float *samples, std::int64_t from, std::int64_t n,
                                                  std::uint32_t levelBits)
{
    std::int64_t k = from;
    while (k + ScanBlock <= n && !anyClipped(samples + k, levelBits))
        k += ScanBlock;
    return k;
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
        std::int64_t k = skipUnclippedBlocks(v, i, n, levelBits);
        while (k < n && std::abs(v[k]) < FClipLevel)
            ++k;
        FQuiet = int(std::min<std::int64_t>(FQuiet + (k - i), ClippingGapSamples + 1));
        if (FQuiet > ClippingGapSamples)
            FRun = 0;
        if (k == n)
            break;
        FQuiet = 0;
        ++FRun;
        ++FClipped;
        FLongestRun = std::max(FLongestRun, FRun);
        i = k + 1;
    }
    FTotal += n;
    FRemaining -= n;
}
