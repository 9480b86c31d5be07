#include "platform/bass/RealFft.h"

#include <emmintrin.h>
#include <numbers>
#include <stdexcept>

namespace qvbass {

namespace {

// Taylor coefficients of sin and cos, enough for |x| <= pi / 4 to the last bit of a double.
constexpr double kSinTerms[] = {-1.0 / 6,
                                1.0 / 120,
                                -1.0 / 5040,
                                1.0 / 362880,
                                -1.0 / 39916800,
                                1.0 / 6227020800,
                                -1.0 / 1307674368000,
                                1.0 / 355687428096000,
                                -1.0 / 121645100408832000};
constexpr double kCosTerms[] = {-1.0 / 2,
                                1.0 / 24,
                                -1.0 / 720,
                                1.0 / 40320,
                                -1.0 / 3628800,
                                1.0 / 479001600,
                                -1.0 / 87178291200,
                                1.0 / 20922789888000,
                                -1.0 / 6402373705728000};

// Horner's rule in x^2 over the terms, highest first.
double series(const double (&terms)[9], double xx)
{
    double sum = 0.0;
    for (int i = 8; i >= 0; --i)
        sum = sum * xx + terms[i];
    return sum * xx + 1.0;
}

struct TComplex4 {
    __m128 re, im;
};

TComplex4 add(TComplex4 a, TComplex4 b)
{
    return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)};
}

TComplex4 sub(TComplex4 a, TComplex4 b)
{
    return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)};
}

TComplex4 mul(TComplex4 a, TComplex4 w)
{
    return {_mm_sub_ps(_mm_mul_ps(a.re, w.re), _mm_mul_ps(a.im, w.im)),
            _mm_add_ps(_mm_mul_ps(a.re, w.im), _mm_mul_ps(a.im, w.re))};
}

TComplex4 load(const float *re, const float *im)
{
    return {_mm_loadu_ps(re), _mm_loadu_ps(im)};
}

void store(float *re, float *im, TComplex4 v)
{
    _mm_storeu_ps(re, v.re);
    _mm_storeu_ps(im, v.im);
}

// Four complex values from eight interleaved floats (real, imaginary, real ...).
TComplex4 loadInterleaved(const float *pairs)
{
    const __m128 low = _mm_loadu_ps(pairs);
    const __m128 high = _mm_loadu_ps(pairs + 4);
    return {_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))};
}

// The four outputs of a radix-4 butterfly over a, b, c, d, before their twiddle factors.
struct TButterfly {
    TComplex4 y0, y1, y2, y3;
};

TButterfly butterfly(TComplex4 a, TComplex4 b, TComplex4 c, TComplex4 d)
{
    const TComplex4 apc = add(a, c), amc = sub(a, c), bpd = add(b, d), bmd = sub(b, d);
    // amc -/+ i * bmd
    const TComplex4 minusJ = {_mm_add_ps(amc.re, bmd.im), _mm_sub_ps(amc.im, bmd.re)};
    const TComplex4 plusJ = {_mm_sub_ps(amc.re, bmd.im), _mm_add_ps(amc.im, bmd.re)};
    return {add(apc, bpd), minusJ, sub(apc, bpd), plusJ};
}

// The three twiddle factors of one pass, by index p.
struct TPassTwiddles {
    const float *w1re, *w1im, *w2re, *w2im, *w3re, *w3im;

    TPassTwiddles(const float *table, int quarter)
        : w1re(table), w1im(table + quarter), w2re(table + 2 * quarter), w2im(table + 3 * quarter),
          w3re(table + 4 * quarter), w3im(table + 5 * quarter)
    {
    }
};

void transpose(TButterfly &out)
{
    _MM_TRANSPOSE4_PS(out.y0.re, out.y1.re, out.y2.re, out.y3.re);
    _MM_TRANSPOSE4_PS(out.y0.im, out.y1.im, out.y2.im, out.y3.im);
}

} // namespace

std::pair<double, double> TurnCosSin(std::int64_t k, std::int64_t n)
{
    // The turn k / n is exact in a double; its quadrant and octant are taken off exactly, so
    // that the series runs on at most an eighth of a turn.
    const double turn = double(((k % n) + n) % n) / double(n);
    const int quadrant = int(turn * 4.0);
    double rest = turn - quadrant * 0.25;
    const bool mirrored = rest > 0.125;
    if (mirrored)
        rest = 0.25 - rest;
    const double x = rest * (2.0 * std::numbers::pi);
    double c = series(kCosTerms, x * x);
    double s = series(kSinTerms, x * x) * x;
    if (mirrored)
        std::swap(c, s);
    // Adding 0 turns a -0 into +0.
    switch (quadrant) {
    case 1: return {0.0 - s, c};
    case 2: return {0.0 - c, 0.0 - s};
    case 3: return {s, 0.0 - c};
    default: return {c, s};
    }
}

RealFft::RealFft(int size) : size_(size)
{
    if (size < MinSize || size > MaxSize || (size & (size - 1)) != 0)
        throw std::invalid_argument("The transform's size must be a power of two from 64");
    for (int length = half(); length >= 4; length /= 4) {
        const int quarter = length / 4;
        const size_t at = passTwiddles_.size();
        passTwiddles_.resize(at + size_t(6 * quarter));
        float *table = passTwiddles_.data() + at;
        for (int p = 0; p < quarter; ++p)
            for (int power = 1; power <= 3; ++power) {
                const auto [c, s] = TurnCosSin(std::int64_t(power) * p, length);
                table[(2 * power - 2) * quarter + p] = float(c);
                table[(2 * power - 1) * quarter + p] = float(-s);
            }
    }
    splitCos_.resize(size_t(half()));
    splitSin_.resize(size_t(half()));
    for (int k = 0; k < half(); ++k) {
        const auto [c, s] = TurnCosSin(k, size);
        splitCos_[size_t(k)] = float(c);
        splitSin_[size_t(k)] = float(s);
    }
}

float *RealFft::complexTransform(const float *samples, float *work) const
{
    const int n = half();
    // Each of the two buffers holds n + 4 real parts, then as many imaginary ones: room for the
    // copy of the first value behind the last that the split reads.
    const int lane = n + 4;
    float *from = work;
    float *to = work + 2 * lane;
    const float *twiddles = passTwiddles_.data();

    // The first pass reads the samples as complex pairs and writes each butterfly's four
    // outputs next to each other: it works on four butterflies at once and transposes them.
    {
        const int quarter = n / 4;
        const TPassTwiddles w(twiddles, quarter);
        for (int p = 0; p < quarter; p += 4) {
            TButterfly out = butterfly(loadInterleaved(samples + 2 * p), loadInterleaved(samples + 2 * (p + quarter)),
                                       loadInterleaved(samples + 2 * (p + 2 * quarter)),
                                       loadInterleaved(samples + 2 * (p + 3 * quarter)));
            out.y1 = mul(out.y1, load(w.w1re + p, w.w1im + p));
            out.y2 = mul(out.y2, load(w.w2re + p, w.w2im + p));
            out.y3 = mul(out.y3, load(w.w3re + p, w.w3im + p));
            transpose(out);
            float *re = from + 4 * p, *im = from + lane + 4 * p;
            store(re, im, {out.y0.re, out.y0.im});
            store(re + 4, im + 4, {out.y1.re, out.y1.im});
            store(re + 8, im + 8, {out.y2.re, out.y2.im});
            store(re + 12, im + 12, {out.y3.re, out.y3.im});
        }
        twiddles += 6 * quarter;
    }
    // Later passes: the stride is a multiple of 4, so four neighbours share their factors.
    int stride = 4;
    int length = n / 4;
    for (; length >= 4; length /= 4, stride *= 4) {
        const int quarter = length / 4;
        const TPassTwiddles w(twiddles, quarter);
        for (int p = 0; p < quarter; ++p) {
            const TComplex4 w1{_mm_set1_ps(w.w1re[p]), _mm_set1_ps(w.w1im[p])};
            const TComplex4 w2{_mm_set1_ps(w.w2re[p]), _mm_set1_ps(w.w2im[p])};
            const TComplex4 w3{_mm_set1_ps(w.w3re[p]), _mm_set1_ps(w.w3im[p])};
            const float *a = from + stride * p;
            float *y = to + stride * 4 * p;
            const int step = stride * quarter;
            for (int q = 0; q < stride; q += 4) {
                TButterfly out = butterfly(load(a + q, a + lane + q), load(a + step + q, a + lane + step + q),
                                           load(a + 2 * step + q, a + lane + 2 * step + q),
                                           load(a + 3 * step + q, a + lane + 3 * step + q));
                store(y + q, y + lane + q, out.y0);
                store(y + stride + q, y + lane + stride + q, mul(out.y1, w1));
                store(y + 2 * stride + q, y + lane + 2 * stride + q, mul(out.y2, w2));
                store(y + 3 * stride + q, y + lane + 3 * stride + q, mul(out.y3, w3));
            }
        }
        twiddles += 6 * quarter;
        std::swap(from, to);
    }
    if (length == 2) {
        for (int q = 0; q < stride; q += 4) {
            const TComplex4 a = load(from + q, from + lane + q);
            const TComplex4 b = load(from + stride + q, from + lane + stride + q);
            store(to + q, to + lane + q, add(a, b));
            store(to + stride + q, to + lane + stride + q, sub(a, b));
        }
        std::swap(from, to);
    }
    return from;
}

void RealFft::splitSpectrum(float *z, TFftSpectrum &spectrum) const
{
    // With Z the complex transform of the pairs, E[k] = (Z[k] + conj Z[n-k]) / 2 is the
    // transform of the even samples, O[k] = (Z[k] - conj Z[n-k]) / 2i that of the odd ones, and
    // X[k] = E[k] + W^k O[k] with W = exp(-2 pi i / size). Z[n] is Z[0] again.
    const int n = half();
    const int lane = n + 4;
    z[n] = z[0];
    z[lane + n] = z[lane];
    const float *zim = z + lane;
    const __m128 halfOf = _mm_set1_ps(0.5f);
    for (int k = 0; k < n; k += 4) {
        const TComplex4 a = load(z + k, zim + k);
        // Z[n-k-3] .. Z[n-k], reversed to line up with Z[k] .. Z[k+3].
        const __m128 mirrorRe = _mm_shuffle_ps(_mm_loadu_ps(z + n - k - 3), _mm_loadu_ps(z + n - k - 3), 0x1B);
        const __m128 mirrorIm = _mm_shuffle_ps(_mm_loadu_ps(zim + n - k - 3), _mm_loadu_ps(zim + n - k - 3), 0x1B);
        const __m128 evenRe = _mm_mul_ps(_mm_add_ps(a.re, mirrorRe), halfOf);
        const __m128 evenIm = _mm_mul_ps(_mm_sub_ps(a.im, mirrorIm), halfOf);
        const __m128 oddRe = _mm_mul_ps(_mm_add_ps(a.im, mirrorIm), halfOf);
        const __m128 oddIm = _mm_mul_ps(_mm_sub_ps(mirrorRe, a.re), halfOf);
        const __m128 c = _mm_loadu_ps(splitCos_.data() + k);
        const __m128 s = _mm_loadu_ps(splitSin_.data() + k);
        // W^k O = (c - i s)(oddRe + i oddIm)
        const __m128 re = _mm_add_ps(evenRe, _mm_add_ps(_mm_mul_ps(c, oddRe), _mm_mul_ps(s, oddIm)));
        const __m128 im = _mm_add_ps(evenIm, _mm_sub_ps(_mm_mul_ps(c, oddIm), _mm_mul_ps(s, oddRe)));
        _mm_storeu_ps(spectrum.re.data() + k, re);
        _mm_storeu_ps(spectrum.im.data() + k, im);
    }
}

void RealFft::transform(const float *samples, TFftSpectrum &spectrum) const
{
    const size_t bins = size_t(half());
    spectrum.re.resize(bins);
    spectrum.im.resize(bins);
    spectrum.work.resize(4 * (bins + 4));
    splitSpectrum(complexTransform(samples, spectrum.work.data()), spectrum);
}

} // namespace qvbass
