/*
 * Turns a measured cut-off and a claimed bitrate into an estimate and a verdict, using one table
 * that pairs cut-offs with bitrates. estimateBitrate interpolates between two rows for VBR claims
 * below 320 kbps and otherwise looks for the nearest row; a negative result marks a transcode.
 * judgeBitrate takes the magnitude of that result, lifts near misses to the claim and compares the
 * two. The shorter overloads take the user's cut-off from the global options.
 */
#include "core/uBitrateEstimate.h"

#include "core/uSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Both columns must fall from row to row: the bracket searches compare neighbours, and row 0 is
// treated as the top.
const std::array<TBitrateRow, BitrateTableSize> BitrateTable = {{
    {20100, 320, false},
    {19400, 256, false},
    {19000, 224, true},
    {18670, 192, false},
    {17250, 160, false},
    {16540, 128, false},
    {14500, 96, false},
    {11000, 80, true},
    {10000, 64, false},
    {7000, 56, true},
    {4000, 32, false},
}};

namespace {

constexpr int LastRow = BitrateTableSize - 1;
constexpr int LossyCeilingKbps = 320; // claims above this are lossless
constexpr int NoDistance = 999999;

// Delphi's Round: half to even (the default floating-point rounding mode).
int roundHalfEven(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// The Nyquist frequency used to judge how much of the band a cut-off covers; outside
// aggressive mode high sample rates count as 48 kHz.
double judgedNyquist(int sampleRate, bool aggressive)
{
    const double ny = sampleRate / 2.0;
    // At 96 kHz a cut-off of 20000 Hz covers 0.83 of the band here, but only 0.42 in aggressive
    // mode.
    return aggressive ? ny : std::min(ny, 24000.0);
}

// The estimate lies between the bracket's rows, interpolated by the cut-off.
int interpolateVbr(int f, const TBitrateBracket &b, bool aggressive)
{
    const TBitrateRow &u = BitrateTable[b.upper];
    const TBitrateRow &l = BitrateTable[b.lower];
    // The added offset raises the estimate: 17000 Hz outside aggressive mode lies between 17250
    // and 16540, so t is 585/710 and the result 154 kbps. Just below the upper row t exceeds 1,
    // and the result passes that row's bitrate.
    const double t = (f - l.Cutoff + (aggressive ? 100.0 : 125.0)) / double(u.Cutoff - l.Cutoff);
    return static_cast<int>(std::trunc(l.Kbps + (u.Kbps - l.Kbps) * t));
}

// The claim competes with the table's rows: the row (or claim) nearest to the cut-off wins.
int nearestRow(int f, int c, bool isVbr, bool aggressive)
{
    int estimate = 0;
    int best = NoDistance;
    if (c > 0 && c < LossyCeilingKbps) {
        if (const auto b = FindBitrateBracket(c)) {
            const TBitrateRow &u = BitrateTable[b->upper];
            const TBitrateRow &l = BitrateTable[b->lower];
            const double t = double(c - l.Kbps) / double(u.Kbps - l.Kbps);
            // A claim of 200 lies between the rows of 256 and 192, so t is 0.125 and the expected
            // cut-off 18761 - 50 = 18711 Hz.
            const int expected =
                static_cast<int>(std::trunc(l.Cutoff + (u.Cutoff - l.Cutoff) * t)) - (aggressive ? 150 : 50);
            estimate = c;
            best = std::abs(f - expected);
        }
    }
    for (const TBitrateRow &row : BitrateTable) {
        if (row.VbrOnly && !isVbr)
            continue;
        const int distance = std::abs(f - row.Cutoff);
        // Strictly less, so a tie keeps the claim, or else the row with the higher bitrate.
        if (distance < best) {
            best = distance;
            estimate = row.Kbps;
        }
    }
    return estimate;
}

} // namespace

std::optional<TBitrateBracket> FindFrequencyBracket(int frequency)
{
    for (int i = 0; i < LastRow; ++i)
        if (frequency >= BitrateTable[i + 1].Cutoff)
            return TBitrateBracket{i, i + 1};
    return std::nullopt;
}

std::optional<TBitrateBracket> FindBitrateBracket(int kbps)
{
    std::optional<TBitrateBracket> found;
    for (int i = 0; i < LastRow; ++i) {
        if (!(BitrateTable[i].Kbps >= kbps && kbps >= BitrateTable[i + 1].Kbps))
            continue;
        int upper = i;
        int lower = i + 1;
        while (upper > 0 && BitrateTable[upper].Kbps != kbps && BitrateTable[upper].VbrOnly)
            --upper;
        while (lower < LastRow && BitrateTable[upper].Kbps != kbps && BitrateTable[lower].VbrOnly)
            ++lower;
        // The search goes on after a hit: a bitrate equal to an inner row's matches two pairs, and
        // the later one makes it the upper row. 192 gives rows 1 and 3 first, then 3 and 4.
        found = TBitrateBracket{upper, lower};
    }
    return found;
}

int estimateBitrate(int f, int c, bool isVbr, int sampleRate, bool aggressive, const TUserCutoff &userCutoff)
{
    if (userCutoff.enabled && f > userCutoff.level)
        return c;

    // Comes before the test for an unmeasured cut-off, so that a lossless claim is judged even
    // then. At 44.1 kHz the limit is 21250 Hz; a cut-off of 17000 Hz returns -160.
    if (aggressive && c > LossyCeilingKbps && sampleRate / 2.0 - 800 > f) {
        if (const auto b = FindFrequencyBracket(f))
            return -BitrateTable[b->upper].Kbps;
        return static_cast<int>(std::trunc(std::max(2.0 * f / sampleRate, 0.5) * LossyCeilingKbps));
    }

    if (f <= 0)
        return f;

    int estimate;
    const auto vbrBracket = (isVbr && c > 0 && c < LossyCeilingKbps) ? FindFrequencyBracket(f) : std::nullopt;
    if (vbrBracket) {
        estimate =
            (vbrBracket->upper == 0 && f > BitrateTable[0].Cutoff) ? c : interpolateVbr(f, *vbrBracket, aggressive);
    } else {
        estimate = nearestRow(f, c, isVbr, aggressive);
        // A lossless claim without the high content a lossless source has.
        if (c > LossyCeilingKbps && sampleRate > 0 && f / judgedNyquist(sampleRate, aggressive) < 0.95
            && std::abs(estimate) >= LossyCeilingKbps)
            estimate = -LossyCeilingKbps;
    }

    // A top-row estimate with a cut-off well below the Nyquist frequency is a transcode.
    if (estimate >= LossyCeilingKbps && sampleRate > 0) {
        const double q = f / judgedNyquist(sampleRate, aggressive);
        // Outside aggressive mode q stays above 0.8 here, since an estimate of 320 needs at least
        // 19750 Hz. In aggressive mode, a 320 kbps claim cut at 20000 Hz in a 96 kHz file has q
        // 0.42, raised to 0.5, and gives -160.
        if (q < 0.8)
            estimate = -roundHalfEven(c * std::max(q, 0.5));
    }
    return estimate;
}

TBitrateVerdict judgeBitrate(int f, int c, bool isVbr, int sampleRate, bool aggressive, const TUserCutoff &userCutoff)
{
    TBitrateVerdict v;
    int est = 0;
    if (f >= 1) {
        const int a = estimateBitrate(f, c, isVbr, sampleRate, aggressive, userCutoff);
        v.raw = a;
        // From here the sign survives only in raw and a; the rules below test a, so a marked
        // transcode is not lifted to its claim.
        est = std::abs(a);
        // Near misses keep the claim.
        if (est >= 192 && a >= 0 && c - est > 0 && c - est < 30)
            est = c;
        // A 900 kbps claim with a cut-off of 21500 Hz at 44.1 kHz is estimated at 320 and gets its
        // 900 back.
        if (a > 0 && est >= LossyCeilingKbps && est < c)
            est = c;
        // A VBR claim of 180 estimated at 165 is kept; one of 150 estimated at 140 is not, and
        // counts as fake.
        if (isVbr && a >= 0 && est < c && ((c > 170 && c - est < 18) || (c > 128 && c - est < 10) || c - est <= 5))
            est = c;
    }
    v.estimate = est == 0 ? -1 : est;
    v.fake = v.estimate > 0 && v.estimate < c;
    return v;
}

TUserCutoff currentUserCutoff()
{
    // Without an options object (developer programs, tests) the fixed cut-off is off.
    if (!Settings)
        return TUserCutoff{};
    return TUserCutoff{Settings->AllowCutoff, Settings->CutoffLevel};
}

// The options are read on every call, so equal arguments can give another result once the user
// changes them.
int estimateBitrate(int f, int c, bool isVbr, int sampleRate, bool aggressive)
{
    return estimateBitrate(f, c, isVbr, sampleRate, aggressive, currentUserCutoff());
}

TBitrateVerdict judgeBitrate(int f, int c, bool isVbr, int sampleRate, bool aggressive)
{
    return judgeBitrate(f, c, isVbr, sampleRate, aggressive, currentUserCutoff());
}
