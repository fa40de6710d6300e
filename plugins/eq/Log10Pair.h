#pragma once

#include <cstdint>

#include <emmintrin.h>

// Base-10 logarithm of two positive, normal doubles at once, within about one
// unit in the last place of the library's log10 (the classic argument
// reduction to [sqrt(2)/2, sqrt(2)) and the minimax series of the BSD
// libraries). The gain computers of two bands take their logarithm here every
// sample; a difference in the last bit moves a gain change by about 1e-15 dB.
// Plain SSE2 without fused multiply-adds, so every x86-64 machine gives the
// same bits. Any thread.
inline __m128d log10Pair (__m128d x) noexcept
{
    const auto i = _mm_castpd_si128 (x);
    const auto mantissaBits = _mm_set1_epi64x (0x000fffffffffffffLL);

    // x = 2^k m with m in [1, 2); then m in [sqrt(2)/2, sqrt(2)) by moving one
    // power of two across when m is above sqrt(2).
    auto m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (i, mantissaBits), _mm_castpd_si128 (_mm_set1_pd (1.0))));
    const auto exponents = _mm_srli_epi64 (i, 52);
    alignas (16) std::int64_t e[2];
    _mm_store_si128 ((__m128i*)e, exponents);
    auto k = _mm_set_pd ((double)(e[1] - 1023), (double)(e[0] - 1023));

    const auto high = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
    m = _mm_sub_pd (m, _mm_and_pd (high, _mm_mul_pd (m, _mm_set1_pd (0.5))));
    k = _mm_add_pd (k, _mm_and_pd (high, _mm_set1_pd (1.0)));

    const auto f = _mm_sub_pd (m, _mm_set1_pd (1.0));
    const auto hfsq = _mm_mul_pd (_mm_set1_pd (0.5), _mm_mul_pd (f, f));
    const auto s = _mm_div_pd (f, _mm_add_pd (_mm_set1_pd (2.0), f));
    const auto z = _mm_mul_pd (s, s);
    const auto w = _mm_mul_pd (z, z);
    const auto c = [] (double v) { return _mm_set1_pd (v); };

    const auto t1 = _mm_mul_pd (
        w, _mm_add_pd (c (3.999999999940941908e-01),
                       _mm_mul_pd (w, _mm_add_pd (c (2.222219843214978396e-01), _mm_mul_pd (w, c (1.531383769920937332e-01))))));
    const auto t2 =
        _mm_mul_pd (z, _mm_add_pd (c (6.666666666666735130e-01),
                                   _mm_mul_pd (w, _mm_add_pd (c (2.857142874366239149e-01),
                                                              _mm_mul_pd (w, _mm_add_pd (c (1.818357216161805012e-01),
                                                                                         _mm_mul_pd (w, c (1.479819860511658591e-01))))))));
    const auto r = _mm_add_pd (t2, t1);

    // log(m) = hi + lo with hi's low 32 bits cleared, so hi times the high part
    // of 1/ln(10) is exact.
    auto hi = _mm_sub_pd (f, hfsq);
    hi = _mm_castsi128_pd (_mm_and_si128 (_mm_castpd_si128 (hi), _mm_set1_epi64x ((long long)0xffffffff00000000ULL)));
    const auto lo = _mm_add_pd (_mm_sub_pd (_mm_sub_pd (f, hi), hfsq), _mm_mul_pd (s, _mm_add_pd (hfsq, r)));

    const auto ivln10hi = c (4.34294481878168880939e-01);
    const auto ivln10lo = c (2.50829467116452752298e-11);
    const auto log10_2hi = c (3.01029995663611771306e-01);
    const auto log10_2lo = c (3.69423907715893078616e-13);

    auto valueHi = _mm_mul_pd (hi, ivln10hi);
    const auto y2 = _mm_mul_pd (k, log10_2hi);
    auto valueLo =
        _mm_add_pd (_mm_add_pd (_mm_mul_pd (k, log10_2lo), _mm_mul_pd (_mm_add_pd (lo, hi), ivln10lo)), _mm_mul_pd (lo, ivln10hi));
    const auto sum = _mm_add_pd (y2, valueHi);
    valueLo = _mm_add_pd (valueLo, _mm_add_pd (_mm_sub_pd (y2, sum), valueHi));
    valueHi = sum;
    return _mm_add_pd (valueLo, valueHi);
}
