/*
 * Converts between double, 64-bit integers and the 10-byte extended format by taking bytes apart
 * and shifting mantissas. Conversions out of the format start with split; a finite value then
 * equals mantissa * 2^(exponent - 16383 - 63). The integer and double paths share one rounding
 * helper, so both break ties to even.
 */
#include "tags/formats1/uTExtendedX87.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr int kExponentBias = 16383;
constexpr int kMaxExponent = 0x7FFF;

struct TParts {
    bool negative;
    int exponent;      // biased
    uint64_t mantissa; // integer bit included
};

TParts split(const TExtendedX87 &v)
{
    TParts p{};
    for (int i = 7; i >= 0; --i)
        p.mantissa = (p.mantissa << 8) | v[size_t(i)];
    const int top = v[8] | (v[9] << 8);
    p.negative = (top & 0x8000) != 0;
    p.exponent = top & kMaxExponent;
    return p;
}

// Shifts right by count bits, rounding to nearest with ties to even.
uint64_t shiftRightRounded(uint64_t m, int count)
{
    if (count <= 0)
        return m;
    // Since m is below 2^64, dropping 65 or more bits leaves less than one half, which rounds to
    // 0.
    if (count > 64)
        return 0;
    // C++ leaves a 64-bit shift by 64 undefined, so that count is handled apart: nothing is kept
    // and every bit is dropped.
    const uint64_t kept = count == 64 ? 0 : m >> count;
    const uint64_t dropped = count == 64 ? m : m & ((uint64_t(1) << count) - 1);
    const uint64_t half = uint64_t(1) << (count - 1);
    // With count 1, m = 3 keeps 1 and drops exactly half, so it goes up to 2; m = 5 keeps the even
    // 2 and stays there.
    if (dropped > half || (dropped == half && (kept & 1)))
        return kept + 1;
    return kept;
}

// The value as an integer: rounded (ties to even) or truncated, saturated to 64 bits.
int64_t toInteger(const TExtendedX87 &value, bool round)
{
    const TParts p = split(value);
    if (p.exponent == kMaxExponent && (p.mantissa << 1) != 0)
        return 0; // NaN
    const int64_t limit = p.negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // value = mantissa * 2^shift
    const int shift = p.exponent - kExponentBias - 63;
    uint64_t magnitude;
    if (p.mantissa == 0) {
        magnitude = 0;
    } else if (shift >= 0) {
        // A shift equal to the number of leading zeros would already put the top bit at bit 63,
        // which is 2^63 and beyond the positive range.
        if (p.exponent == kMaxExponent || shift >= std::countl_zero(p.mantissa))
            return limit;
        magnitude = p.mantissa << shift;
    } else if (round) {
        magnitude = shiftRightRounded(p.mantissa, -shift);
    } else {
        magnitude = -shift >= 64 ? 0 : p.mantissa >> -shift;
    }
    // Rounding can carry up to 2^63, so the range is tested again here.
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
        return limit;
    return p.negative ? -int64_t(magnitude) : int64_t(magnitude);
}

} // namespace

TExtendedX87 DoubleToExtended80(double value)
{
    TExtendedX87 out{};
    const bool negative = std::signbit(value);
    uint64_t mantissa = 0;
    int exponent = 0;
    if (std::isnan(value)) {
        exponent = kMaxExponent;
        mantissa = 0xC000000000000000ULL;
    } else if (std::isinf(value)) {
        exponent = kMaxExponent;
        mantissa = uint64_t(1) << 63;
    } else if (value != 0) {
        int e = 0;
        const double fraction = std::frexp(std::fabs(value), &e); // [0.5, 1)
        mantissa = uint64_t(std::ldexp(fraction, 64));            // exact: 53 significant bits
        // frexp's fraction lies one power of two below the format's 1.x form, hence e - 1: 1.0
        // gives fraction 0.5 and e = 1, so mantissa 2^63 and exponent 16383.
        exponent = e - 1 + kExponentBias;
    }
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = uint8_t(mantissa >> (8 * i));
    const int top = exponent | (negative ? 0x8000 : 0);
    out[8] = uint8_t(top);
    out[9] = uint8_t(top >> 8);
    return out;
}

double Extended80ToDouble(const TExtendedX87 &value)
{
    const TParts p = split(value);
    const double sign = p.negative ? -1.0 : 1.0;
    if (p.exponent == kMaxExponent)
        return (p.mantissa << 1) == 0 ? sign * std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::quiet_NaN();
    if (p.mantissa == 0)
        return sign * 0.0;
    // value = mantissa * 2^shift; the leading bit lies at binary exponent lead + shift.
    const int shift = p.exponent - kExponentBias - 63;
    const int lead = 63 - std::countl_zero(p.mantissa);
    const int binaryExponent = lead + shift;
    // Significant bits a double keeps at that exponent (fewer when subnormal).
    constexpr int kDoubleBits = 53;
    constexpr int kMinNormalExponent = -1022;
    int bits = kDoubleBits;
    // At binary exponent -1074, the smallest subnormal, 53 - 52 = 1 bit remains.
    if (binaryExponent < kMinNormalExponent)
        bits -= kMinNormalExponent - binaryExponent;
    const int drop = lead + 1 - bits;
    if (drop > 0 && drop <= 64) {
        // Rounding once, at the final width, avoids a second rounding in ldexp when the result is
        // subnormal.
        const uint64_t rounded = shiftRightRounded(p.mantissa, drop);
        return sign * std::ldexp(double(rounded), shift + drop); // exact: fits the kept bits
    }
    if (drop > 64)
        return sign * 0.0;
    return sign * std::ldexp(double(p.mantissa), shift);
}

int64_t RoundExtended80(const TExtendedX87 &value)
{
    return toInteger(value, true);
}

int64_t TruncExtended80(const TExtendedX87 &value)
{
    return toInteger(value, false);
}
