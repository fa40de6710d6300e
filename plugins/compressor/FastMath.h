#pragma once

#include <emmintrin.h>

namespace velktorvik
{
// Natural log and exp for the per-frame levels and gains, accurate to a few
// units in the last place over the ranges used here, on two lanes of SSE2
// at once. Written with intrinsics: GCC's vectoriser computed the log's whole
// series twice (once per side of the mantissa select). The scalar forms run
// the same lanes, so a frame gives the same bits on either path. Any thread.
namespace fastmath
{
namespace detail
{
inline __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

// p = p z + c, one Horner step.
inline __m128d step (__m128d p, __m128d z, double c) noexcept
{
    return _mm_add_pd (_mm_mul_pd (p, z), _mm_set1_pd (c));
}
} // namespace detail

// ln x for finite x > 0 in both lanes (no denormals, no infinities: callers clamp).
inline __m128d log (__m128d x) noexcept
{
    constexpr double ln2 = 0.693147180559945309417232121458176568;
    constexpr double sqrtHalf = 0.707106781186547524400844362104849039;

    // x = m 2^k with m in [sqrt(1/2), sqrt(2)), so |s| below stays small.
    const auto bits = _mm_castpd_si128 (x);
    const auto unit = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffLL)),
                                                      _mm_set1_epi64x (0x3ff0000000000000LL))); // in [1, 2)
    const auto high = _mm_cmpge_pd (unit, _mm_set1_pd (2.0 * sqrtHalf));
    const auto m = detail::select (high, _mm_mul_pd (_mm_set1_pd (0.5), unit), unit);

    // The exponent field as a double without an integer conversion (SSE2 has
    // none for 64-bit lanes): 2^52 + field, then minus 2^52 + bias.
    const auto exponentField = _mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_set1_epi64x (0x4330000000000000LL)));
    const auto exponent =
        _mm_add_pd (_mm_sub_pd (exponentField, _mm_set1_pd (4503599627370496.0 + 1023.0)), _mm_and_pd (high, _mm_set1_pd (1.0)));

    // ln m = 2 atanh s, s = (m - 1) / (m + 1), |s| < 0.1716: the odd series
    // to s^21 is below 1e-17 relative.
    const auto one = _mm_set1_pd (1.0);
    const auto s = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const auto z = _mm_mul_pd (s, s);
    auto p = _mm_set1_pd (1.0 / 21.0);
    p = detail::step (p, z, 1.0 / 19.0);
    p = detail::step (p, z, 1.0 / 17.0);
    p = detail::step (p, z, 1.0 / 15.0);
    p = detail::step (p, z, 1.0 / 13.0);
    p = detail::step (p, z, 1.0 / 11.0);
    p = detail::step (p, z, 1.0 / 9.0);
    p = detail::step (p, z, 1.0 / 7.0);
    p = detail::step (p, z, 1.0 / 5.0);
    p = detail::step (p, z, 1.0 / 3.0);
    p = detail::step (p, z, 1.0);

    return _mm_add_pd (_mm_mul_pd (exponent, _mm_set1_pd (ln2)), _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), s), p));
}

// e^x for -700 < x < 700 in both lanes.
inline __m128d exp (__m128d x) noexcept
{
    constexpr double log2e = 1.44269504088896340735992468100189214;
    // ln 2 split so k ln 2 is exact for the k used here.
    constexpr double ln2High = 6.93147180369123816490e-01;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer

    const auto shift = _mm_set1_pd (roundingShift);
    const auto shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (log2e)), shift);
    const auto k = _mm_sub_pd (shifted, shift);
    const auto r =
        _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (ln2High))), _mm_mul_pd (k, _mm_set1_pd (ln2Low))); // |r| <= ln 2 / 2

    // Taylor series to r^13 (remainder below 2e-16 relative).
    auto p = _mm_set1_pd (1.0 / 6227020800.0);
    p = detail::step (p, r, 1.0 / 479001600.0);
    p = detail::step (p, r, 1.0 / 39916800.0);
    p = detail::step (p, r, 1.0 / 3628800.0);
    p = detail::step (p, r, 1.0 / 362880.0);
    p = detail::step (p, r, 1.0 / 40320.0);
    p = detail::step (p, r, 1.0 / 5040.0);
    p = detail::step (p, r, 1.0 / 720.0);
    p = detail::step (p, r, 1.0 / 120.0);
    p = detail::step (p, r, 1.0 / 24.0);
    p = detail::step (p, r, 1.0 / 6.0);
    p = detail::step (p, r, 0.5);
    p = detail::step (p, r, 1.0);
    p = detail::step (p, r, 1.0);

    // 2^k from the integer left in the low bits of the shifted value.
    const auto kBits = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (shift));
    return _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (p), _mm_slli_epi64 (kBits, 52)));
}

inline double log (double x) noexcept
{
    return _mm_cvtsd_f64 (log (_mm_set1_pd (x)));
}

inline double exp (double x) noexcept
{
    return _mm_cvtsd_f64 (exp (_mm_set1_pd (x)));
}
} // namespace fastmath
} // namespace velktorvik
