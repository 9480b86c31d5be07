/*
 * Derives cut-off proposals in Hz from presence histograms and lists of per-frame cut-offs. The
 * detectors divide a frequency by the bin width to find a bin, scan for a pattern and multiply
 * back. Histogram thresholds follow from the peak or the largest group mean, so they scale with
 * the number of frames analysed. No state is kept between calls, but SmoothCounter and
 * GetFinalCutoff change the data they are given, which makes the order of calls matter to the
 * caller.
 */
#include "engine/uCutoffDetectors.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr float AudibleLevel = 1e-6f;
constexpr std::size_t SmoothedCounts = 40000;

} // namespace

int RoundHalfEven(double v)
{
    // nearbyint follows the current rounding mode; in the default one 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}
int TruncToInt(double v)
{
    return static_cast<int>(std::trunc(v));
}

// With 1024 bins at 44100 Hz a bin is 22050 / 1023 = 21.55 Hz wide, which puts the last bin on
// Nyquist. The width follows numberFFT even if fewer counts were handed in; a single bin would
// otherwise divide by zero.
TPresence::TPresence(std::span<const std::uint32_t> counts, int numberFFT, int sampleRate)
    : counts_(counts), bins_(std::clamp(numberFFT, 0, static_cast<int>(counts.size()))), sampleRate_(sampleRate),
      binWidth_(numberFFT > 1 ? sampleRate / 2.0 / (numberFFT - 1) : sampleRate / 2.0)
{
}

// 5000 Hz at 21.55 Hz per bin is 231.97, so bin 231. Without any bins the answer is -1, which
// reads as a count of 0.
int TPresence::cappedBin(double hz) const
{
    return std::min(bins_ - 1, TruncToInt(hz / binWidth_));
}

std::uint32_t TPresence::peak() const
{
    const auto used = counts_.first(static_cast<std::size_t>(bins_));
    return used.empty() ? 0 : *std::max_element(used.begin(), used.end());
}

// Compares the mean count of each group with the one and the two groups below it; a rise counts as
// much as a fall. With 21.55 Hz bins and 666 Hz groups, d is 30 bins, or 646.6 Hz. A step between
// groups 23 and 24 then gives 26 x 646.6 = 16812 Hz.
int FindStepCutoff(const TPresence &p, int top, int group, bool aggressive)
{
    const double bw = p.binWidth();
    // A bin wider than a group (short files at very high sample rates) makes every bin a
    // group of its own rather than a division by zero.
    const int d = std::max(1, TruncToInt(group / bw));
    const int lo = p.cappedBin(5000);
    const int hi = p.cappedBin(top);
    if (hi <= lo)
        return -1;

    const int groups = hi / d + 1;
    std::vector<long long> sum(groups, 0);
    std::vector<int> count(groups, 0);
    for (int b = lo + 1; b <= hi; ++b) {
        sum[b / d] += p[b];
        // The first and last groups may be partly filled, so each mean needs its own divisor.
        ++count[b / d];
    }
    std::vector<long long> mean(groups, 0);
    long long m = 0;
    for (int g = 0; g < groups; ++g) {
        if (count[g] > 0)
            mean[g] = sum[g] / count[g];
        m = std::max(m, mean[g]);
    }

    double l = aggressive ? 0.45 : 0.55;
    double h = aggressive ? 0.65 : 0.70;
    const int last = hi / d;
    // Starting two groups above that of 5 kHz keeps g - 2 within the groups that were filled.
    for (int g = lo / d + 2; g <= last; ++g) {
        // The top groups, where the spectrum thins out anyway, need a larger step.
        if (g >= last - 10) {
            // The increments add up: l grows from 0.55 to 0.66 over the last eleven groups. They
            // come before the test for an empty group, so a skipped group raises the bar too.
            l += 0.01;
            h += 0.01;
        }
        if (mean[g] == 0)
            continue;
        // The share of the largest mean keeps small counts from passing as steps: with m = 1000
        // and l = 0.55 the change must exceed 181.
        const double big1 = std::max({double(mean[g]), double(mean[g - 1]), 0.33 * m});
        if (mean[g - 1] > 0 && std::abs(mean[g] - mean[g - 1]) > big1 * l)
            return TruncToInt((g + 2) * bw * d);
        const double big2 = std::max({double(mean[g]), double(mean[g - 2]), 0.33 * m});
        if (mean[g - 2] > 0 && std::abs(mean[g] - mean[g - 2]) > big2 * h)
            return TruncToInt((g + 1) * bw * d);
    }
    return -1;
}

void SmoothCounter(std::span<std::uint32_t> counts, int numberFFT)
{
    const int n = std::min(numberFFT, static_cast<int>(std::min(counts.size(), SmoothedCounts)));
    if (n <= 0)
        return;
    // The minimum must come from the untouched counts; read in place, one low bin would spread
    // through all that follow. From the copy, 9 9 9 2 9 9 9 becomes 9 2 2 2 2 2 9.
    const std::vector<std::uint32_t> copy(counts.begin(), counts.begin() + n);
    for (int i = 0; i < n; ++i) {
        const auto first = copy.begin() + std::max(0, i - 2);
        const auto last = copy.begin() + std::min(n - 1, i + 2) + 1;
        counts[static_cast<std::size_t>(i)] = *std::min_element(first, last);
    }
}

// A band wholly above Nyquist collapses to the last bin through the cap, so its mean is that bin's
// count rather than 0.
double GetBandMeanCount(const TPresence &r, double lo, double hi)
{
    const int first = r.cappedBin(lo);
    const int last = r.cappedBin(hi);
    if (last < first)
        return 0;
    double sum = 0;
    for (int i = first; i <= last; ++i)
        sum += r[i];
    return sum / (last - first + 1);
}

namespace {

// Scans bins from `from` towards `to` (either direction); the first bin that `hit`
// accepts gives Round(bin * bin width), else -1.
int scanBins(const TPresence &r, int from, int to, const std::function<bool(int)> &hit)
{
    const int step = from <= to ? 1 : -1;
    // Ending at to + step makes `to` itself part of the scan in both directions.
    for (int b = from; b != to + step; b += step)
        if (hit(b))
            return RoundHalfEven(b * r.binWidth());
    return -1;
}

} // namespace

int FindProfileCutoff(const TPresence &r, int claimed, bool aggressive, const TUserCutoff &userCutoff, bool fhgPattern)
{
    if (userCutoff.enabled && userCutoff.level < 22100)
        return -1;
    // The count that stands for one per cent, in whole numbers. A peak below 100 is too little to
    // judge; a peak of 1999 gives 19, so percentages can pass 100.
    const std::uint32_t c = r.peak() / 100;
    if (c == 0)
        return -1;
    const auto pct = [&](double lo, double hi) { return GetBandMeanCount(r, lo, hi) / c; };
    const auto binPct = [&](int b) { return double(r[b]) / c; };

    const double e = pct(9000, 11000), g = pct(12000, 13000), o = pct(14000, 15000);
    const double u = pct(5000, 15000), w = pct(19500, 20000), C = pct(19900, 20400);
    const double E = pct(20300, 20900), G = pct(21600, 21900), I = pct(19500, 22100);

    // Special levels of the raw profile near the top of the band; used only in aggressive mode.
    if (aggressive) {
        int found = -1;
        // The top of the band is present in nearly every frame, more so than the middle. The scan
        // goes down from 22 kHz to the first bin at or under the level that the middle missed.
        if ((I > 99.85 && u < 99) || (I > 99 && u < 97.5)) {
            const double level = (I > 99.85 && u < 99) ? 99 : 97.5;
            found = scanBins(r, r.cappedBin(22000), r.cappedBin(14000), [&](int b) { return binPct(b) <= level; });
        } else if (claimed > 320 && I < 60 && u > 90 && !fhgPattern) {
            found = scanBins(r, r.cappedBin(14000), r.cappedBin(22100), [&](int b) { return binPct(b) < 60; });
        }
        if (found >= 0)
            return found;
    }

    const double W = std::min({e, g, o});
    const double X = std::min({w, C, E});
    const double margin = C <= 0.95 * G ? (aggressive ? 0.49 : 0.99) : (aggressive ? 1.99 : 2.99);
    const double ad = (e + g + o) / 3;
    const double ae = (w + C + E) / 3;
    const double a = aggressive ? 0 : 0.5;
    // L runs from 10000 to 18500 Hz in steps of 250. Five overlapping windows of 150 Hz cover L to
    // L + 550, and Y is the weakest of them.
    for (int K = 40; K <= 74; ++K) {
        const double L = 250.0 * K;
        const double N1 = pct(L, L + 150), P = pct(L + 100, L + 250), R = pct(L + 200, L + 350);
        const double U = pct(L + 300, L + 450), Z = pct(L + 400, L + 550);
        const double Y = std::min({N1, P, R, U, Z});
        const double Mx = std::max({N1, P, R, e, g, o});
        const double ag = (N1 + P + R + U + Z) / 5;

        int result = -1;
        // A shelf: the upper bands exceed the middle ones and the lower three windows by more than
        // the margin.
        if (G > 0.8 * X && X - margin > Mx)
            result = scanBins(r, r.cappedBin(20000), r.cappedBin(19000), [&](int b) { return binPct(b) <= X; });
        // A dip: the windows fall below both the middle and the upper bands. Outside aggressive
        // mode a is 0.5, so Y must lie more than 1.8 points under X and W. A dip found here
        // replaces a shelf found above.
        if (Y < (aggressive ? 98.5 : 97.5) && (ae > ad || (ae > 98 && ad - ae < 1.5 && G > 80)) && ag < ae - 0.4 - a
            && ag < ad - 0.6 - a && Y < X - 1.3 - a && Y < W - 1.3 - a) {
            const int b = scanBins(r, r.cappedBin(L + 800), r.cappedBin(L), [&](int bin) { return binPct(bin) <= Y; });
            if (b >= 0)
                result = b;
        }
        if (result >= 0)
            return result;
    }
    return -1;
}

// Walks up the bins as a small state machine. Runs must last 440 Hz, which is 20 bins of 21.55 Hz.
// The answer is the first bin of the second loud run. A bin that is loud in the raw counts is
// taken as loud even if its gated count is low.
int FindHoleCutoff(const TPresence &p, const TPresence &r, bool aggressive)
{
    const double peak = p.peak();
    const double low = RoundHalfEven(peak * (aggressive ? 0.45 : 0.25));
    const double high = RoundHalfEven(peak * 0.85);
    const int width = RoundHalfEven(440 / p.binWidth());
    const int first = p.cappedBin(4000);
    const int last = p.cappedBin(aggressive ? 19500 : 18000);

    int run = 0, lowRun = 0, other = 0;
    bool afterHigh = false, holeSeen = false;
    for (int b = first; b <= last; ++b) {
        if (r[b] > high) {
            lowRun = 0;
            other = 0;
            ++run;
            // A loud stretch that is too short clears this, so quiet bins after it cannot complete
            // a hole.
            afterHigh = run >= width;
            if (holeSeen && afterHigh)
                return TruncToInt((b - run + 1) * p.binWidth());
        } else if (p[b] < low) {
            run = 0;
            other = 0;
            ++lowRun;
            holeSeen = afterHigh && lowRun >= width;
        } else {
            run = 0;
            lowRun = 0;
            ++other;
            // Bins of middling level break both runs, but what was seen is forgotten only after
            // more than two widths of them in a row.
            if (other > 2 * width) {
                afterHigh = false;
                holeSeen = false;
            }
        }
    }
    return -1;
}

int FindEdgeStart(const TPresence &p, double t)
{
    const double bw = p.binWidth();
    const int end = TruncToInt(8000 / bw);
    // Two neighbouring bins must reach the threshold, so a lone spike does not count; the answer
    // is the bin just above the pair.
    for (int i = RoundHalfEven(p.maxFrequency() / bw) - 2; i >= end; --i)
        if (p[i] >= t && p[i - 1] >= t)
            return i + 1;
    return -1;
}

int ScanDownAbove(const TPresence &p, double lo, double hi, double t)
{
    const double bw = p.binWidth();
    const int bottom = TruncToInt(lo / bw);
    for (int i = RoundHalfEven(hi / bw); i >= bottom + 1; --i)
        if (p[i] >= t && p[i - 1] >= t)
            return i;
    return bottom;
}

int ScanUpBelow(const TPresence &p, double lo, double hi, double t)
{
    const double bw = p.binWidth();
    const int top = RoundHalfEven(hi / bw);
    for (int i = TruncToInt(lo / bw); i <= top; ++i)
        if (p[i] <= t && p[i + 1] <= t)
            return i;
    return top;
}

// Narrows the edge down in stages. With a peak of 10000 outside aggressive mode the start
// threshold is 5. If the lowest count near the start is 3, g is sought with 13. For p[g] = 12, l
// is the first bin from 8 kHz up that stays at or under 1512, and with p[l] = 1400 the last scan
// looks for 98 between l and g.
int FindEdgeCutoff(const TPresence &p, bool aggressive)
{
    const double peak = p.peak();
    const double bw = p.binWidth();
    const int start = FindEdgeStart(p, RoundHalfEven(peak * (aggressive ? 0.001 : 0.0005)));
    if (start == -1)
        return 0;
    int idx = start;
    for (int j = start - 1; j >= std::max(start - 8, 0); --j)
        if (p[j] < p[idx])
            idx = j;

    const double top = p.maxFrequency();
    int g;
    double t2;
    if (aggressive) {
        // The limit of 0.8 of the peak keeps the threshold below the highest count.
        g = ScanDownAbove(p, 8000, top, TruncToInt(std::min(p[idx] + 0.005 * peak, 0.8 * peak)));
        t2 = TruncToInt(std::min(p[g] + 0.2 * peak, 0.9 * peak));
    } else {
        g = ScanDownAbove(p, 8000, top, TruncToInt(std::min(p[idx] + 0.001 * peak, 0.8 * peak))) + 1;
        t2 = TruncToInt(std::min(p[g] + 0.15 * peak, 0.9 * peak));
    }
    const int l = ScanUpBelow(p, 8000, top, t2);
    const double t3 = TruncToInt((std::min(p[g], p[l]) + double(p[l])) * (aggressive ? 0.1 : 0.07));
    const int b = ScanUpBelow(p, RoundHalfEven(l * bw), RoundHalfEven(g * bw), t3);
    return RoundHalfEven(b * bw + bw);
}

int GetFinalCutoff(const TPresence &p, std::vector<int> &values, bool aggressive)
{
    const double bw = p.binWidth();
    const double thr = RoundHalfEven(p.peak() * (aggressive ? 0.1 : 0.08));
    int result = p.sampleRate() / 2;
    for (int i = 0; i < p.bins(); ++i) {
        if (p[i] <= thr && p[i + 1] <= thr) {
            result = TruncToInt(bw * (i + (aggressive ? 1 : 2)));
            break;
        }
    }
    if (!values.empty()) {
        std::sort(values.begin(), values.end(), std::greater<int>());
        const int count = static_cast<int>(values.size());
        // Skips a few of the highest cut-offs as outliers: of 2500 frames the third highest
        // counts, or the thirteenth in aggressive mode.
        const int k = aggressive ? TruncToInt((count - 1) * 0.005) : TruncToInt(count * 0.001);
        result = std::min(result, values[static_cast<std::size_t>(k)]);
    }
    return result;
}

// Scans down from the top. If bins 700, 699 and 698 are audible, the answer is bin 696, or 15002
// Hz with bins of 21.55 Hz. Without three in a row it is the lowest audible bin, and 0 for a
// silent frame.
int GetFrameCutoffFHG(std::span<const float> frame, int numberFFT, int sampleRate, int channel, int channels)
{
    const double bw = numberFFT > 1 ? sampleRate / 2.0 / (numberFFT - 1) : sampleRate / 2.0;
    int result = 0;
    int run = 0;
    for (int k = numberFFT - 1; k >= 0; --k) {
        const std::size_t at = static_cast<std::size_t>(channel + k * channels);
        if (at < frame.size() && frame[at] > AudibleLevel) {
            result = RoundHalfEven(k * bw);
            if (++run == 3)
                return RoundHalfEven((k - 2) * bw);
        } else {
            run = 0;
        }
    }
    return result;
}

// Takes the entries at 5, 10 up to 50 per cent of the list: for 2001 values positions 100, 200 up
// to 1000. The list's order therefore decides what is measured.
double GetCutoffSpread(std::span<const int> values)
{
    const int count = static_cast<int>(values.size());
    if (count == 0)
        return 0;
    const double a = (count - 1) / 100.0;
    double samples[10];
    double mean = 0;
    for (int i = 1; i <= 10; ++i) {
        samples[i - 1] = values[static_cast<std::size_t>(TruncToInt(a * 5 * i))];
        mean += samples[i - 1];
    }
    mean /= 10;
    double sum = 0;
    for (double s : samples)
        sum += (s - mean) * (s - mean);
    return sum / 9;
}

bool IsFHGPattern(std::span<const int> values, int claimedBitrate)
{
    // The limit equals a standard deviation of about 548 Hz.
    return claimedBitrate >= 160 && GetCutoffSpread(values) > 300000;
}

int GetFinalCutoffFHG(std::span<const int> values, bool aggressive)
{
    const int count = static_cast<int>(values.size());
    if (count == 0)
        return 0;
    // For 2000 frames k is 100, so entries 95 to 105 are averaged; near the ends of a short list
    // the range shrinks.
    const int k = TruncToInt(count * (aggressive ? 0.1 : 0.05));
    const int first = std::max(0, k - 5);
    const int last = std::min(count - 1, k + 5);
    double sum = 0;
    for (int i = first; i <= last; ++i)
        sum += values[static_cast<std::size_t>(i)];
    return TruncToInt(sum / (last - first + 1));
}
