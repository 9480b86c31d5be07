#pragma once
// The 10-byte IEEE 754 extended-precision value (AIFF sample rates): 64-bit mantissa with an
// explicit integer bit, 15-bit biased exponent and sign, little-endian in memory.
// All conversions are done in integer arithmetic, so the floating-point environment of the
// process is never touched.

#include <array>
#include <cstdint>

using TExtendedX87 = std::array<uint8_t, 10>;

// Exact: every double is representable.
TExtendedX87 DoubleToExtended80(double value);
// Rounded to nearest, ties to even (also where the result is subnormal).
double Extended80ToDouble(const TExtendedX87 &value);
// Rounded to nearest with ties to even / truncated toward zero; values outside the 64-bit
// range saturate, NaN gives 0.
int64_t RoundExtended80(const TExtendedX87 &value);
int64_t TruncExtended80(const TExtendedX87 &value);
