#pragma once
// Shared FFTW plans and Hann windows, one per transform size.
// FFTW's planner is not thread-safe, so plans are made once under a lock and then shared:
// executing a plan on other (equally aligned) arrays is thread-safe.

#include <fftw3.h>
#include <memory>
#include <vector>

namespace qvbass {

struct FftwFree {
    void operator()(void *p) const { fftwf_free(p); }
};
using FftRealBuffer = std::unique_ptr<float[], FftwFree>;
using FftComplexBuffer = std::unique_ptr<fftwf_complex[], FftwFree>;

FftRealBuffer allocFftReal(int count);
FftComplexBuffer allocFftComplex(int count);

class FftPlan {
public:
    // The shared real-to-complex plan of the given size (a power of two).
    static const FftPlan &forSize(int size);

    int size() const { return size_; }
    // Hann window of the size (periodic form, so a sine centred on a bin gives half its amplitude).
    const std::vector<float> &window() const { return window_; }
    // Transforms `in` (size floats) into `out` (size / 2 + 1 complex values). Both buffers must
    // come from allocFftReal / allocFftComplex.
    void execute(float *in, fftwf_complex *out) const;

    FftPlan(const FftPlan &) = delete;
    FftPlan &operator=(const FftPlan &) = delete;

private:
    explicit FftPlan(int size);
    int size_;
    fftwf_plan plan_ = nullptr;
    std::vector<float> window_;
};

} // namespace qvbass
