#pragma once

#include <emmintrin.h>

namespace velktorvik
{
// Natural log and exp for the per-frame levels and gains, on two lanes of
// SSE2 at once: a 32-entry table narrows each argument so a short series
// suffices (the table lookups cost less than the series they save). Written
// with intrinsics: GCC's vectoriser computed a select's both sides in full.
// The scalar forms run the same lanes, so a frame gives the same bits on
// either path. Any thread.
namespace fastmath
{
namespace detail
{
// p = p z + c, one Horner step.
inline __m128d step (__m128d p, __m128d z, double c) noexcept
{
    return _mm_add_pd (_mm_mul_pd (p, z), _mm_set1_pd (c));
}

// 2^(j/32) as a double and the rest of it, and the centres c = 1 + (j + 1/2)/32
// of the 32 mantissa intervals with ln c; from 60-digit decimal arithmetic.
alignas (16) inline constexpr double expTable[32][2]{
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};

alignas (16) inline constexpr double logTable[32][2]{
    {0x1.0400000000000p+0, 0x1.fc0a8b0fc03e4p-7}, {0x1.0c00000000000p+0, 0x1.77458f632dcfcp-5},
    {0x1.1400000000000p+0, 0x1.341d7961bd1d1p-4}, {0x1.1c00000000000p+0, 0x1.a926d3a4ad563p-4},
    {0x1.2400000000000p+0, 0x1.0d77e7cd08e59p-3}, {0x1.2c00000000000p+0, 0x1.44d2b6ccb7d1ep-3},
    {0x1.3400000000000p+0, 0x1.7ab890210d909p-3}, {0x1.3c00000000000p+0, 0x1.af3c94e80bff3p-3},
    {0x1.4400000000000p+0, 0x1.e27076e2af2e6p-3}, {0x1.4c00000000000p+0, 0x1.0a324e27390e3p-2},
    {0x1.5400000000000p+0, 0x1.22941fbcf7966p-2}, {0x1.5c00000000000p+0, 0x1.3a64c556945eap-2},
    {0x1.6400000000000p+0, 0x1.51aad872df82dp-2}, {0x1.6c00000000000p+0, 0x1.686c81e9b14afp-2},
    {0x1.7400000000000p+0, 0x1.7eaf83b82afc3p-2}, {0x1.7c00000000000p+0, 0x1.947941c2116fbp-2},
    {0x1.8400000000000p+0, 0x1.a9cec9a9a084ap-2}, {0x1.8c00000000000p+0, 0x1.beb4d9da71b7cp-2},
    {0x1.9400000000000p+0, 0x1.d32fe7e00ebd5p-2}, {0x1.9c00000000000p+0, 0x1.e744261d68788p-2},
    {0x1.a400000000000p+0, 0x1.faf588f78f31fp-2}, {0x1.ac00000000000p+0, 0x1.0723e5c1cdf40p-1},
    {0x1.b400000000000p+0, 0x1.109f39e2d4c97p-1}, {0x1.bc00000000000p+0, 0x1.19ee6b467c96fp-1},
    {0x1.c400000000000p+0, 0x1.23130d7bebf43p-1}, {0x1.cc00000000000p+0, 0x1.2c0e9ed448e8cp-1},
    {0x1.d400000000000p+0, 0x1.34e289d9ce1d3p-1}, {0x1.dc00000000000p+0, 0x1.3d9026a7156fbp-1},
    {0x1.e400000000000p+0, 0x1.4618bc21c5ec2p-1}, {0x1.ec00000000000p+0, 0x1.4e7d811b75bb1p-1},
    {0x1.f400000000000p+0, 0x1.56bf9d5b3f399p-1}, {0x1.fc00000000000p+0, 0x1.5ee02a9241675p-1},
};

// ln 2 split so k ln 2 is exact for the k used here.
inline constexpr double ln2High = 6.93147180369123816490e-01;
inline constexpr double ln2Low = 1.90821492927058770002e-10;

// A table row for each lane: the first entries in one register, the second in another.
inline void lookUp (const double (&table)[32][2], __m128i index, __m128d& first, __m128d& second) noexcept
{
    const auto low = _mm_load_pd (table[_mm_cvtsi128_si32 (index)]);
    const auto high = _mm_load_pd (table[_mm_cvtsi128_si32 (_mm_unpackhi_epi64 (index, index))]);
    first = _mm_unpacklo_pd (low, high);
    second = _mm_unpackhi_pd (low, high);
}
} // namespace detail

// ln x for finite x > 0 in both lanes (no denormals, no infinities: callers
// clamp), within about one unit in the last place.
inline __m128d log (__m128d x) noexcept
{
    // x = m 2^e with m in [1, 2); m's top five bits pick c near m, and
    // ln m = ln c + 2 atanh s with s = (m - c) / (m + c), |s| < 1/128: the odd
    // series to s^7 is below 1e-18 relative.
    const auto bits = _mm_castpd_si128 (x);
    const auto m = _mm_castsi128_pd (
        _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffLL)), _mm_set1_epi64x (0x3ff0000000000000LL)));

    // The exponent field as a double without an integer conversion (SSE2 has
    // none for 64-bit lanes): 2^52 + field, then minus 2^52 + bias.
    const auto exponentField = _mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_set1_epi64x (0x4330000000000000LL)));
    const auto e = _mm_sub_pd (exponentField, _mm_set1_pd (4503599627370496.0 + 1023.0));

    __m128d c, lnC;
    detail::lookUp (detail::logTable, _mm_and_si128 (_mm_srli_epi64 (bits, 47), _mm_set1_epi64x (31)), c, lnC);

    const auto s = _mm_div_pd (_mm_sub_pd (m, c), _mm_add_pd (m, c));
    const auto z = _mm_mul_pd (s, s);
    auto p = _mm_set1_pd (1.0 / 7.0);
    p = detail::step (p, z, 1.0 / 5.0);
    p = detail::step (p, z, 1.0 / 3.0);
    const auto twiceS = _mm_add_pd (s, s);
    const auto series = _mm_add_pd (twiceS, _mm_mul_pd (_mm_mul_pd (twiceS, z), p));

    // e ln 2 in two parts: the large one is exact, so ln c adds to it cleanly.
    return _mm_add_pd (_mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (detail::ln2High)), lnC),
                       _mm_add_pd (series, _mm_mul_pd (e, _mm_set1_pd (detail::ln2Low))));
}

// e^x for -700 < x < 700 in both lanes, within about one unit in the last place.
inline __m128d exp (__m128d x) noexcept
{
    constexpr double log2e = 1.44269504088896340735992468100189214;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer

    // x = (32 q + j) ln 2 / 32 + r, |r| <= ln 2 / 64; e^x = 2^q 2^(j/32) e^r.
    const auto shift = _mm_set1_pd (roundingShift);
    const auto shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (32.0 * log2e)), shift);
    const auto k = _mm_sub_pd (shifted, shift);
    const auto r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (detail::ln2High / 32.0))),
                               _mm_mul_pd (k, _mm_set1_pd (detail::ln2Low / 32.0)));

    // The integer k is left in the low bits of the shifted value.
    const auto kBits = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (shift));
    const auto j = _mm_and_si128 (kBits, _mm_set1_epi64x (31));
    __m128d power, powerRest;
    detail::lookUp (detail::expTable, j, power, powerRest);

    // e^r - 1 by its Taylor series to r^6 (remainder below 4e-18 relative).
    auto p = _mm_set1_pd (1.0 / 720.0);
    p = detail::step (p, r, 1.0 / 120.0);
    p = detail::step (p, r, 1.0 / 24.0);
    p = detail::step (p, r, 1.0 / 6.0);
    p = detail::step (p, r, 0.5);
    p = detail::step (p, r, 1.0);
    const auto y = _mm_add_pd (power, _mm_add_pd (_mm_mul_pd (power, _mm_mul_pd (p, r)), powerRest));

    // 2^q straight into the exponent field: (k - j) is 32 q.
    return _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (y), _mm_slli_epi64 (_mm_sub_epi64 (kBits, j), 47)));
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
