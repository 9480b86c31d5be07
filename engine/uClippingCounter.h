#pragma once
// Counts clipped samples in a stream of float samples handed over in blocks of any size: the
// longest run of clipped samples and the share of clipped samples among all samples seen. The
// clipping pass feeds it from its own reads; the analysis feeds it from its decoding pass
// through the stream's sample tap, so both see the same samples and give the same figures.

#include <cstdint>
#include <span>

class TClippingCounter {
public:
    // bitsPerSample fixes full scale: an integer source's positive peak lies one step below
    // 1.0 (32767 / 32768 at 16 bits) and is as clipped as its negative peak at -1.0.
    // sampleLimit: samples (all channels) that count; later ones are ignored.
    TClippingCounter(int bitsPerSample, std::int64_t sampleLimit);

    void add(std::span<const float> samples);
    // The same for `frames` sample frames held one plane per channel: counted as add() counts
    // them interleaved.
    void addPlanes(std::span<const float *const> planes, std::int64_t frames);

    // Counts `samples` samples whose largest magnitude is `peak` without looking at them, when
    // none of them can be clipped; false, counting nothing, when they must be added one by one.
    bool addIfUnclipped(float peak, std::int64_t samples);

    // The longest run of clipped samples.
    int longestRun() const { return FLongestRun; }
    // Clipped samples over every sample seen, not only up to the last clipped one.
    double share() const { return FTotal > 0 ? double(FClipped) / double(FTotal) : 0; }

private:
    void addQuiet(std::int64_t samples);
    void addClipped();

    float FClipLevel;
    std::int64_t FRemaining;
    std::int64_t FClipped = 0;
    std::int64_t FTotal = 0;
    int FLongestRun = 0;
    int FRun = 0;
    int FQuiet = 0;
};
