// The wide kernels in AVX2 registers: eight doubles as two four-lane halves,
// masks as all-ones lanes. Compiled with -ffp-contract=off: no fused
// multiply-adds, the same bits as SSE2.
#include "VantorWideKernels.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace
{
struct Avx2
{
    struct V
    {
        __m256d a, b;
    };
    using M = V;

    static V set1 (double x) noexcept { return {_mm256_set1_pd (x), _mm256_set1_pd (x)}; }
    static V load (const double* p) noexcept { return {_mm256_load_pd (p), _mm256_load_pd (p + 4)}; }
    static void store (double* p, V v) noexcept
    {
        _mm256_store_pd (p, v.a);
        _mm256_store_pd (p + 4, v.b);
    }
    static V frame (const VantorWideKernels::Frame& f) noexcept
    {
        const auto x = _mm256_broadcast_pd ((const __m128d*)f.data());
        return {x, x};
    }

    static V add (V x, V y) noexcept { return {_mm256_add_pd (x.a, y.a), _mm256_add_pd (x.b, y.b)}; }
    static V sub (V x, V y) noexcept { return {_mm256_sub_pd (x.a, y.a), _mm256_sub_pd (x.b, y.b)}; }
    static V mul (V x, V y) noexcept { return {_mm256_mul_pd (x.a, y.a), _mm256_mul_pd (x.b, y.b)}; }
    static V div (V x, V y) noexcept { return {_mm256_div_pd (x.a, y.a), _mm256_div_pd (x.b, y.b)}; }
    static V min (V x, V y) noexcept { return {_mm256_min_pd (x.a, y.a), _mm256_min_pd (x.b, y.b)}; }
    static V max (V x, V y) noexcept { return {_mm256_max_pd (x.a, y.a), _mm256_max_pd (x.b, y.b)}; }
    static V negate (V x) noexcept
    {
        const auto sign = _mm256_set1_pd (-0.0);
        return {_mm256_xor_pd (x.a, sign), _mm256_xor_pd (x.b, sign)};
    }

    template <int predicate> static M compare (V x, V y) noexcept
    {
        return {_mm256_cmp_pd (x.a, y.a, predicate), _mm256_cmp_pd (x.b, y.b, predicate)};
    }
    static M gt (V x, V y) noexcept { return compare<_CMP_GT_OQ> (x, y); }
    static M ge (V x, V y) noexcept { return compare<_CMP_GE_OQ> (x, y); }
    static M lt (V x, V y) noexcept { return compare<_CMP_LT_OQ> (x, y); }
    static M le (V x, V y) noexcept { return compare<_CMP_LE_OQ> (x, y); }
    static M eq (V x, V y) noexcept { return compare<_CMP_EQ_OQ> (x, y); }
    static M both (M x, M y) noexcept { return {_mm256_and_pd (x.a, y.a), _mm256_and_pd (x.b, y.b)}; }
    static M either (M x, M y) noexcept { return {_mm256_or_pd (x.a, y.a), _mm256_or_pd (x.b, y.b)}; }
    static M butNot (M x, M y) noexcept { return {_mm256_andnot_pd (y.a, x.a), _mm256_andnot_pd (y.b, x.b)}; }
    static M mask (V bits) noexcept { return bits; }
    static bool any (M m) noexcept { return (_mm256_movemask_pd (m.a) | _mm256_movemask_pd (m.b)) != 0; }
    static bool allOf (M m) noexcept { return (_mm256_movemask_pd (m.a) & _mm256_movemask_pd (m.b)) == 0xf; }
    static M all() noexcept
    {
        const auto ones = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
        return {ones, ones};
    }

    static V select (M m, V x, V y) noexcept { return {_mm256_blendv_pd (y.a, x.a, m.a), _mm256_blendv_pd (y.b, x.b, m.b)}; }
    static V keep (M m, V x) noexcept { return both (m, x); }
    static V keepUnless (M m, V x) noexcept { return butNot (x, m); }
    // x + y where m, elsewhere the lanes of otherwise.
    static V addWhere (M m, V otherwise, V x, V y) noexcept { return select (m, add (x, y), otherwise); }

    static V bitsOp (V x, std::uint64_t bits, bool orThem) noexcept
    {
        const auto c = _mm256_castsi256_pd (_mm256_set1_epi64x ((long long)bits));
        return orThem ? V{_mm256_or_pd (x.a, c), _mm256_or_pd (x.b, c)} : V{_mm256_and_pd (x.a, c), _mm256_and_pd (x.b, c)};
    }
    static V andBits (V x, std::uint64_t bits) noexcept { return bitsOp (x, bits, false); }
    static V orBits (V x, std::uint64_t bits) noexcept { return bitsOp (x, bits, true); }

    // a + b where m is set, a elsewhere.
    static V addWhere (M m, V a, V b) noexcept { return add (a, keep (m, b)); }

    // The significand of a positive normal double, in [1, 2).
    static V mantissa (V x) noexcept { return orBits (andBits (x, 0x000fffffffffffffULL), 0x3ff0000000000000ULL); }

    // The unbiased exponent of a positive double, exactly, as a double.
    static V exponent (V x) noexcept
    {
        const auto magic = _mm256_set1_epi64x (0x4330000000000000LL);
        const auto a = _mm256_or_si256 (_mm256_srli_epi64 (_mm256_castpd_si256 (x.a), 52), magic);
        const auto b = _mm256_or_si256 (_mm256_srli_epi64 (_mm256_castpd_si256 (x.b), 52), magic);
        return sub (V{_mm256_castsi256_pd (a), _mm256_castsi256_pd (b)}, set1 (4503599627371519.0));
    }

    static V abs (V x) noexcept
    {
        const auto sign = _mm256_set1_pd (-0.0);
        return {_mm256_andnot_pd (sign, x.a), _mm256_andnot_pd (sign, x.b)};
    }

    // The even or odd lanes of sixteen (low's eight, then high's) as eight.
    static V evens (V low, V high) noexcept
    {
        return {_mm256_permute4x64_pd (_mm256_unpacklo_pd (low.a, low.b), 0xd8), _mm256_permute4x64_pd (_mm256_unpacklo_pd (high.a, high.b), 0xd8)};
    }
    static V odds (V low, V high) noexcept
    {
        return {_mm256_permute4x64_pd (_mm256_unpackhi_pd (low.a, low.b), 0xd8), _mm256_permute4x64_pd (_mm256_unpackhi_pd (high.a, high.b), 0xd8)};
    }
    // Back: lanes 0 .. 7 and 8 .. 15 of the sixteen, evens' lane i at 2i and odds' at 2i + 1.
    static V interleave (__m256d evens, __m256d odds) noexcept
    {
        const auto e = _mm256_permute4x64_pd (evens, 0xd8), o = _mm256_permute4x64_pd (odds, 0xd8);
        return {_mm256_unpacklo_pd (e, o), _mm256_unpackhi_pd (e, o)};
    }
    static V interleaveLow (V evens, V odds) noexcept { return interleave (evens.a, odds.a); }
    static V interleaveHigh (V evens, V odds) noexcept { return interleave (evens.b, odds.b); }

    // Lanes 0 to 5 (one per band) of four registers as three full ones,
    // sample after sample; and back, lanes 6 and 7 to 0. Bands come in
    // pairs, so halves of registers move whole.
    static void packSix (const V (&e)[4], V (&r)[3]) noexcept
    {
        r[0] = {e[0].a, _mm256_permute2f128_pd (e[0].b, e[1].a, 0x20)};
        r[1] = {_mm256_permute2f128_pd (e[1].a, e[1].b, 0x21), e[2].a};
        r[2] = {_mm256_permute2f128_pd (e[2].b, e[3].a, 0x20), _mm256_permute2f128_pd (e[3].a, e[3].b, 0x21)};
    }
    static void unpackSix (const V (&r)[3], V (&e)[4]) noexcept
    {
        e[0] = {r[0].a, _mm256_permute2f128_pd (r[0].b, r[0].b, 0x80)};
        e[1] = {_mm256_permute2f128_pd (r[0].b, r[1].a, 0x21), _mm256_permute2f128_pd (r[1].a, r[1].a, 0x81)};
        e[2] = {r[1].b, _mm256_permute2f128_pd (r[2].a, r[2].a, 0x80)};
        e[3] = {_mm256_permute2f128_pd (r[2].a, r[2].b, 0x21), _mm256_permute2f128_pd (r[2].b, r[2].b, 0x81)};
    }

    // A section's five coefficients in lanes 0 to 4, the rest 0.
    static V coefficients (const BiquadCoefficients& c) noexcept
    {
        return {_mm256_loadu_pd (&c.b0), _mm256_zextpd128_pd256 (_mm_load_sd (&c.a2))};
    }

    // Lanes of the pipeline's group g: the stage of each lane.
    static V stagesOf (int g) noexcept
    {
        const auto s = (double)(4 * g);
        return {_mm256_set_pd (s + 1, s + 1, s, s), _mm256_set_pd (s + 3, s + 3, s + 2, s + 2)};
    }

    // Every stage one up: the group's first stage takes the previous group's last.
    static V shiftIn (V group, V previous) noexcept
    {
        return {_mm256_permute2f128_pd (previous.b, group.a, 0x21), _mm256_permute2f128_pd (group.a, group.b, 0x21)};
    }

    // Four stages' mixes, each in both of its stage's lanes.
    static V mixRow (const double* mixes) noexcept
    {
        return {_mm256_permute_pd (_mm256_broadcast_pd ((const __m128d*)mixes), 0xc),
                _mm256_permute_pd (_mm256_broadcast_pd ((const __m128d*)(mixes + 2)), 0xc)};
    }

    static void storeStage (double* destination, V group, int stage) noexcept
    {
        switch (stage)
        {
        case 0:
            return _mm_storeu_pd (destination, _mm256_castpd256_pd128 (group.a));
        case 1:
            return _mm_storeu_pd (destination, _mm256_extractf128_pd (group.a, 1));
        case 2:
            return _mm_storeu_pd (destination, _mm256_castpd256_pd128 (group.b));
        default:
            return _mm_storeu_pd (destination, _mm256_extractf128_pd (group.b, 1));
        }
    }
};

#include "VantorWideKernelsBody.h"

void runBandsAvx2 (const VantorWideKernels::BandRun& run, int begin, int end) noexcept
{
    runBands<Avx2> (run, begin, end);
}

void runCascadeAvx2 (const VantorWideKernels::CascadeRun& run) noexcept
{
    runCascadeGroups<Avx2> (run);
}

// Non-finite floats to +0, the others kept: x - x is 0 only for a finite x.
__m128 finiteOrZero (__m128 x) noexcept
{
    return _mm_and_ps (x, _mm_cmpeq_ps (_mm_sub_ps (x, x), _mm_setzero_ps()));
}

// Four frames a step.
int guardAvx2 (const float* left, const float* right, int count, VantorWideKernels::Frame* dry) noexcept
{
    int n = 0;
    for (; n + 4 <= count; n += 4)
    {
        const auto l = finiteOrZero (_mm_loadu_ps (left + n));
        const auto r = right != nullptr ? finiteOrZero (_mm_loadu_ps (right + n)) : _mm_setzero_ps();
        _mm256_storeu_pd (dry[n].data(), _mm256_cvtps_pd (_mm_unpacklo_ps (l, r)));     // l0 r0 l1 r1
        _mm256_storeu_pd (dry[n + 2].data(), _mm256_cvtps_pd (_mm_unpackhi_ps (l, r))); // l2 r2 l3 r3
    }
    return n;
}

// Four frames a step, two to a register of doubles.
int outputAvx2 (const VantorWideKernels::Frame* chain, const VantorWideKernels::Frame* dry, const double* gain, const double* wet,
                double soloScale, float* left, float* right, int count) noexcept
{
    const auto scale = _mm256_set1_pd (soloScale);
    const auto twoFrames = [&] (int n)
    {
        auto m = _mm256_loadu_pd (chain[n].data());
        if (soloScale > 0.0)
            m = _mm256_div_pd (m, scale);
        const auto x = _mm256_loadu_pd (dry[n].data());
        const auto g = _mm256_permute4x64_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (gain + n)), 0x50); // g0 g0 g1 g1
        const auto w = _mm256_permute4x64_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (wet + n)), 0x50);
        return finiteOrZero (
            _mm256_cvtpd_ps (_mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (_mm256_mul_pd (m, g), x), w), x))); // l0 r0 l1 r1
    };

    int n = 0;
    for (; n + 4 <= count; n += 4)
    {
        const auto a = twoFrames (n), b = twoFrames (n + 2);
        _mm_storeu_ps (left + n, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        if (right != nullptr)
            _mm_storeu_ps (right + n, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }
    return n;
}
} // namespace

#pragma GCC pop_options

VantorWideKernels::Set VantorWideKernels::avx2() noexcept
{
    return {Width::avx2, &runBandsAvx2, &runCascadeAvx2, &guardAvx2, &outputAvx2};
}
