#pragma once

#include <emmintrin.h>

namespace velktorvik
{
// The two gain computers: the static curve (peak level, threshold, ratio,
// soft knee) and the measured reference curves driven by the RMS level.
// Pure functions; any thread.
class GainComputer final
{
public:
    // Gain reduction in dB of the static curve for two peak levels L,
    // threshold T, knee width K (dB) and slope S = 1 - 1/ratio.
    static __m128d staticGainReduction (__m128d level, double threshold, double knee, double slope) noexcept
    {
        const auto over = _mm_sub_pd (level, _mm_set1_pd (threshold));
        const auto halfKnee = 0.5 * knee;
        const auto fromKneeStart = _mm_add_pd (over, _mm_set1_pd (halfKnee));
        const auto inKnee = _mm_div_pd (_mm_mul_pd (fromKneeStart, fromKneeStart), _mm_set1_pd (2.0 * knee));

        // Selected rather than branched: levels hop across the knee per sample.
        const auto belowKnee = _mm_cmple_pd (over, _mm_set1_pd (-halfKnee));
        const auto inside = _mm_cmplt_pd (over, _mm_set1_pd (halfKnee));
        const auto curved = _mm_andnot_pd (belowKnee, _mm_or_pd (_mm_and_pd (inside, inKnee), _mm_andnot_pd (inside, over)));
        return _mm_mul_pd (curved, _mm_set1_pd (slope));
    }

    static double staticGainReduction (double level, double threshold, double knee, double slope) noexcept
    {
        return _mm_cvtsd_f64 (staticGainReduction (_mm_set1_pd (level), threshold, knee, slope));
    }

    // One measured curve: ratio index r (clamped to 0..2), curve set s (0, 1,
    // 2 for thresholds -10, 0, +10 dB), level in dBFS. Never negative; the
    // last segment continues in a straight line above -5 dBFS.
    static double referenceCurveGainReduction (int r, int s, double level) noexcept;

    // Measured curves for any threshold: anchored at -10, 0 and +10 dB and
    // shifted by 1.5 dB of level per dB of threshold, crossfaded in between.
    static double referenceGainReduction (double threshold, double rmsLevel, int r) noexcept;

    // Which curves a threshold and ratio use, with their level shifts and
    // weights: worked out once while the threshold holds still.
    struct ReferenceSetup
    {
        int lowerRow = 0, upperRow = 0;
        double lowerShift = 0.0, upperShift = 0.0;
        double lowerWeight = 1.0, upperWeight = 0.0;
        bool blends = false;
    };

    static ReferenceSetup makeReferenceSetup (double threshold, int r) noexcept;

    // referenceGainReduction for two RMS levels, bit for bit.
    static __m128d referenceGainReduction (__m128d rmsLevel, const ReferenceSetup& setup) noexcept;

    // The same over a run, in place: count rounded up to even, so an odd run
    // needs one spare slot after it.
    static void referenceGainReductions (double* levels, int count, const ReferenceSetup& setup) noexcept;

    // The same four levels a step on AVX2, bit for bit: count rounded up to a
    // multiple of four, levels aligned to 32 bytes. Only where the processor
    // has AVX2.
    static void referenceGainReductionsAvx2 (double* levels, int count, const ReferenceSetup& setup) noexcept;

private:
    static __m128d curveGainReduction (int row, __m128d level) noexcept;
};
} // namespace velktorvik
