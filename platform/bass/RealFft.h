#pragma once
// The spectrum of real samples (a power-of-two count) by a fast Fourier transform of our own,
// computed to the same bits on every x86-64 processor: its vector code is SSE2, which all of
// them run alike, it never fuses a multiplication and an addition, and its twiddle factors come
// from additions and multiplications alone, not from the system's sine and cosine, which pick
// their code by the processor. One transform of a size is shared by every thread (it is never
// changed after it is made); each thread brings its own TFftSpectrum.

#include <cstdint>
#include <utility>
#include <vector>

namespace qvbass {

// cos and sin of 2 * pi * k / n for a power of two n, to the same bits on every processor.
std::pair<double, double> TurnCosSin(std::int64_t k, std::int64_t n);

// What a transform gives, and the room it works in.
struct TFftSpectrum {
    // Real and imaginary parts of bins 0 .. size / 2 - 1 (the Nyquist bin is left out: no
    // caller shows it).
    std::vector<float> re, im;
    std::vector<float> work;
};

class RealFft {
public:
    static constexpr int MinSize = 64;
    static constexpr int MaxSize = 1 << 20;

    // size: a power of two from MinSize to MaxSize.
    explicit RealFft(int size);

    int size() const { return size_; }
    // The unscaled transform of `samples` (size floats) into `spectrum`, sized here.
    void transform(const float *samples, TFftSpectrum &spectrum) const;

private:
    // The complex transform of half the size, samples taken as pairs (even, odd), in radix-4
    // passes with one of radix 2 at the end when its size is not a power of 4. The result is
    // in natural order; returns its real parts, the imaginary ones follow half() + 4 later.
    float *complexTransform(const float *samples, float *work) const;
    // The real spectrum from the complex one (the split of even and odd samples undone).
    void splitSpectrum(float *z, TFftSpectrum &spectrum) const;
    int half() const { return size_ / 2; }

    int size_;
    // For the radix-4 pass of each length, length / 4 values of each of the factors
    // W^p, W^2p, W^3p (W = exp(-2 pi i / length)): real parts, then imaginary ones.
    std::vector<float> passTwiddles_;
    // cos and sin of 2 pi k / size, k = 0 .. half() - 1, for the split.
    std::vector<float> splitCos_, splitSin_;
};

} // namespace qvbass
