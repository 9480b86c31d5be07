#pragma once
// Cut-off detectors: each looks at the presence histograms of one analysis (how many FFT
// frames had each bin audible, before and after the noise gate) or at the list of per-frame
// cut-offs, and proposes a cut-off frequency in Hz. Pure functions; the decision chain
// decides which proposals it takes and in which order.

#include "core/uBitrateEstimate.h"

#include <cstdint>
#include <span>
#include <vector>

// One presence histogram of an analysis with its bin geometry. Bins outside 0..N-1 read
// as 0, so the detectors' look-ahead at a neighbour never leaves the histogram.
class TPresence {
public:
    TPresence(std::span<const std::uint32_t> counts, int numberFFT, int sampleRate);

    std::uint32_t operator[](int bin) const
    {
        return bin >= 0 && bin < bins_ ? counts_[static_cast<std::size_t>(bin)] : 0;
    }
    int bins() const { return bins_; } // N, bins of one frame
    int sampleRate() const { return sampleRate_; }
    int maxFrequency() const { return sampleRate_ / 2; }
    // Nyquist divided by the number of bins less one.
    double binWidth() const { return binWidth_; }
    // The bin Trunc(hz / bin width), at most N - 1.
    int cappedBin(double hz) const;
    // The largest count over 0..N - 1.
    std::uint32_t peak() const;

private:
    std::span<const std::uint32_t> counts_;
    int bins_;
    int sampleRate_;
    double binWidth_;
};

// Delphi's rounding, as the detectors' constants were tuned with it.
int RoundHalfEven(double v);
int TruncToInt(double v);

// Step between coarse groups of `group` Hz on the gated histogram, from 5 kHz up to `top`.
// -1 when no group steps.
int FindStepCutoff(const TPresence &gated, int top, int group, bool aggressive);

// Min filter over five bins (two each side) of the first N counts, in place.
void SmoothCounter(std::span<std::uint32_t> counts, int numberFFT);

// Mean raw count over the bins of lo..hi Hz (both capped); 0 for an empty range.
double GetBandMeanCount(const TPresence &raw, double lo, double hi);

// Percentage profile of the raw histogram. `fhgPattern` is the answer of IsFHGPattern at
// the time of the call. -1 when nothing is found or the user's fixed cut-off is active.
int FindProfileCutoff(const TPresence &raw, int claimedBitrate, bool aggressive, const TUserCutoff &userCutoff,
                      bool fhgPattern);

// A loud band (raw counts), a quiet band (gated counts), a loud band again. -1 when none.
int FindHoleCutoff(const TPresence &gated, const TPresence &raw, bool aggressive);

// Edge detectors over the gated histogram.
int FindEdgeStart(const TPresence &gated, double threshold);
int ScanDownAbove(const TPresence &gated, double lo, double hi, double threshold);
int ScanUpBelow(const TPresence &gated, double lo, double hi, double threshold);
// The falling edge between 8 kHz and the top; 0 when none is found.
int FindEdgeCutoff(const TPresence &gated, bool aggressive);

// The histogram's top, limited by a value near the top of the per-frame cut-offs.
// Sorts `frameCutoffs` in descending order.
int GetFinalCutoff(const TPresence &gated, std::vector<int> &frameCutoffs, bool aggressive);

// Per-frame cut-off of the FHG recount: two bins below the lowest bin of the highest run
// of three audible bins. `frame` holds `channels` interleaved channels; bin i of `channel`
// is frame[channel + i * channels].
int GetFrameCutoffFHG(std::span<const float> frame, int numberFFT, int sampleRate, int channel, int channels);

// Sample variance of ten per-frame cut-offs taken from the list in its current order.
double GetCutoffSpread(std::span<const int> frameCutoffs);
// Per-frame cut-offs that jump about as an FHG encoder's do.
bool IsFHGPattern(std::span<const int> frameCutoffs, int claimedBitrate);
// Mean of up to eleven entries around the 5 % (aggressive: 10 %) position of the
// descending list.
int GetFinalCutoffFHG(std::span<const int> frameCutoffs, bool aggressive);
