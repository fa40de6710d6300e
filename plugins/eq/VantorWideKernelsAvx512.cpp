// The wide kernels in AVX-512 registers (eight doubles, masks in k registers).
// Compiled with -ffp-contract=off: no fused multiply-adds, the same bits as SSE2.
#include "VantorWideKernels.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl")
// GCC 12's AVX-512 intrinsics seed their results from a self-initialised
// "undefined" register and warn about it wherever they inline.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace
{
struct Avx512
{
    using V = __m512d;
    using M = __mmask8;

    static V set1 (double x) noexcept { return _mm512_set1_pd (x); }
    static V load (const double* p) noexcept { return _mm512_load_pd (p); }
    static void store (double* p, V v) noexcept { _mm512_store_pd (p, v); }
    static V frame (const VantorWideKernels::Frame& f) noexcept { return _mm512_maskz_broadcast_f64x2 (0xff, _mm_loadu_pd (f.data())); }

    static V add (V a, V b) noexcept { return _mm512_add_pd (a, b); }
    static V sub (V a, V b) noexcept { return _mm512_sub_pd (a, b); }
    static V mul (V a, V b) noexcept { return _mm512_mul_pd (a, b); }
    static V div (V a, V b) noexcept { return _mm512_div_pd (a, b); }
    static V min (V a, V b) noexcept { return _mm512_min_pd (a, b); }
    static V max (V a, V b) noexcept { return _mm512_max_pd (a, b); }
    static V negate (V a) noexcept { return _mm512_xor_pd (a, set1 (-0.0)); }

    static M gt (V a, V b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_GT_OQ); }
    static M ge (V a, V b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_GE_OQ); }
    static M lt (V a, V b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_LT_OQ); }
    static M le (V a, V b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_LE_OQ); }
    static M eq (V a, V b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_EQ_OQ); }
    static M both (M a, M b) noexcept { return (M)(a & b); }
    static M either (M a, M b) noexcept { return (M)(a | b); }
    static M butNot (M a, M b) noexcept { return (M)(a & ~b); }
    static M mask (V bits) noexcept { return _mm512_test_epi64_mask (_mm512_castpd_si512 (bits), _mm512_castpd_si512 (bits)); }
    static bool any (M m) noexcept { return m != 0; }
    static bool allOf (M m) noexcept { return m == 0xff; }
    static M all() noexcept { return 0xff; }

    static V select (M m, V a, V b) noexcept { return _mm512_mask_blend_pd (m, b, a); }
    static V keep (M m, V a) noexcept { return _mm512_maskz_mov_pd (m, a); }
    static V keepUnless (M m, V a) noexcept { return _mm512_maskz_mov_pd ((M)~m, a); }
    // a + b where m, elsewhere the lanes of otherwise.
    static V addWhere (M m, V otherwise, V a, V b) noexcept { return _mm512_mask_add_pd (otherwise, m, a, b); }

    static V andBits (V a, std::uint64_t bits) noexcept
    {
        return _mm512_castsi512_pd (_mm512_and_si512 (_mm512_castpd_si512 (a), _mm512_set1_epi64 ((long long)bits)));
    }
    static V orBits (V a, std::uint64_t bits) noexcept
    {
        return _mm512_castsi512_pd (_mm512_or_si512 (_mm512_castpd_si512 (a), _mm512_set1_epi64 ((long long)bits)));
    }

    // a + b where m is set, a elsewhere.
    static V addWhere (M m, V a, V b) noexcept { return _mm512_mask_add_pd (a, m, a, b); }

    // The significand of a positive normal double, in [1, 2), and its
    // unbiased exponent as a double: both exact, one instruction each.
    static V mantissa (V x) noexcept { return _mm512_getmant_pd (x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src); }
    static V exponent (V x) noexcept { return _mm512_getexp_pd (x); }

    static V abs (V a) noexcept { return _mm512_abs_pd (a); }

    // The even or odd lanes of sixteen (low's eight, then high's) as eight.
    static V evens (V low, V high) noexcept { return _mm512_permutex2var_pd (low, _mm512_set_epi64 (14, 12, 10, 8, 6, 4, 2, 0), high); }
    static V odds (V low, V high) noexcept { return _mm512_permutex2var_pd (low, _mm512_set_epi64 (15, 13, 11, 9, 7, 5, 3, 1), high); }
    // Back: lanes 0 .. 7 and 8 .. 15 of the sixteen, evens' lane i at 2i and odds' at 2i + 1.
    static V interleaveLow (V evens, V odds) noexcept
    {
        return _mm512_permutex2var_pd (evens, _mm512_set_epi64 (11, 3, 10, 2, 9, 1, 8, 0), odds);
    }
    static V interleaveHigh (V evens, V odds) noexcept
    {
        return _mm512_permutex2var_pd (evens, _mm512_set_epi64 (15, 7, 14, 6, 13, 5, 12, 4), odds);
    }

    // Lanes 0 to 5 (one per band) of four registers as three full ones,
    // sample after sample; and back, lanes 6 and 7 to 0.
    static void packSix (const V (&e)[4], V (&r)[3]) noexcept
    {
        r[0] = _mm512_permutex2var_pd (e[0], _mm512_set_epi64 (9, 8, 5, 4, 3, 2, 1, 0), e[1]);
        r[1] = _mm512_permutex2var_pd (e[1], _mm512_set_epi64 (11, 10, 9, 8, 5, 4, 3, 2), e[2]);
        r[2] = _mm512_permutex2var_pd (e[2], _mm512_set_epi64 (13, 12, 11, 10, 9, 8, 5, 4), e[3]);
    }
    static void unpackSix (const V (&r)[3], V (&e)[4]) noexcept
    {
        e[0] = _mm512_maskz_mov_pd (0x3f, r[0]);
        e[1] = _mm512_maskz_permutex2var_pd (0x3f, r[0], _mm512_set_epi64 (0, 0, 11, 10, 9, 8, 7, 6), r[1]);
        e[2] = _mm512_maskz_permutex2var_pd (0x3f, r[1], _mm512_set_epi64 (0, 0, 9, 8, 7, 6, 5, 4), r[2]);
        e[3] = _mm512_maskz_permutexvar_pd (0x3f, _mm512_set_epi64 (0, 0, 7, 6, 5, 4, 3, 2), r[2]);
    }

    // A section's five coefficients in lanes 0 to 4, the rest 0.
    static V coefficients (const BiquadCoefficients& c) noexcept { return _mm512_maskz_loadu_pd (0x1f, &c.b0); }

    // Lanes of the pipeline's group g: the stage of each lane.
    static V stagesOf (int g) noexcept
    {
        const auto s = (double)(4 * g);
        return _mm512_set_pd (s + 3, s + 3, s + 2, s + 2, s + 1, s + 1, s, s);
    }

    // Every stage one up: the group's first stage takes the previous group's last.
    static V shiftIn (V group, V previous) noexcept
    {
        return _mm512_castsi512_pd (_mm512_alignr_epi64 (_mm512_castpd_si512 (group), _mm512_castpd_si512 (previous), 6));
    }

    // Four stages' mixes, each in both of its stage's lanes.
    static V mixRow (const double* mixes) noexcept
    {
        return _mm512_permutexvar_pd (_mm512_set_epi64 (3, 3, 2, 2, 1, 1, 0, 0), _mm512_zextpd256_pd512 (_mm256_loadu_pd (mixes)));
    }

    static void storeStage (double* destination, V group, int stage) noexcept
    {
        switch (stage)
        {
        case 0:
            return _mm_storeu_pd (destination, _mm512_extractf64x2_pd (group, 0));
        case 1:
            return _mm_storeu_pd (destination, _mm512_extractf64x2_pd (group, 1));
        case 2:
            return _mm_storeu_pd (destination, _mm512_extractf64x2_pd (group, 2));
        default:
            return _mm_storeu_pd (destination, _mm512_extractf64x2_pd (group, 3));
        }
    }
};

#include "VantorWideKernelsBody.h"

void runBandsAvx512 (const VantorWideKernels::BandRun& run, int begin, int end) noexcept
{
    runBands<Avx512> (run, begin, end);
}

void runCascadeAvx512 (const VantorWideKernels::CascadeRun& run) noexcept
{
    runCascadeGroups<Avx512> (run);
}

// Non-finite floats to +0, the others kept: x - x is 0 only for a finite x.
__m256 finiteOrZero (__m256 x) noexcept
{
    return _mm256_and_ps (x, _mm256_cmp_ps (_mm256_sub_ps (x, x), _mm256_setzero_ps(), _CMP_EQ_OQ));
}

__m512 finiteOrZero (__m512 x) noexcept
{
    return _mm512_maskz_mov_ps (_mm512_cmp_ps_mask (_mm512_sub_ps (x, x), _mm512_setzero_ps(), _CMP_EQ_OQ), x);
}

// Eight frames a step.
int guardAvx512 (const float* left, const float* right, int count, VantorWideKernels::Frame* dry) noexcept
{
    const auto firstFour = _mm512_set_epi64 (11, 3, 10, 2, 9, 1, 8, 0); // l0 r0 l1 r1 l2 r2 l3 r3
    const auto lastFour = _mm512_set_epi64 (15, 7, 14, 6, 13, 5, 12, 4);
    int n = 0;
    for (; n + 8 <= count; n += 8)
    {
        const auto l = _mm512_cvtps_pd (finiteOrZero (_mm256_loadu_ps (left + n)));
        const auto r = right != nullptr ? _mm512_cvtps_pd (finiteOrZero (_mm256_loadu_ps (right + n))) : _mm512_setzero_pd();
        _mm512_storeu_pd (dry[n].data(), _mm512_permutex2var_pd (l, firstFour, r));
        _mm512_storeu_pd (dry[n + 4].data(), _mm512_permutex2var_pd (l, lastFour, r));
    }
    return n;
}

// Eight frames a step, four to a register of doubles and all eight to one of floats.
int outputAvx512 (const VantorWideKernels::Frame* chain, const VantorWideKernels::Frame* dry, const double* gain, const double* wet,
                  double soloScale, float* left, float* right, int count) noexcept
{
    const auto eachTwice = _mm512_set_epi64 (3, 3, 2, 2, 1, 1, 0, 0);
    const auto scale = _mm512_set1_pd (soloScale);
    const auto fourFrames = [&] (int n)
    {
        auto m = _mm512_loadu_pd (chain[n].data());
        if (soloScale > 0.0)
            m = _mm512_div_pd (m, scale);
        const auto x = _mm512_loadu_pd (dry[n].data());
        const auto g = _mm512_permutexvar_pd (eachTwice, _mm512_zextpd256_pd512 (_mm256_loadu_pd (gain + n)));
        const auto w = _mm512_permutexvar_pd (eachTwice, _mm512_zextpd256_pd512 (_mm256_loadu_pd (wet + n)));
        return _mm512_cvtpd_ps (_mm512_add_pd (_mm512_mul_pd (_mm512_sub_pd (_mm512_mul_pd (m, g), x), w), x)); // l0 r0 .. l3 r3
    };

    const auto lefts = _mm512_set_epi32 (15, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 0);
    const auto rights = _mm512_set_epi32 (14, 12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1);
    int n = 0;
    for (; n + 8 <= count; n += 8)
    {
        const auto y = finiteOrZero (_mm512_insertf32x8 (_mm512_castps256_ps512 (fourFrames (n)), fourFrames (n + 4), 1));
        _mm256_storeu_ps (left + n, _mm512_castps512_ps256 (_mm512_permutexvar_ps (lefts, y)));
        if (right != nullptr)
            _mm256_storeu_ps (right + n, _mm512_castps512_ps256 (_mm512_permutexvar_ps (rights, y)));
    }
    return n;
}
} // namespace

#pragma GCC diagnostic pop
#pragma GCC pop_options

VantorWideKernels::Set VantorWideKernels::avx512() noexcept
{
    return {Width::avx512, &runBandsAvx512, &runCascadeAvx512, &guardAvx512, &outputAvx512};
}
