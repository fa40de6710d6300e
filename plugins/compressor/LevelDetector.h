#pragma once

#include "CompressorTables.h"
#include "FastMath.h"

#include <emmintrin.h>

namespace velktorvik
{
// Peak and RMS levels of the linked side-chain. Audio thread, except reset
// (message thread, from the processor's prepare).
class LevelDetector final
{
public:
    // Levels of two rectified side-chain values in dBFS, floored at -120.
    static __m128d peakLevelDb (__m128d d) noexcept
    {
        // Clamped 20 dB under the floor, so 0 reaches the floor without a branch.
        constexpr double levelPerLog = 20.0 / 2.302585092994045684;
        const auto level = _mm_mul_pd (_mm_set1_pd (levelPerLog), fastmath::log (_mm_max_pd (_mm_set1_pd (1e-7), d)));
        return _mm_max_pd (_mm_set1_pd (levelFloorDb), level);
    }

    // RMS levels in dBFS of two mean squares, scaled so a sine reads its peak level.
    static __m128d rmsLevelDbOf (__m128d meanSquare) noexcept
    {
        // 20 log10 (sqrt (2 ms)) without the square root; clamped as above.
        constexpr double levelPerLog = 10.0 / 2.302585092994045684;
        const auto twice = _mm_mul_pd (_mm_set1_pd (2.0), meanSquare);
        const auto level = _mm_mul_pd (_mm_set1_pd (levelPerLog), fastmath::log (_mm_max_pd (_mm_set1_pd (1e-14), twice)));
        return _mm_max_pd (_mm_set1_pd (levelFloorDb), level);
    }

    static double peakLevelDb (double d) noexcept { return _mm_cvtsd_f64 (peakLevelDb (_mm_set1_pd (d))); }
    static double rmsLevelDbOf (double meanSquare) noexcept { return _mm_cvtsd_f64 (rmsLevelDbOf (_mm_set1_pd (meanSquare))); }

    void setSampleRate (double sampleRate) noexcept { coefficient = onePoleCoefficient (rmsTimeConstantSeconds, sampleRate); }

    void reset() noexcept { meanSquare = 0.0; }

    // Feeds one side-chain value into the mean square.
    void push (double d) noexcept { meanSquare = (1.0 - coefficient) * d * d + coefficient * meanSquare; }

    // RMS level in dBFS, scaled so a sine reads its peak level.
    double rmsLevelDb() const noexcept { return rmsLevelDbOf (meanSquare); }

    double getMeanSquare() const noexcept { return meanSquare; }

private:
    double coefficient = 0.0;
    double meanSquare = 0.0;
};
} // namespace velktorvik
