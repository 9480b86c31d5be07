#pragma once
// The shared transform and Hann window of each FFT size, made once and then used by every
// stream at once: neither changes after it is made.

#include "platform/bass/RealFft.h"

#include <vector>

namespace qvbass {

class FftPlan {
public:
    // The shared plan of the given size (a power of two, RealFft's limits).
    static const FftPlan &forSize(int size);

    int size() const { return transform_.size(); }
    // Hann window of the size (periodic form, so a sine centred on a bin gives half its amplitude).
    const std::vector<float> &window() const { return window_; }
    // The unscaled spectrum of `in` (size floats).
    void execute(const float *in, TFftSpectrum &out) const { transform_.transform(in, out); }

    FftPlan(const FftPlan &) = delete;
    FftPlan &operator=(const FftPlan &) = delete;

private:
    explicit FftPlan(int size);
    RealFft transform_;
    std::vector<float> window_;
};

} // namespace qvbass
