/*
 * Turns the histograms, per-frame cut-offs and band levels of one analysis into a single cut-off
 * in Hz. The chain starts at Nyquist and lets one detector after another lower the value; the band
 * rules may then lower it further. The order matters, because the chain smooths the histograms and
 * sorts the cut-off list in place, and later detectors read what earlier steps left. The overload
 * for TAnalysisFrames fills the chain's input from the frames and writes the smoothing flags back.
 */
#include "engine/uCutoffDecision.h"

#include "core/uFormat.h"
#include "engine/uAnalysisFrames.h"
#include "engine/uCutoffDetectors.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int StepGroupHz = 666;
constexpr int LossyCeilingKbps = 320;

} // namespace

double BandRuleLowerBound(int sampleRate, int claimedBitrate)
{
    if (claimedBitrate > 0)
        if (const auto b = FindBitrateBracket(claimedBitrate))
            return BitrateTable[b->lower].Cutoff - 250.0;
    // Without a bracket row the bound hangs on Nyquist: at 44100 Hz it is 22050 - 250 = 21800.
    return sampleRate / 2.0 - 250.0;
}

// A rule can lower the result but not raise it. The bound is tested afresh before each rule, so a
// cap that falls below it switches off the rules that follow. Band limits are bins and become Hz
// through bw.
int ApplyBandRules(int result, int c, const TBandLevels &b, double bw, double lowerBound, bool aggressive)
{
    const double M1 = aggressive ? 19 : 22;
    const double M2 = aggressive ? 9 : 12;
    const bool lossless = c > LossyCeilingKbps;
    const auto active = [&] { return result >= lowerBound; };
    const auto cap = [&](double x) {
        const int v = TruncToInt(x);
        if (v < result)
            result = v;
    };
    // The ratios compare negative dB values: A17 / A15 > 1.5 means the 17 kHz band lies
    // much further below 0 dB than the 15 kHz band.

    if (active() && lossless && std::abs(b.A20 - b.A21) > 12)
        cap(b.Low21 * bw);

    if (active()) {
        // The ratio test works for any claim: A15 = -60 and A17 = -95 give 1.58, which passes 1.5.
        // The level difference counts for claims above 320 alone. A15 = 0 would divide by zero.
        const bool f2 = (lossless && std::abs(b.A15 - b.A17) > M1) || (b.A15 != 0 && b.A17 / b.A15 > 1.5);
        if (f2 && result > 16540 && c > 128 && b.V17 < 2 * b.V15)
            cap(16540);
    }
    if (active()) {
        const bool f3 = (lossless && std::abs(b.A8 - b.A15) > M1 * 5 / 3) || (b.A8 != 0 && b.A15 / b.A8 > 2);
        if (f3 && result > 14500 && c > 96 && b.V10 < 2 * b.V15)
            cap(14500);
    }
    if (active()) {
        const bool f4 = (lossless && std::abs(b.A15 - b.A10) > M1 + 5)
                        || (b.A10 != 0 && (b.A15 / b.A10 > 1.5 || b.A15 / b.A10 < 0.8));
        // Tested at 16540, capped at 14500.
        if (f4 && result > 16540 && c > 128 && b.V15 < 2.5 * b.V10)
            cap(14500);
    }
    if (active()) {
        // The difference must exceed 22 x 2.2 = 48.4 dB, or 19 x 2 = 38 dB in aggressive mode.
        const bool f5 = (lossless && std::abs(b.A15 - b.A19) > M1 * (aggressive ? 2.0 : 2.2))
                        || (b.A15 != 0 && b.A19 / b.A15 > 2.5);
        if (f5 && result > 16540 && c > 128)
            cap(std::min<double>(result, b.Low19 * bw));
    }
    if (active() && result > 14500 && c > 128 && b.A10 != 0 && b.A15 / b.A10 > 2 && b.A17 < -117 && b.V15 < 2 * b.V10)
        cap(14500);
    // A dip at 17 kHz: both neighbours are louder by more than M2. The cap lies midway between the
    // dip's upper limit and the start of the 19 kHz band.
    if (active() && b.A15 > b.A17 + M2 && b.A19 > b.A17 + M2)
        cap(std::min<double>(result, (b.High17 + b.Low19) / 2.0 * bw));
    if (active() && b.A10 > b.A15 + M2 && b.A17 > b.A15 + M2)
        cap(std::min<double>(result, (b.High15 + b.Low17) / 2.0 * bw));
    if (active() && c >= LossyCeilingKbps && b.A15 > b.A17 + M2 && b.A21 > b.A17 + M2)
        cap(std::min<double>(result, b.High17 * bw));
    // Three top bands that are equally quiet, within 2 dB of each other, while 10 kHz still
    // carries sound: the cap is the start of the 20 kHz band.
    if (active() && c >= LossyCeilingKbps && b.A19 < -110 && b.A20 < -110 && b.A21 < -110 && b.A10 > -90
        && std::abs(b.A20 - b.A19) < 2 && std::abs(b.A20 - b.A21) < 2)
        cap(std::min<double>(result, b.Low20 * bw));
    return result;
}

TDetectorChainResult RunDetectorChain(TDetectorChainInput &in, int claimed)
{
    std::vector<int> &values = *in.frameCutoffs;
    // Both objects are views, so the smoothing below shows through them without building them
    // again.
    const TPresence gated(in.gated, in.numberFFT, in.sampleRate);
    const TPresence raw(in.raw, in.numberFFT, in.sampleRate);
    const int nyquist = in.sampleRate / 2;

    TDetectorChainResult out;
    int result = nyquist;
    const auto take = [&](int r) {
        if (r > 0 && r < result)
            result = r;
    };
    // An FHG encoder's jumping per-frame cut-offs mislead the step detector.
    const auto stepApplies = [&] {
        return !(claimed <= LossyCeilingKbps && in.allowFHG && IsFHGPattern(values, claimed));
    };

    // Runs ahead of the smoothing below; the same detector is asked again afterwards, when the
    // counts may show a different step.
    if (stepApplies()) {
        const int r = FindStepCutoff(gated, nyquist, StepGroupHz, in.aggressive);
        if (r > 0)
            result = r;
    }

    // A second min filter would eat further into the peaks, so the flag must travel with the
    // histogram.
    if (!in.gatedSmoothed) {
        SmoothCounter(in.gated, in.numberFFT);
        in.gatedSmoothed = true;
    }
    if (!in.rawSmoothed) {
        SmoothCounter(in.raw, in.numberFFT);
        in.rawSmoothed = true;
    }

    take(FindProfileCutoff(raw, claimed, in.aggressive, in.userCutoff, IsFHGPattern(values, claimed)));

    if (stepApplies())
        take(FindStepCutoff(gated, nyquist, StepGroupHz, in.aggressive));

    const int hole = FindHoleCutoff(gated, raw, in.aggressive);
    if (hole > 0) {
        out.hasHole = true;
        take(hole);
    }

    // IsFHGPattern samples the first half of the list. Up to here that was the first half of the
    // window; from here on it is the higher half of the cut-offs, so its answer may change.
    std::sort(values.begin(), values.end(), std::greater<int>());
    take(FindEdgeCutoff(gated, in.aggressive));

    if (in.allowFHG && IsFHGPattern(values, claimed)) {
        if (in.recountFHG)
            in.recountFHG();
        in.gatedSmoothed = in.rawSmoothed = false; // the recount starts from zeroed counters
        if (in.debug)
            in.debug(QStringLiteral("Trigger FQ in OPTIMIZED FHG-Mode: ")
                     + FormatCount(GetFinalCutoffFHG(values, in.aggressive)));
        // The recount refilled the list in frame order, while GetFinalCutoffFHG takes its position
        // from a descending one.
        std::sort(values.begin(), values.end(), std::greater<int>());
        take(GetFinalCutoffFHG(values, in.aggressive));
    } else {
        take(GetFinalCutoff(gated, values, in.aggressive));
    }
    out.cutoff = result;
    return out;
}

// Reads the band statistics alone, so it still works once the kept frames have been released.
TBandLevels BandLevelsOf(const TAnalysisFrames &frames)
{
    const auto &b = frames.Bands;
    TBandLevels l;
    l.A8 = b[band8kHz].Average;
    l.A10 = b[band10kHz].Average;
    l.A15 = b[band15kHz].Average;
    l.A17 = b[band17kHz].Average;
    l.A19 = b[band19kHz].Average;
    l.A20 = b[band20kHz].Average;
    l.A21 = b[band21kHz].Average;
    l.V8 = b[band8kHz].Variance;
    l.V10 = b[band10kHz].Variance;
    l.V15 = b[band15kHz].Variance;
    l.V17 = b[band17kHz].Variance;
    l.V19 = b[band19kHz].Variance;
    l.V20 = b[band20kHz].Variance;
    l.V21 = b[band21kHz].Variance;
    l.High15 = b[band15kHz].High;
    l.Low17 = b[band17kHz].Low;
    l.High17 = b[band17kHz].High;
    l.Low19 = b[band19kHz].Low;
    l.Low20 = b[band20kHz].Low;
    l.Low21 = b[band21kHz].Low;
    return l;
}

TDetectorChainResult RunDetectorChain(TAnalysisFrames &frames, int claimed, bool allowFHG,
                                      const TUserCutoff &userCutoff, const std::function<void(const QString &)> &debug)
{
    TDetectorChainInput in;
    in.gated = frames.Counter(0);
    in.raw = frames.Counter2(0);
    in.frameCutoffs = &frames.Values[0];
    in.numberFFT = frames.NumberFFT;
    in.sampleRate = frames.SampleRate;
    in.aggressive = frames.Aggressive;
    in.allowFHG = allowFHG;
    in.userCutoff = userCutoff;
    in.gatedSmoothed = frames.IsSmoothed;
    in.rawSmoothed = frames.IsSmoothed2;
    in.debug = debug;
    // The FHG recount: per-frame cut-offs of the kept gated frames, gated once more.
    in.recountFHG = [&frames] {
        frames.ResetCounters();
        // The gate changes the kept frames themselves. They exist only if the decoding loop ran
        // with the FHG option on; with none, the list stays empty, its final cut-off is 0 and the
        // chain ignores it.
        for (std::vector<float> &frame : frames.GatedFrames) {
            frames.ApplyNoiseGate(frame, 0);
            frames.CountPresence(frame, 0);
            frames.AddFrameCutoff(
                0, GetFrameCutoffFHG(frame, frames.NumberFFT, frames.SampleRate, 0, frames.DecodedChannelCount));
        }
    };
    const TDetectorChainResult r = RunDetectorChain(in, claimed);
    frames.IsSmoothed = in.gatedSmoothed;
    frames.IsSmoothed2 = in.rawSmoothed;
    return r;
}
