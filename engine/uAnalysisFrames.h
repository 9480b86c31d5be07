#pragma once
// What the frame acquisition of one analysis yields, and the per-frame steps that build it:
// presence histograms (how many FFT frames had each bin audible, before and after the noise
// gate), the dB level statistics of seven frequency bands, the cut-off of every frame, and the
// frames themselves (gated and raw) for second passes. The cut-off detectors and the decision
// chain read it after TFileAnalyzer::AcquireFrames.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A bin is audible in a frame when its magnitude is above this level (-120 dB).
constexpr float AudibleLevel = 1e-6f;
constexpr double DecibelFloor = -120.0; // 20 * log10(AudibleLevel)
constexpr int CounterSlots = 5;
constexpr int CounterBins = 40001;

using TPresenceCounts = std::array<std::uint32_t, CounterBins>;

// The bands whose mean level and variance the band rules compare.
enum TBand { band8kHz, band10kHz, band15kHz, band17kHz, band19kHz, band20kHz, band21kHz, BandCount };
// The bands' sums run side by side in this many lanes (BandCount rounded up to a vector's width).
constexpr int BandLanes = 8;
static_assert(BandLanes >= BandCount);

struct TBandStats {
    int Low = 0;         // first bin
    int High = 0;        // last bin
    double Average = 0;  // mean dB of the audible bins; DecibelFloor when there were none
    double Variance = 0; // variance of their dB levels over the kept raw frames
    int AverageCounter = 0;
    int VarianceCounter = 0;
    // Running sums: dB of every frame; dB and dB squared of the kept frames only.
    double Sum = 0;
    double KeptSum = 0;
    double KeptSquares = 0;
};

// 20 * log10(v), or DecibelFloor below the audible level.
double ToDecibel(double v);

class TAnalysisFrames {
public:
    // Frame geometry: NumberFFT bins per channel, DecodedChannelCount channels interleaved
    // (bin i of channel j at frame[j + i * DecodedChannelCount]); the channel is the counter slot.
    int SampleRate = 44100;
    int NumberFFT = 1024;
    int DecodedChannelCount = 1;
    bool Aggressive = true;
    // Set by the owner's cancel; the noise gate does not scan a frame once it is set.
    const std::atomic<bool> *Cancelled = nullptr;

    // Writers keep to the bins of the current geometry (NumberFFT).
    TPresenceCounts &Counter(int slot) { return FCounter[touch(slot)]; }   // after the noise gate
    TPresenceCounts &Counter2(int slot) { return FCounter2[touch(slot)]; } // raw
    const TPresenceCounts &Counter(int slot) const { return FCounter[slot]; }
    const TPresenceCounts &Counter2(int slot) const { return FCounter2[slot]; }
    bool IsSmoothed = false;  // Counter(0) has been smoothed
    bool IsSmoothed2 = false; // Counter2(0) has been smoothed

    std::array<std::vector<int>, CounterSlots> Values; // per-frame cut-offs in Hz, per slot
    std::array<TBandStats, BandCount> Bands;
    // Gated frames kept for the FHG recount (at most MaxBufferedFrames; only when the analyzer
    // honours the FHG pattern, the one pass that reads them again).
    std::vector<std::vector<float>> GatedFrames;

    // Nyquist divided by the number of bins less one (not sample rate / FFT size).
    double GetBinWidth() const;
    int BinToFrequency(int bin) const;

    // Zeroes the histograms of every slot, clears the smoothing flags, empties the cut-off lists.
    void ResetCounters();
    // Zeroes averages, variances, counters and band limits.
    void ResetBandStats();
    // Band limits in bins for the current geometry.
    void SetBandLimits();

    void CountRawPresence(std::span<const float> frame, int j);
    void CountPresence(std::span<const float> frame, int j);
    // Adds the dB levels of the frame's audible band bins to the band sums; a frame within the
    // kept budget (MaxBufferedFrames) also counts towards the variances.
    void AddBandAverages(std::span<const float> frame, int j, bool kept);
    // Averages over every frame; variances around those averages over the kept frames. The
    // variance is taken from sums gathered in the same pass (sum (x - a)^2 expands to
    // sum x^2 - 2a sum x + n a^2), so the kept frames need no second decoding-sized pass.
    void FinishBandStatistics();
    // Clears the contiguous run of bins at the top that are below a threshold derived from the
    // 8-16 kHz level; never a bin below 16 kHz.
    void ApplyNoiseGate(std::span<float> frame, int j) const;
    // Hz of the highest run of audible bins (a single quiet bin does not break a run).
    int GetFrameCutoff(std::span<const float> frame, int j) const;
    void AddFrameCutoff(int slot, int hz) { Values[slot].push_back(hz); }

    void ReleaseFrames();

private:
    float at(std::span<const float> frame, int bin, int j) const
    {
        return frame[size_t(j) + size_t(bin) * size_t(DecodedChannelCount)];
    }
    // Bins [from, to) of channel j, contiguous: the frame itself for one channel, else a copy.
    std::span<const float> channelBins(std::span<const float> frame, int j, int from, int to);
    void CountAudible(TPresenceCounts &counts, std::span<const float> frame, int j) const;
    bool cancelled() const { return Cancelled && Cancelled->load(std::memory_order_relaxed); }
    // Notes that the slot's bins below NumberFFT may be written; returns the slot.
    int touch(int slot)
    {
        FDirtyBins = std::max(FDirtyBins, std::min(NumberFFT, CounterBins));
        return slot;
    }

    // The histograms (1.6 MB) are mapped as zero pages that the system provides on first touch,
    // and stay untouched beyond the bins an analysis uses (at most NumberFFT of 40001), so a
    // reset clears only those. calloc gives no such block: once a block of this size has been
    // freed, it takes the next one from the heap and zeroes all of it, on the thread that
    // creates the analyzer (the UI thread, for every analysis job).
    struct TUnmapper {
        void operator()(TPresenceCounts *p) const;
    };
    using TCounterBlock = std::unique_ptr<TPresenceCounts[], TUnmapper>;
    static TCounterBlock AllocateCounters();
    TCounterBlock FCounter = AllocateCounters();
    TCounterBlock FCounter2 = AllocateCounters();
    int FDirtyBins = 0; // bins that may be non-zero in some slot
    // dB of the current frame's band bins (AddBandAverages).
    std::vector<float> FBandLevels;
    std::vector<float> FChannelBins; // channelBins' copy
    // The same levels band by band, one lane each: row k holds every band's k-th bin, 0 beyond
    // a band's end.
    std::vector<double> FBandLanes;
    std::array<int, BandCount> FLaneLengths{}; // the band lengths FBandLanes is laid out for
};
