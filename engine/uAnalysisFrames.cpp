#include "engine/uAnalysisFrames.h"

#include "platform/bass/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

struct TBandRange {
    double LowHz;
    double HighHz;
};

constexpr std::array<TBandRange, BandCount> BandRanges = {{
    {8000, 9000},
    {10000, 11000},
    {14000, 15000},
    {17140, 18140},
    {18870, 19870},
    {19500, 20000},
    {20500, 21000},
}};

// In ascending order, so that a band's bins below the end of the bands before it are theirs.
static_assert(std::is_sorted(BandRanges.begin(), BandRanges.end(),
                             [](const TBandRange &a, const TBandRange &b) { return a.LowHz < b.LowHz; }));

constexpr size_t CounterBlockBytes = CounterSlots * sizeof(TPresenceCounts);
constexpr int FrameCutoffListCapacity = 5000;
constexpr double GateLowHz = 8000;
constexpr double GateHighHz = 16000;
constexpr float NoGateThreshold = -0.999999f;
constexpr double FrameCutoffRunHz = 100;
constexpr float DecibelsPerOctave = 6.0205999132796239f; // 20 * log10(2)

// Adds 1 to the count of every audible bin of one contiguous channel.
void countAudibleBins(std::uint32_t *counts, const float *frame, int bins)
{
    for (int i = 0; i < bins; ++i)
        counts[i] += frame[i] > AudibleLevel;
}

struct TLaneSums {
    std::array<double, BandLanes> sum{};
    std::array<double, BandLanes> squares{};
};

// Adds each lane's values and their squares, row by row: a lane's sums take its values in
// order, as a scalar loop would, while the lanes go side by side in vector registers.
// Four lanes in one value; the compiler splits it where the processor's vectors are narrower.
// Each lane is added and multiplied on its own, rounded as a scalar double would be.
using TFourLanes = double __attribute__((vector_size(4 * sizeof(double))));
static_assert(BandLanes == 2 * 4);

TLaneSums addLanes(const double *rows, int count)
{
    TFourLanes sumLow{}, sumHigh{}, squaresLow{}, squaresHigh{};
    for (int k = 0; k < count; ++k) {
        TFourLanes low, high;
        std::memcpy(&low, rows + size_t(k) * BandLanes, sizeof low);
        std::memcpy(&high, rows + size_t(k) * BandLanes + 4, sizeof high);
        sumLow += low;
        sumHigh += high;
        squaresLow += low * low;
        squaresHigh += high * high;
    }
    TLaneSums lanes;
    std::memcpy(lanes.sum.data(), &sumLow, sizeof sumLow);
    std::memcpy(lanes.sum.data() + 4, &sumHigh, sizeof sumHigh);
    std::memcpy(lanes.squares.data(), &squaresLow, sizeof squaresLow);
    std::memcpy(lanes.squares.data() + 4, &squaresHigh, sizeof squaresHigh);
    return lanes;
}

// The dB level of each value, 0 where inaudible (log2f: fast, float-accurate). A loop of its
// own, so that little is live across the library's calls.
[[gnu::noinline]] void decibelLevels(float *levels, std::span<const float> values)
{
    for (size_t i = 0; i < values.size(); ++i)
        levels[i] = values[i] > AudibleLevel ? DecibelsPerOctave * std::log2(values[i]) : 0.0f;
}

// The audible values among them.
int countAudible(std::span<const float> values)
{
    int count = 0;
    for (const float v : values)
        count += v > AudibleLevel;
    return count;
}

// Rounding halves to even, as the analysis' thresholds were tuned with.
int roundEven(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

double ToDecibel(double v)
{
    return v < AudibleLevel ? DecibelFloor : 20.0 * std::log10(v);
}

double TAnalysisFrames::GetBinWidth() const
{
    return double(SampleRate) / 2.0 / double(NumberFFT - 1);
}

int TAnalysisFrames::BinToFrequency(int bin) const
{
    return roundEven(bin * GetBinWidth());
}

void TAnalysisFrames::TUnmapper::operator()(TPresenceCounts *p) const
{
    munmap(p, CounterBlockBytes);
}

TAnalysisFrames::TCounterBlock TAnalysisFrames::AllocateCounters()
{
    void *block = mmap(nullptr, CounterBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return TCounterBlock(static_cast<TPresenceCounts *>(block));
}

void TAnalysisFrames::ResetCounters()
{
    for (int slot = 0; slot < CounterSlots; ++slot) {
        std::fill_n(FCounter[slot].begin(), FDirtyBins, 0u);
        std::fill_n(FCounter2[slot].begin(), FDirtyBins, 0u);
    }
    FDirtyBins = 0;
    IsSmoothed = false;
    IsSmoothed2 = false;
    for (auto &list : Values) {
        list.clear();
        list.reserve(FrameCutoffListCapacity);
    }
}

void TAnalysisFrames::ResetBandStats()
{
    Bands.fill(TBandStats{});
}

void TAnalysisFrames::SetBandLimits()
{
    const double bw = GetBinWidth();
    for (int b = 0; b < BandCount; ++b) {
        Bands[b].Low = int(BandRanges[b].LowHz / bw);
        Bands[b].High = int(BandRanges[b].HighHz / bw);
    }
}

std::span<const float> TAnalysisFrames::channelBins(std::span<const float> frame, int j, int from, int to)
{
    if (DecodedChannelCount == 1)
        return frame.subspan(size_t(from), size_t(to - from));
    FChannelBins.resize(size_t(to - from));
    for (int i = from; i < to; ++i)
        FChannelBins[size_t(i - from)] = at(frame, i, j);
    return FChannelBins;
}

void TAnalysisFrames::CountAudible(TPresenceCounts &counts, std::span<const float> frame, int j) const
{
    if (DecodedChannelCount == 1) {
        // The analysis' case: one contiguous channel, a loop the compiler vectorizes.
        qvbass::VectorPath<countAudibleBins>(counts.data(), frame.data(), NumberFFT);
        return;
    }
    for (int i = 0; i < NumberFFT; ++i)
        counts[i] += at(frame, i, j) > AudibleLevel;
}

void TAnalysisFrames::CountRawPresence(std::span<const float> frame, int j)
{
    CountAudible(FCounter2[touch(j)], frame, j);
}

void TAnalysisFrames::CountPresence(std::span<const float> frame, int j)
{
    CountAudible(FCounter[touch(j)], frame, j);
}

void TAnalysisFrames::AddBandAverages(std::span<const float> frame, int j, bool kept)
{
    // The level of each band bin first, 0 where the bin is inaudible: adding 0 leaves a sum as
    // it was (no sum is ever -0), so the sums below need no branch and give the same bits.
    const int top = NumberFFT - 1;
    FBandLevels.resize(size_t(NumberFFT));
    std::array<int, BandCount> length{};
    std::array<int, BandCount> audible{};
    int longest = 0;
    // Bands that overlap share their common bins' levels: each level is taken once.
    int levelsEnd = 0;
    for (int b = 0; b < BandCount; ++b) {
        const int low = Bands[b].Low;
        length[b] = std::max(0, std::min(Bands[b].High, top) - low + 1);
        longest = std::max(longest, length[b]);
        const int from = std::max(low, levelsEnd);
        if (const int to = low + length[b]; from < to)
            decibelLevels(FBandLevels.data() + from, channelBins(frame, j, from, to));
        audible[b] = qvbass::VectorPath<countAudible>(channelBins(frame, j, low, low + length[b]));
        levelsEnd = std::max(levelsEnd, low + length[b]);
    }
    // Each band's sums in bin order as before, but the bands side by side, one lane each, so
    // that their additions overlap instead of each waiting for the one before.
    // A lane beyond its band's end stays 0, written once per geometry.
    if (length != FLaneLengths) {
        FBandLanes.assign(size_t(longest) * BandLanes, 0.0);
        FLaneLengths = length;
    }
    for (int b = 0; b < BandCount; ++b)
        for (int k = 0; k < length[b]; ++k)
            FBandLanes[size_t(k) * BandLanes + size_t(b)] = FBandLevels[size_t(Bands[b].Low + k)];
    const TLaneSums lanes = qvbass::VectorPath<addLanes>(FBandLanes.data(), longest);
    for (int b = 0; b < BandCount; ++b) {
        TBandStats &band = Bands[b];
        band.Sum += lanes.sum[b];
        band.AverageCounter += audible[b];
        if (kept) {
            band.KeptSum += lanes.sum[b];
            band.KeptSquares += lanes.squares[b];
            band.VarianceCounter += audible[b];
        }
    }
}

void TAnalysisFrames::FinishBandStatistics()
{
    for (TBandStats &band : Bands) {
        band.Average = band.AverageCounter < 1 ? DecibelFloor : band.Sum / band.AverageCounter;
        band.Variance = 0;
        if (band.VarianceCounter > 0) {
            const double a = band.Average;
            const double n = band.VarianceCounter;
            // Rounding can leave a tiny negative value for a constant level.
            band.Variance = std::max(0.0, (band.KeptSquares - 2 * a * band.KeptSum + n * a * a) / n);
        }
    }
}

void TAnalysisFrames::ApplyNoiseGate(std::span<float> frame, int j) const
{
    const double bw = GetBinWidth();
    const int top = NumberFFT - 1;
    const int lo = std::min(top, roundEven(GateLowHz / bw));
    const int hi = std::min(top, roundEven(GateHighHz / bw));
    // Inaudible bins add 0, which leaves the sum as it was: no branch, the same bits.
    float sum = 0;
    int count = 0;
    for (int i = lo; i <= hi; ++i) {
        const float v = at(frame, i, j);
        const bool heard = v > AudibleLevel;
        sum += heard ? v : 0.0f;
        count += heard;
    }
    float threshold = NoGateThreshold;
    if (count > 0)
        threshold = (sum / float(count)) / (Aggressive ? 50.0f : 100.0f);
    if (threshold <= AudibleLevel)
        return;
    if (cancelled())
        return;
    auto value = [&](int bin) -> float & { return frame[size_t(j) + size_t(bin) * size_t(DecodedChannelCount)]; };
    for (int k = top; k >= std::max(hi, 1); --k) {
        if (threshold > value(k) || threshold > value(k - 1))
            value(k) = 0;
        else
            break;
    }
}

int TAnalysisFrames::GetFrameCutoff(std::span<const float> frame, int j) const
{
    const double bw = GetBinWidth();
    const int run = std::max(2, roundEven(FrameCutoffRunHz / bw));
    int audible = 0, quiet = 0;
    for (int i = NumberFFT - 1; i >= 0; --i) {
        if (at(frame, i, j) > AudibleLevel) {
            quiet = 0;
            if (++audible >= run)
                // A run that reaches down to the lowest bins would give a negative frequency,
                // which callers would take for an error result: it is 0 Hz.
                return std::max(0, roundEven((i - run + 1) * bw));
        } else if (++quiet >= 2) {
            audible = 0;
        }
    }
    return 0;
}

void TAnalysisFrames::ReleaseFrames()
{
    GatedFrames = {};
}
