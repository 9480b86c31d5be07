#pragma once
// The cut-off decision of one analysis: the detectors in a fixed order, keeping the lowest
// positive proposal, then the band rules that compare the levels of seven frequency bands.
// Works on what the decoding loop collected; the analyser owns the data and the recount.

#include "core/uBitrateEstimate.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Mean dB level and variance of the audible bins of each band, and the band limits (bins)
// that the rules cap at. A band without audible bins has level -120 and variance 0.
struct TBandLevels {
    double A8 = -120, A10 = -120, A15 = -120, A17 = -120, A19 = -120, A20 = -120, A21 = -120;
    double V8 = 0, V10 = 0, V15 = 0, V17 = 0, V19 = 0, V20 = 0, V21 = 0;
    int High15 = 0, Low17 = 0, High17 = 0, Low19 = 0, Low20 = 0, Low21 = 0;
};

// The band rules act only on results at or above this bound: within 250 Hz of the
// Nyquist frequency, or of the typical cut-off of the claim's lower bracket row.
double BandRuleLowerBound(int sampleRate, int claimedBitrate);

// Caps `result` by the band rules, in order, each tried only while result >= lowerBound.
int ApplyBandRules(int result, int claimedBitrate, const TBandLevels &bands, double binWidth, double lowerBound,
                   bool aggressive);

// Slot 0 of an analysis as the detector chain sees it.
struct TDetectorChainInput {
    std::span<std::uint32_t> gated; // presence counts after the noise gate
    std::span<std::uint32_t> raw;   // presence counts before the gate
    std::vector<int> *frameCutoffs; // per-frame cut-offs, in frame order on entry
    int numberFFT = 0;
    int sampleRate = 0;
    bool aggressive = false;
    bool allowFHG = false;
    TUserCutoff userCutoff;
    // Whether the histograms were smoothed already; the chain smooths each at most once.
    bool gatedSmoothed = false;
    bool rawSmoothed = false;
    // FHG recount: reset the counters and refill `frameCutoffs` with GetFrameCutoffFHG of
    // every kept gated frame, in frame order.
    std::function<void()> recountFHG;
    // Receives the DEBUG line of the FHG mode (optional).
    std::function<void(const QString &)> debug;
};

struct TDetectorChainResult {
    int cutoff = 0;
    bool hasHole = false;
};

// Runs the detectors in the chain's order. Leaves `frameCutoffs` sorted in descending order.
TDetectorChainResult RunDetectorChain(TDetectorChainInput &in, int claimedBitrate);

class TAnalysisFrames;

// The band levels and limits that an analysis collected.
TBandLevels BandLevelsOf(const TAnalysisFrames &frames);

// The chain over slot 0 of an analysis; the FHG recount goes over its kept gated frames.
TDetectorChainResult RunDetectorChain(TAnalysisFrames &frames, int claimedBitrate, bool allowFHG,
                                      const TUserCutoff &userCutoff,
                                      const std::function<void(const QString &)> &debug = {});
