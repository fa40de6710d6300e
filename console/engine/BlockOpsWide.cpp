// Built with -ffp-contract=off: a fused multiply-add in interpolate would
// change the last bits against the baseline. Every loop does the baseline's
// operations per lane, in its order; the scalar tails are the baseline's own.

#include "BlockOpsWide.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cmath>

namespace blockOps
{
namespace
{
// Handles the samples from k on, one at a time. The vector loops pass the count they have already
// done, so a block shorter than one vector is done wholly here, and k equal to numSamples does
// nothing.
void scaleTail (float* destination, const float* source, float gain, int k, int numSamples) noexcept
{
    for (; k < numSamples; ++k)
        destination[k] = source[k] * gain;
}

void averageTail (float* destination, const float* a, const float* b, int k, int numSamples) noexcept
{
    for (; k < numSamples; ++k)
        destination[k] = (a[k] + b[k]) * 0.5f;
}

void interpolateTail (float* destination, const float* previous, const float* current, float fraction, float sign, int k,
                      int numSamples) noexcept
{
    const auto rest = 1.0f - fraction;

    for (; k < numSamples; ++k)
        destination[k] = (fraction * previous[k] + rest * current[k]) * sign;
}

// Without a NaN the largest magnitude does not depend on the order the lanes
// take the samples in; with one, the SSE2 form's lane order decides, so it
// answers (a NaN here tells the caller so).
float peakTail (const float* data, float result, int k, int numSamples) noexcept
{
    for (; k < numSamples; ++k)
    {
        const auto magnitude = std::abs (data[k]);

        // Has to come before the comparison below: magnitude > result is false for a NaN, which
        // would then be dropped without the caller knowing.
        if (std::isnan (magnitude))
            return magnitude;

        result = magnitude > result ? magnitude : result;
    }

    return result;
}

// Works in three stages: 32 samples per turn, then 8, then single ones. With 77 samples the first
// loop stops at k = 64, the second at 72, and scaleTail does the last 5.
__attribute__ ((target ("avx2"))) void scaleAvx2 (float* destination, const float* source, float gain, int numSamples) noexcept
{
    const auto g = _mm256_set1_ps (gain);
    int k = 0;

    // The loads and stores are the unaligned kind, so the pointers need no 32-byte alignment. Each
    // vector is read before its own place is written, so source and destination may be the same
    // block.
    for (; k + 32 <= numSamples; k += 32)
        for (int v = 0; v < 32; v += 8)
            _mm256_storeu_ps (destination + k + v, _mm256_mul_ps (_mm256_loadu_ps (source + k + v), g));

    for (; k + 8 <= numSamples; k += 8)
        _mm256_storeu_ps (destination + k, _mm256_mul_ps (_mm256_loadu_ps (source + k), g));

    scaleTail (destination, source, gain, k, numSamples);
}

__attribute__ ((target ("avx2"))) void averageAvx2 (float* destination, const float* a, const float* b, int numSamples) noexcept
{
    const auto half = _mm256_set1_ps (0.5f);
    int k = 0;

    // Adds before halving, as the tail does; halving each side first could round very small
    // samples differently.
    for (; k + 8 <= numSamples; k += 8)
        _mm256_storeu_ps (destination + k, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (a + k), _mm256_loadu_ps (b + k)), half));

    averageTail (destination, a, b, k, numSamples);
}

__attribute__ ((target ("avx2"))) void interpolateAvx2 (float* destination, const float* previous, const float* current, float fraction,
                                                        float sign, int numSamples) noexcept
{
    const auto f = _mm256_set1_ps (fraction);
    const auto r = _mm256_set1_ps (1.0f - fraction);
    const auto s = _mm256_set1_ps (sign);
    int k = 0;

    for (; k + 8 <= numSamples; k += 8)
    {
        const auto sum =
            _mm256_add_ps (_mm256_mul_ps (f, _mm256_loadu_ps (previous + k)), _mm256_mul_ps (r, _mm256_loadu_ps (current + k)));
        _mm256_storeu_ps (destination + k, _mm256_mul_ps (sum, s));
    }

    interpolateTail (destination, previous, current, fraction, sign, k, numSamples);
}

// Keeps four running maxima, so 32 samples go by per turn, and notes NaNs on the side. A NaN, in
// the vectors or the tail, discards the result and has peakSse2 go over the whole block again.
__attribute__ ((target ("avx2"))) float peakAvx2 (const float* data, int numSamples) noexcept
{
    // All bits but the sign: the AND turns -0.5 into 0.5 and leaves 0.5 as it is.
    const auto magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 top[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    auto unordered = _mm256_setzero_ps();
    int k = 0;

    for (; k + 32 <= numSamples; k += 32)
        for (int v = 0; v < 4; ++v)
        {
            const auto x = _mm256_loadu_ps (data + k + 8 * v);
            // A value is unordered with itself only when it is a NaN. The flag has to be gathered
            // on every turn, because the max returns its second operand when either is a NaN: a
            // NaN enters top, and the next turn's sample replaces it.
            unordered = _mm256_or_ps (unordered, _mm256_cmp_ps (x, x, _CMP_UNORD_Q));
            top[v] = _mm256_max_ps (top[v], _mm256_and_ps (x, magnitude));
        }

    if (_mm256_movemask_ps (unordered) != 0)
        return peakSse2 (data, numSamples);

    const auto both = _mm256_max_ps (_mm256_max_ps (top[0], top[1]), _mm256_max_ps (top[2], top[3]));
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, both);
    auto result = 0.0f;

    for (const auto lane : lanes)
        result = lane > result ? lane : result;

    // There is no 8-sample loop here, so up to 31 samples go through the tail: of 100, three turns
    // do 96 and the tail 4.
    result = peakTail (data, result, k, numSamples);
    return std::isnan (result) ? peakSse2 (data, numSamples) : result;
}

__attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void scaleAvx512 (float* destination, const float* source, float gain,
                                                                         int numSamples) noexcept
{
    const auto g = _mm512_set1_ps (gain);
    int k = 0;

    // Of 100 samples this does 64, the 16-sample loop below the next 32, and the tail the last 4.
    for (; k + 64 <= numSamples; k += 64)
        for (int v = 0; v < 64; v += 16)
            _mm512_storeu_ps (destination + k + v, _mm512_mul_ps (_mm512_loadu_ps (source + k + v), g));

    for (; k + 16 <= numSamples; k += 16)
        _mm512_storeu_ps (destination + k, _mm512_mul_ps (_mm512_loadu_ps (source + k), g));

    scaleTail (destination, source, gain, k, numSamples);
}

__attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void averageAvx512 (float* destination, const float* a, const float* b,
                                                                           int numSamples) noexcept
{
    const auto half = _mm512_set1_ps (0.5f);
    int k = 0;

    for (; k + 16 <= numSamples; k += 16)
        _mm512_storeu_ps (destination + k, _mm512_mul_ps (_mm512_add_ps (_mm512_loadu_ps (a + k), _mm512_loadu_ps (b + k)), half));

    averageTail (destination, a, b, k, numSamples);
}

__attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void
interpolateAvx512 (float* destination, const float* previous, const float* current, float fraction, float sign, int numSamples) noexcept
{
    const auto f = _mm512_set1_ps (fraction);
    const auto r = _mm512_set1_ps (1.0f - fraction);
    const auto s = _mm512_set1_ps (sign);
    int k = 0;

    for (; k + 16 <= numSamples; k += 16)
    {
        // AVX-512F brings fused multiply-add instructions of its own, so the compiler could join
        // this multiply and add; the build flag keeps them two rounded steps, as in
        // interpolateTail.
        const auto sum =
            _mm512_add_ps (_mm512_mul_ps (f, _mm512_loadu_ps (previous + k)), _mm512_mul_ps (r, _mm512_loadu_ps (current + k)));
        _mm512_storeu_ps (destination + k, _mm512_mul_ps (sum, s));
    }

    interpolateTail (destination, previous, current, fraction, sign, k, numSamples);
}

__attribute__ ((target ("avx512f,avx512dq,avx512vl"))) float peakAvx512 (const float* data, int numSamples) noexcept
{
    const auto magnitude = _mm512_castsi512_ps (_mm512_set1_epi32 (0x7fffffff));
    __m512 top[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
    // One bit per lane, set by the comparison directly, so the test after the loop is a plain
    // integer one.
    __mmask16 unordered = 0;
    int k = 0;

    for (; k + 64 <= numSamples; k += 64)
        for (int v = 0; v < 4; ++v)
        {
            const auto x = _mm512_loadu_ps (data + k + 16 * v);
            unordered |= _mm512_cmp_ps_mask (x, x, _CMP_UNORD_Q);
            top[v] = _mm512_max_ps (top[v], _mm512_and_ps (x, magnitude));
        }

    if (unordered != 0)
        return peakSse2 (data, numSamples);

    const auto all = _mm512_max_ps (_mm512_max_ps (top[0], top[1]), _mm512_max_ps (top[2], top[3]));
    alignas (64) float lanes[16];
    _mm512_store_ps (lanes, all);
    auto result = 0.0f;

    for (const auto lane : lanes)
        result = lane > result ? lane : result;

    // Up to 63 samples come here, and a block under 64 wholly, starting from the 0 that the
    // untouched maxima leave.
    result = peakTail (data, result, k, numSamples);
    return std::isnan (result) ? peakSse2 (data, numSamples) : result;
}
} // namespace

const Kernels& avx2Kernels() noexcept
{
    // Built at compile time and kept for the whole run, so a caller may hold on to the reference.
    // The entries follow the order of the members of Kernels.
    static constexpr Kernels kernels{scaleAvx2, averageAvx2, interpolateAvx2, peakAvx2};
    return kernels;
}

const Kernels& avx512Kernels() noexcept
{
    static constexpr Kernels kernels{scaleAvx512, averageAvx512, interpolateAvx512, peakAvx512};
    return kernels;
}
} // namespace blockOps
#endif
