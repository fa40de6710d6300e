#pragma once

#include <bit>
#include <cstdint>

namespace velktorvik
{
// Natural log and exp for the per-frame levels and gains, accurate to a few
// units in the last place over the ranges used here. Branch-free and inline
// so loops over a block vectorise; libm's calls cannot. Any thread.
namespace fastmath
{
// ln x for finite x > 0 (no denormals, no infinities: callers clamp).
inline double log (double x) noexcept
{
    constexpr double ln2 = 0.693147180559945309417232121458176568;
    constexpr double sqrtHalf = 0.707106781186547524400844362104849039;

    // x = m 2^k with m in [sqrt(1/2), sqrt(2)), so |s| below stays small.
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const auto unit = std::bit_cast<double> ((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL); // in [1, 2)
    const auto high = unit >= 2.0 * sqrtHalf;
    const auto m = high ? 0.5 * unit : unit;

    // The exponent field as a double without an integer conversion (SSE2 has
    // none for 64-bit lanes): 2^52 + field, then minus 2^52 + bias.
    const auto exponentField = std::bit_cast<double> ((bits >> 52) | 0x4330000000000000ULL);
    const auto exponent = exponentField - (4503599627370496.0 + 1023.0) + (high ? 1.0 : 0.0);

    // ln m = 2 atanh s, s = (m - 1) / (m + 1), |s| < 0.1716: the odd series
    // to s^21 is below 1e-17 relative.
    const auto s = (m - 1.0) / (m + 1.0);
    const auto z = s * s;
    // Written out: an inner loop here would stop the caller's loop vectorising.
    auto p = 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    p = p * z + 1.0;

    return exponent * ln2 + 2.0 * s * p;
}

// e^x for -700 < x < 700.
inline double exp (double x) noexcept
{
    constexpr double log2e = 1.44269504088896340735992468100189214;
    // ln 2 split so k ln 2 is exact for the k used here.
    constexpr double ln2High = 6.93147180369123816490e-01;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer

    const auto shifted = x * log2e + roundingShift;
    const auto k = shifted - roundingShift;
    const auto r = (x - k * ln2High) - k * ln2Low; // |r| <= ln 2 / 2

    // Taylor series to r^13 (remainder below 2e-16 relative).
    auto p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;

    // 2^k from the integer left in the low bits of the shifted value.
    const auto kBits = std::bit_cast<std::uint64_t> (shifted) - std::bit_cast<std::uint64_t> (roundingShift);
    return std::bit_cast<double> (std::bit_cast<std::uint64_t> (p) + (kBits << 52));
}
} // namespace fastmath
} // namespace velktorvik
