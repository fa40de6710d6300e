// Built with -ffp-contract=off: a fused multiply-add would change the last
// bits of the wide kernels against the baseline.

#include "MixTile.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Keeps the wide kernels and the width switch in forWidth under one condition, so a build for
// another processor is left with sumScalar alone.
#define VELK_MIX_X86 1
#endif

namespace mixTile
{
namespace
{
// The plain form of the sum, and also the tail of the SSE2 and AVX2 kernels: k arrives as the
// first sample they left over and the loop runs on to end.
void sumScalar (float* out, bool accumulate, const MixTap* taps, int count, int k, int end) noexcept
{
    for (; k < end; ++k)
    {
        // The held value is the first term and the taps follow in list order. Float addition
        // rounds at each step, so another order could change the last bits.
        auto sum = accumulate ? out[k] : 0.0f;

        for (int i = 0; i < count; ++i)
            sum += taps[i].source[k] * taps[i].gain;

        out[k] = sum;
    }
}

#if VELK_MIX_X86
// Works in three strides: 32 samples, then 4, then single ones in sumScalar. For 50 samples from
// 0, one turn of 32 reaches 32, four turns of 4 reach 48, and sumScalar does the last 2.
void sumSse2 (float* out, bool accumulate, const MixTap* taps, int count, int start, int end) noexcept
{
    auto k = start;

    // 32 samples in eight registers: enough independent sums to keep the
    // adders busy while each tap's gain is loaded once.
    for (; k + 32 <= end; k += 32)
    {
        __m128 sum[8];

        for (int r = 0; r < 8; ++r)
            sum[r] = accumulate ? _mm_loadu_ps (out + k + 4 * r) : _mm_setzero_ps();

        // Taps are the outer loop and registers the inner one, yet each lane still takes the taps
        // in list order, so its rounding matches sumScalar.
        for (int i = 0; i < count; ++i)
        {
            const auto gain = _mm_set1_ps (taps[i].gain);
            const auto* source = taps[i].source + k;

            for (int r = 0; r < 8; ++r)
                sum[r] = _mm_add_ps (sum[r], _mm_mul_ps (_mm_loadu_ps (source + 4 * r), gain));
        }

        for (int r = 0; r < 8; ++r)
            _mm_storeu_ps (out + k + 4 * r, sum[r]);
    }

    for (; k + 4 <= end; k += 4)
    {
        auto sum = accumulate ? _mm_loadu_ps (out + k) : _mm_setzero_ps();

        for (int i = 0; i < count; ++i)
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_loadu_ps (taps[i].source + k), _mm_set1_ps (taps[i].gain)));

        _mm_storeu_ps (out + k, sum);
    }

    sumScalar (out, accumulate, taps, count, k, end);
}

// The target attribute allows AVX2 instructions in this function only, so the rest of the file
// still runs on a baseline processor. A tile of 64 samples is one turn of the first loop; 50
// samples take six turns of 8 and leave 2 to sumScalar.
__attribute__ ((target ("avx2"))) void sumAvx2 (float* out, bool accumulate, const MixTap* taps, int count, int start, int end) noexcept
{
    auto k = start;

    for (; k + 64 <= end; k += 64)
    {
        __m256 sum[8];

        for (int r = 0; r < 8; ++r)
            sum[r] = accumulate ? _mm256_loadu_ps (out + k + 8 * r) : _mm256_setzero_ps();

        for (int i = 0; i < count; ++i)
        {
            const auto gain = _mm256_set1_ps (taps[i].gain);
            const auto* source = taps[i].source + k;

            // Multiply and add stay two instructions, each with its own rounding, as in the scalar
            // loop.
            for (int r = 0; r < 8; ++r)
                sum[r] = _mm256_add_ps (sum[r], _mm256_mul_ps (_mm256_loadu_ps (source + 8 * r), gain));
        }

        for (int r = 0; r < 8; ++r)
            _mm256_storeu_ps (out + k + 8 * r, sum[r]);
    }

    for (; k + 8 <= end; k += 8)
    {
        auto sum = accumulate ? _mm256_loadu_ps (out + k) : _mm256_setzero_ps();

        for (int i = 0; i < count; ++i)
            sum = _mm256_add_ps (sum, _mm256_mul_ps (_mm256_loadu_ps (taps[i].source + k), _mm256_set1_ps (taps[i].gain)));

        _mm256_storeu_ps (out + k, sum);
    }

    sumScalar (out, accumulate, taps, count, k, end);
}

// Four registers of 16 lanes cover 64 samples per turn. Unlike the narrower kernels it needs no
// scalar tail, because the masked loop finishes any remainder.
__attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void sumAvx512 (float* out, bool accumulate, const MixTap* taps, int count,
                                                                       int start, int end) noexcept
{
    auto k = start;

    for (; k + 64 <= end; k += 64)
    {
        __m512 sum[4];

        for (int r = 0; r < 4; ++r)
            sum[r] = accumulate ? _mm512_loadu_ps (out + k + 16 * r) : _mm512_setzero_ps();

        for (int i = 0; i < count; ++i)
        {
            const auto gain = _mm512_set1_ps (taps[i].gain);
            const auto* source = taps[i].source + k;

            for (int r = 0; r < 4; ++r)
                sum[r] = _mm512_add_ps (sum[r], _mm512_mul_ps (_mm512_loadu_ps (source + 16 * r), gain));
        }

        for (int r = 0; r < 4; ++r)
            _mm512_storeu_ps (out + k + 16 * r, sum[r]);
    }

    // The rest 16 lanes at a time, the last turn masked: masked-off lanes are
    // neither read nor written.
    for (; k < end; k += 16)
    {
        // With 50 samples, three turns use the full mask 0xffff and the fourth has 2 left: (1 <<
        // 2) - 1 = 3, the two lowest lanes. The shift is evaluated only for 1 to 15 samples left,
        // so it stays in range.
        const auto lanes = (__mmask16)(end - k >= 16 ? 0xffff : (1u << (end - k)) - 1u);
        auto sum = accumulate ? _mm512_maskz_loadu_ps (lanes, out + k) : _mm512_setzero_ps();

        for (int i = 0; i < count; ++i)
            sum = _mm512_add_ps (sum, _mm512_mul_ps (_mm512_maskz_loadu_ps (lanes, taps[i].source + k), _mm512_set1_ps (taps[i].gain)));

        // The store must be masked too: the unused lanes hold sums of zeros, and a full store
        // would overwrite samples at and after end.
        _mm512_mask_storeu_ps (out + k, lanes, sum);
    }
}
#endif
} // namespace

// The width must be one the running processor supports, since nothing is tested here. SSE2 needs
// no test on x86-64, where it is part of the baseline, so it is also the result for a value
// outside the cases.
Kernel forWidth (VectorWidth width) noexcept
{
#if VELK_MIX_X86
    switch (width)
    {
    case VectorWidth::avx512:
        return sumAvx512;
    case VectorWidth::avx2:
        return sumAvx2;
    case VectorWidth::sse2:
        break;
    }

    return sumSse2;
#else
    (void)width;
    return sumScalar;
#endif
}
} // namespace mixTile
