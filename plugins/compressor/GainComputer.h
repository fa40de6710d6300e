#pragma once

namespace velktorvik
{
// The two gain computers: the static curve (peak level, threshold, ratio,
// soft knee) and the measured reference curves driven by the RMS level.
// Pure functions; any thread.
class GainComputer final
{
public:
    // Gain reduction in dB of the static curve for a peak level L, threshold
    // T, knee width K (dB) and slope S = 1 - 1/ratio.
    static double staticGainReduction (double level, double threshold, double knee, double slope) noexcept
    {
        const auto over = level - threshold;
        const auto halfKnee = 0.5 * knee;
        const auto inKnee = (over + halfKnee) * (over + halfKnee) / (2.0 * knee);

        // Selected rather than branched: levels hop across the knee per sample.
        const auto curved = over <= -halfKnee ? 0.0 : (over < halfKnee ? inKnee : over);
        return curved * slope;
    }

    // One measured curve: ratio index r (clamped to 0..2), curve set s (0, 1,
    // 2 for thresholds -10, 0, +10 dB), level in dBFS. Never negative; the
    // last segment continues in a straight line above -5 dBFS.
    static double referenceCurveGainReduction (int r, int s, double level) noexcept;

    // Measured curves for any threshold: anchored at -10, 0 and +10 dB and
    // shifted by 1.5 dB of level per dB of threshold, crossfaded in between.
    static double referenceGainReduction (double threshold, double rmsLevel, int r) noexcept;
};
} // namespace velktorvik
