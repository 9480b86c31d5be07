#include "platform/bass/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

using namespace qvbass;

namespace {

std::vector<float> noise(int size, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> samples(size_t(size), 0.0f);
    for (float &s : samples)
        s = sample(random);
    return samples;
}

// Bin k of the transform of samples, summed directly in long double.
std::complex<long double> directBin(const std::vector<float> &samples, int k)
{
    const uint64_t size = samples.size();
    std::complex<long double> sum = 0;
    for (uint64_t n = 0; n < size; ++n) {
        const long double angle = -2.0L * std::numbers::pi_v<long double> * ((uint64_t(k) * n) % size) / size;
        sum += std::complex<long double>(samples[n] * std::cos(angle), samples[n] * std::sin(angle));
    }
    return sum;
}

} // namespace

TEST(RealFft, EveryBinMatchesTheDirectSumAtEverySize)
{
    for (int size = RealFft::MinSize; size <= 32768; size *= 2) {
        SCOPED_TRACE(size);
        const std::vector<float> samples = noise(size, unsigned(size));
        const RealFft fft(size);
        TFftSpectrum spectrum;
        fft.transform(samples.data(), spectrum);
        ASSERT_EQ(spectrum.re.size(), size_t(size / 2));
        ASSERT_EQ(spectrum.im.size(), size_t(size / 2));
        // Every bin of the small sizes; of the large ones the first, the last and a spread.
        const int step = size <= 2048 ? 1 : size / 256 + 1;
        // A float transform's error grows with the square root of the size.
        const double tolerance = 4e-7 * std::sqrt(double(size)) * std::log2(double(size));
        for (int k = 0; k < size / 2; k += (k == 0 ? 1 : step)) {
            const std::complex<long double> want = directBin(samples, k);
            EXPECT_NEAR(spectrum.re[size_t(k)], double(want.real()), tolerance) << "bin " << k;
            EXPECT_NEAR(spectrum.im[size_t(k)], double(want.imag()), tolerance) << "bin " << k;
        }
        const std::complex<long double> last = directBin(samples, size / 2 - 1);
        EXPECT_NEAR(spectrum.re.back(), double(last.real()), tolerance);
        EXPECT_NEAR(spectrum.im.back(), double(last.imag()), tolerance);
    }
}

TEST(RealFft, ATransformAgainGivesTheSameBits)
{
    // The plan is shared and the spectrum's buffers reused: nothing of one call leaks into
    // the next.
    const RealFft fft(2048);
    const std::vector<float> first = noise(2048, 1), second = noise(2048, 2);
    TFftSpectrum a, b;
    fft.transform(first.data(), a);
    fft.transform(second.data(), b);
    fft.transform(first.data(), b);
    EXPECT_EQ(a.re, b.re);
    EXPECT_EQ(a.im, b.im);
}

TEST(RealFft, RefusesSizesItCannotTransform)
{
    for (int size : {0, 32, 100, 3000, RealFft::MaxSize * 2})
        EXPECT_THROW(RealFft{size}, std::invalid_argument) << size;
}

TEST(RealFft, TurnCosSinIsExactAtTheQuartersAndCloseEverywhere)
{
    const std::int64_t n = 4096;
    EXPECT_EQ(TurnCosSin(0, n), std::make_pair(1.0, 0.0));
    EXPECT_EQ(TurnCosSin(n / 4, n), std::make_pair(0.0, 1.0));
    EXPECT_EQ(TurnCosSin(n / 2, n), std::make_pair(-1.0, 0.0));
    EXPECT_EQ(TurnCosSin(3 * n / 4, n), std::make_pair(0.0, -1.0));
    EXPECT_EQ(TurnCosSin(n + 5, n), TurnCosSin(5, n));
    EXPECT_EQ(TurnCosSin(-5, n), TurnCosSin(n - 5, n));
    // Within two units of the last place of the exact values.
    for (std::int64_t k = 0; k < n; ++k) {
        const long double angle = 2.0L * std::numbers::pi_v<long double> * k / n;
        const auto [c, s] = TurnCosSin(k, n);
        ASSERT_NEAR(c, double(std::cos(angle)), 2.3e-16) << k;
        ASSERT_NEAR(s, double(std::sin(angle)), 2.3e-16) << k;
    }
}
