/*
 * Provides sample loops for gain, averaging, interpolation and peak, reached through a table of
 * function pointers. The public functions load the active table and pass their arguments on;
 * useWidth swaps that table for the one forWidth picks. The baseline kernels use SSE2 vectors
 * where the build has them and finish with a scalar loop, which does the whole block when it does
 * not.
 */
#include "BlockOps.h"

#include "BlockOpsWide.h"

#include <atomic>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELK_BLOCK_SSE 1
#endif

namespace blockOps
{
namespace
{
#if VELK_BLOCK_SSE
// Runs op on four vectors (16 samples) per turn, then on single vectors, and
// answers where the scalar tail starts.
template <typename VectorOp> int forVectors (int numSamples, VectorOp&& op) noexcept
{
    // With 23 samples: one turn of 16, one single vector at 16, then 20 is returned and the
    // caller's scalar loop does the last 3.
    int k = 0;

    for (; k + 16 <= numSamples; k += 16)
    {
        op (k);
        op (k + 4);
        op (k + 8);
        op (k + 12);
    }

    for (; k + 4 <= numSamples; k += 4)
        op (k);

    return k;
}
#endif

void scaleSse2 (float* destination, const float* source, float gain, int numSamples) noexcept
{
    int k = 0;
#if VELK_BLOCK_SSE
    const auto g = _mm_set1_ps (gain);
    // Each vector is loaded before it is stored at the same index, which is what lets multiply
    // pass one buffer as both source and destination. The unaligned forms of load and store put no
    // 16-byte demand on the pointers.
    k = forVectors (numSamples, [&] (int i) { _mm_storeu_ps (destination + i, _mm_mul_ps (_mm_loadu_ps (source + i), g)); });
#endif

    for (; k < numSamples; ++k)
        destination[k] = source[k] * gain;
}

void averageSse2 (float* destination, const float* a, const float* b, int numSamples) noexcept
{
    int k = 0;
#if VELK_BLOCK_SSE
    const auto half = _mm_set1_ps (0.5f);
    k = forVectors (numSamples, [&] (int i)
                    { _mm_storeu_ps (destination + i, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)), half)); });
#endif

    for (; k < numSamples; ++k)
        destination[k] = (a[k] + b[k]) * 0.5f;
}

void interpolateSse2 (float* destination, const float* previous, const float* current, float fraction, float sign, int numSamples) noexcept
{
    // fraction weighs the previous sample: at 0.25, previous 1 and current 3 give 0.25 + 2.25 =
    // 2.5, and a sign of -1 makes it -2.5.
    const auto rest = 1.0f - fraction;
    int k = 0;
#if VELK_BLOCK_SSE
    const auto f = _mm_set1_ps (fraction);
    const auto r = _mm_set1_ps (rest);
    const auto s = _mm_set1_ps (sign);
    k = forVectors (numSamples,
                    [&] (int i)
                    {
                        const auto sum =
                            _mm_add_ps (_mm_mul_ps (f, _mm_loadu_ps (previous + i)), _mm_mul_ps (r, _mm_loadu_ps (current + i)));
                        _mm_storeu_ps (destination + i, _mm_mul_ps (sum, s));
                    });
#endif

    for (; k < numSamples; ++k)
        destination[k] = (fraction * previous[k] + rest * current[k]) * sign;
}

} // namespace

float peakSse2 (const float* data, int numSamples) noexcept
{
    auto result = 0.0f;
    int k = 0;
#if VELK_BLOCK_SSE
    // There is no single-vector loop here, so the scalar loop below may get up to 15 samples. An
    // empty block answers 0.
    if (numSamples >= 16)
    {
        // Four running maxima, so no maximum waits on the one before it.
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 top[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};

        for (; k + 16 <= numSamples; k += 16)
            for (int v = 0; v < 4; ++v)
                top[v] = _mm_max_ps (top[v], _mm_and_ps (_mm_loadu_ps (data + k + 4 * v), magnitude));

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, _mm_max_ps (_mm_max_ps (top[0], top[1]), _mm_max_ps (top[2], top[3])));

        for (const auto lane : lanes)
            result = lane > result ? lane : result;
    }
#endif

    for (; k < numSamples; ++k)
    {
        const auto magnitude = std::abs (data[k]);
        result = magnitude > result ? magnitude : result;
    }

    return result;
}

namespace
{
// Filled by position, so the order must match the members of Kernels.
constexpr Kernels baseline{scaleSse2, averageSse2, interpolateSse2, peakSse2};

// Set before any callback runs; relaxed is enough for a pointer to constants.
std::atomic<const Kernels*> active{&baseline};

const Kernels& kernels() noexcept
{
    return *active.load (std::memory_order_relaxed);
}
} // namespace

const Kernels& forWidth (VectorWidth width) noexcept
{
#if defined(__x86_64__)
    if (width == VectorWidth::avx512)
        return avx512Kernels();

    if (width == VectorWidth::avx2)
        return avx2Kernels();
#else
    (void)width;
#endif
    // Reached for a width not matched above, and for every width when the build is not for x86-64.
    return baseline;
}

void useWidth (VectorWidth width) noexcept
{
    // Only the table's address is kept, so forWidth must answer tables that live as long as the
    // program, as baseline does.
    active.store (&forWidth (width), std::memory_order_relaxed);
}

void scale (float* destination, const float* source, float gain, int numSamples) noexcept
{
    kernels().scale (destination, source, gain, numSamples);
}

void multiply (float* data, float gain, int numSamples) noexcept
{
    kernels().scale (data, data, gain, numSamples);
}

void average (float* destination, const float* a, const float* b, int numSamples) noexcept
{
    kernels().average (destination, a, b, numSamples);
}

void interpolate (float* destination, const float* previous, const float* current, float fraction, float sign, int numSamples) noexcept
{
    kernels().interpolate (destination, previous, current, fraction, sign, numSamples);
}

float peak (const float* data, int numSamples) noexcept
{
    return kernels().peak (data, numSamples);
}
} // namespace blockOps
