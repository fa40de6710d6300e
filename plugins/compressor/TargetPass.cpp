/*
 * Turns one run of peaks and mean squares into gain-reduction targets through two interchangeable
 * kernels. The static curve fills targets from the peaks. If the reference is needed, meanSquares
 * is overwritten first by levels in dB and then by reference reductions, which are blended into
 * targets. Programme factors come last. The choice between kernels depends on the processor and on
 * one process-wide flag.
 */
#include "TargetPass.h"

#include "FastMathAvx2.h"
#include "LevelDetector.h"
#include "io/VectorWidth.h"

#include <atomic>

namespace velktorvik
{
namespace
{
std::atomic<bool> baselineForced{false};

// LevelDetector::peakLevelDb and GainComputer::staticGainReduction on four lanes.
VELK_AVX2 inline __m256d staticCurve4 (__m256d d, const TargetPass::Setup& s) noexcept
{
    constexpr double levelPerLog = 20.0 / 2.302585092994045684;
    // The 1e-7 floor keeps silence out of the logarithm: a peak of 0 becomes -140 dB before
    // levelFloorDb applies.
    const auto logged = _mm256_mul_pd (_mm256_set1_pd (levelPerLog), fastmath::avx2::log (_mm256_max_pd (_mm256_set1_pd (1e-7), d)));
    const auto level = _mm256_max_pd (_mm256_set1_pd (levelFloorDb), logged);

    const auto over = _mm256_sub_pd (level, _mm256_set1_pd (s.threshold));
    const auto halfKnee = 0.5 * s.knee;
    const auto fromKneeStart = _mm256_add_pd (over, _mm256_set1_pd (halfKnee));
    // The parabola meets both straight parts. With knee 6, over = -3 gives 0, over = 0 gives 9 /
    // 12 = 0.75, and over = 3 gives 36 / 12 = 3, which is over itself.
    const auto inKnee = _mm256_div_pd (_mm256_mul_pd (fromKneeStart, fromKneeStart), _mm256_set1_pd (2.0 * s.knee));
    // Every lane computes all branches and the masks pick one. With knee 0 the division above
    // yields infinity or NaN, but no lane selects it: over <= 0 is cleared here and over > 0 fails
    // the next test.
    const auto belowKnee = _mm256_cmp_pd (over, _mm256_set1_pd (-halfKnee), _CMP_LE_OS);
    const auto inside = _mm256_cmp_pd (over, _mm256_set1_pd (halfKnee), _CMP_LT_OS);
    const auto curved = _mm256_andnot_pd (belowKnee, _mm256_or_pd (_mm256_and_pd (inside, inKnee), _mm256_andnot_pd (inside, over)));
    return _mm256_mul_pd (curved, _mm256_set1_pd (s.slope));
}

// LevelDetector::rmsLevelDbOf on four lanes.
VELK_AVX2 inline __m256d rmsLevel4 (__m256d meanSquare) noexcept
{
    constexpr double levelPerLog = 10.0 / 2.302585092994045684;
    // Doubling makes a full-scale sine, mean square 0.5, read 0 dB, in line with its peak of 1.
    const auto twice = _mm256_mul_pd (_mm256_set1_pd (2.0), meanSquare);
    const auto level = _mm256_mul_pd (_mm256_set1_pd (levelPerLog), fastmath::avx2::log (_mm256_max_pd (_mm256_set1_pd (1e-14), twice)));
    return _mm256_max_pd (_mm256_set1_pd (levelFloorDb), level);
}
} // namespace

bool TargetPass::avx2Available() noexcept
{
    return vectorWidth::supported() != VectorWidth::sse2;
}

// Affects later calls of choose only; a kernel pointer already held keeps its form.
void TargetPass::forceBaseline (bool baselineOnly) noexcept
{
    baselineForced.store (baselineOnly);
}

TargetPass::Kernel TargetPass::choose() noexcept
{
    return !baselineForced.load() && avx2Available() ? &TargetPass::avx2 : &TargetPass::baseline;
}

void TargetPass::baseline (const double* peaks, double* meanSquares, double* targets, int count, const Setup& s) noexcept
{
    // Four frames a step: two independent series in flight hide each other's
    // Horner chain.
    const auto staticCurve = [&] (int n) noexcept
    { return GainComputer::staticGainReduction (LevelDetector::peakLevelDb (_mm_load_pd (peaks + n)), s.threshold, s.knee, s.slope); };

    // A count of 5 runs through index 7, hence the zeroed padding. The aligned loads need rows on
    // 16 bytes here and on 32 bytes in avx2.
    for (int n = 0; n < count; n += 4)
    {
        const auto first = staticCurve (n), second = staticCurve (n + 2);
        _mm_store_pd (targets + n, first);
        _mm_store_pd (targets + n + 2, second);
    }

    if (s.referenceNeeded)
    {
        for (int n = 0; n < count; n += 4)
        {
            const auto first = LevelDetector::rmsLevelDbOf (_mm_load_pd (meanSquares + n));
            const auto second = LevelDetector::rmsLevelDbOf (_mm_load_pd (meanSquares + n + 2));
            _mm_store_pd (meanSquares + n, first);
            _mm_store_pd (meanSquares + n + 2, second);
        }

        GainComputer::referenceGainReductions (meanSquares, count, s.reference);

        for (int n = 0; n < count; n += 2)
        {
            const auto ref = _mm_load_pd (meanSquares + n);
            const auto st = _mm_load_pd (targets + n);
            // With st 4, ref 6 and amount 0.5 the target is 5. Keep this form: a weighted sum
            // would round differently from avx2 and processRamping.
            _mm_store_pd (targets + n, _mm_add_pd (st, _mm_mul_pd (_mm_sub_pd (ref, st), _mm_set1_pd (s.referenceAmount))));
        }
    }

    if (s.programFactors)
        for (int n = 0; n < count; ++n)
            targets[n] = targets[n] * s.programFactor1 * s.programFactor2;
}

VELK_AVX2 void TargetPass::avx2 (const double* peaks, double* meanSquares, double* targets, int count, const Setup& s) noexcept
{
    for (int n = 0; n < count; n += 4)
        _mm256_store_pd (targets + n, staticCurve4 (_mm256_load_pd (peaks + n), s));

    if (s.referenceNeeded)
    {
        for (int n = 0; n < count; n += 4)
            _mm256_store_pd (meanSquares + n, rmsLevel4 (_mm256_load_pd (meanSquares + n)));

        GainComputer::referenceGainReductionsAvx2 (meanSquares, count, s.reference);

        for (int n = 0; n < count; n += 4)
        {
            const auto ref = _mm256_load_pd (meanSquares + n);
            const auto st = _mm256_load_pd (targets + n);
            _mm256_store_pd (targets + n, _mm256_add_pd (st, _mm256_mul_pd (_mm256_sub_pd (ref, st), _mm256_set1_pd (s.referenceAmount))));
        }
    }

    // One factor at a time, as in baseline; multiplying the factors together first could change
    // the last bits.
    if (s.programFactors)
        for (int n = 0; n < count; n += 4)
            _mm256_store_pd (targets + n, _mm256_mul_pd (_mm256_mul_pd (_mm256_load_pd (targets + n), _mm256_set1_pd (s.programFactor1)),
                                                         _mm256_set1_pd (s.programFactor2)));
}
} // namespace velktorvik
