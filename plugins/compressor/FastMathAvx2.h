#pragma once

#include "FastMath.h"

#include <initializer_list>

#include <immintrin.h>

// For functions built for AVX2 only (a target attribute), called where the
// processor has it. No fused multiply-adds: their sources build with
// -ffp-contract=off, so each lane gives fastmath's SSE2 bits.
#define VELK_AVX2 __attribute__ ((target ("avx2")))

namespace velktorvik
{
namespace fastmath
{
namespace avx2
{
// A table row for each of four lanes, the first entries in one register and
// the second in another: the rows loaded whole and paired up, cheaper here
// than two gathers.
VELK_AVX2 inline void lookUp (const double (&table)[32][2], __m256i index, __m256d& first, __m256d& second) noexcept
{
    const auto low = _mm256_castsi256_si128 (index), high = _mm256_extracti128_si256 (index, 1);
    const auto evenRows = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (table[_mm_cvtsi128_si64 (low)])),
                                                _mm_load_pd (table[_mm_cvtsi128_si64 (high)]), 1);
    const auto oddRows = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (table[_mm_extract_epi64 (low, 1)])),
                                               _mm_load_pd (table[_mm_extract_epi64 (high, 1)]), 1);
    first = _mm256_unpacklo_pd (evenRows, oddRows);
    second = _mm256_unpackhi_pd (evenRows, oddRows);
}

// fastmath::log on four lanes, with the same operations.
VELK_AVX2 inline __m256d log (__m256d x) noexcept
{
    const auto bits = _mm256_castpd_si256 (x);
    const auto m = _mm256_castsi256_pd (
        _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffLL)), _mm256_set1_epi64x (0x3ff0000000000000LL)));
    const auto exponentField =
        _mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (bits, 52), _mm256_set1_epi64x (0x4330000000000000LL)));
    const auto e = _mm256_sub_pd (exponentField, _mm256_set1_pd (4503599627370496.0 + 1023.0));

    __m256d c, lnC;
    lookUp (detail::logTable, _mm256_and_si256 (_mm256_srli_epi64 (bits, 47), _mm256_set1_epi64x (31)), c, lnC);

    const auto s = _mm256_div_pd (_mm256_sub_pd (m, c), _mm256_add_pd (m, c));
    const auto z = _mm256_mul_pd (s, s);
    auto p = _mm256_set1_pd (1.0 / 7.0);
    p = _mm256_add_pd (_mm256_mul_pd (p, z), _mm256_set1_pd (1.0 / 5.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, z), _mm256_set1_pd (1.0 / 3.0));
    const auto twiceS = _mm256_add_pd (s, s);
    const auto series = _mm256_add_pd (twiceS, _mm256_mul_pd (_mm256_mul_pd (twiceS, z), p));

    return _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (e, _mm256_set1_pd (detail::ln2High)), lnC),
                          _mm256_add_pd (series, _mm256_mul_pd (e, _mm256_set1_pd (detail::ln2Low))));
}

// fastmath::exp on four lanes, with the same operations.
VELK_AVX2 inline __m256d exp (__m256d x) noexcept
{
    constexpr double log2e = 1.44269504088896340735992468100189214;
    constexpr double roundingShift = 6755399441055744.0;

    const auto shift = _mm256_set1_pd (roundingShift);
    const auto shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (32.0 * log2e)), shift);
    const auto k = _mm256_sub_pd (shifted, shift);
    const auto r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (k, _mm256_set1_pd (detail::ln2High / 32.0))),
                                  _mm256_mul_pd (k, _mm256_set1_pd (detail::ln2Low / 32.0)));

    const auto kBits = _mm256_sub_epi64 (_mm256_castpd_si256 (shifted), _mm256_castpd_si256 (shift));
    const auto j = _mm256_and_si256 (kBits, _mm256_set1_epi64x (31));
    __m256d power, powerRest;
    lookUp (detail::expTable, j, power, powerRest);

    auto p = _mm256_set1_pd (1.0 / 720.0);

    for (const double c : {1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0})
        p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (c));

    const auto y = _mm256_add_pd (power, _mm256_add_pd (_mm256_mul_pd (power, _mm256_mul_pd (p, r)), powerRest));

    return _mm256_castsi256_pd (_mm256_add_epi64 (_mm256_castpd_si256 (y), _mm256_slli_epi64 (_mm256_sub_epi64 (kBits, j), 47)));
}
} // namespace avx2
} // namespace fastmath
} // namespace velktorvik
