#include "platform/bass/FftPlans.h"

#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <numbers>

namespace qvbass {

namespace {
std::mutex &plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

FftRealBuffer allocFftReal(int count)
{
    auto *p = static_cast<float *>(fftwf_malloc(sizeof(float) * count));
    if (!p)
        throw std::bad_alloc();
    return FftRealBuffer(p);
}

FftComplexBuffer allocFftComplex(int count)
{
    auto *p = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * count));
    if (!p)
        throw std::bad_alloc();
    return FftComplexBuffer(p);
}

FftPlan::FftPlan(int size) : size_(size), window_(size)
{
    // Planning happens under plannerLock (held by forSize).
    FftRealBuffer in = allocFftReal(size);
    FftComplexBuffer out = allocFftComplex(size / 2 + 1);
    // Estimated, never measured, and without FFTW's vector codelets: it picks those by the
    // processor (SSE2 or AVX), and each rounds differently, so the spectra, and the results
    // decided from them, would differ from one machine to another.
    plan_ = fftwf_plan_dft_r2c_1d(size, in.get(), out.get(), FFTW_ESTIMATE | FFTW_NO_SIMD);
    if (!plan_)
        throw std::bad_alloc();
    for (int n = 0; n < size; ++n)
        window_[n] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / size));
}

const FftPlan &FftPlan::forSize(int size)
{
    // Plans live until process exit; they are never destroyed while a stream may use them.
    static std::map<int, std::unique_ptr<FftPlan>> *plans = new std::map<int, std::unique_ptr<FftPlan>>();
    std::lock_guard guard(plannerLock());
    auto &slot = (*plans)[size];
    if (!slot)
        slot.reset(new FftPlan(size));
    return *slot;
}

void FftPlan::execute(float *in, fftwf_complex *out) const
{
    fftwf_execute_dft_r2c(plan_, in, out);
}

} // namespace qvbass
