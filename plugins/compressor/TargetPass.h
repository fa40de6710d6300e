#pragma once

#include "GainComputer.h"

namespace velktorvik
{
// The gain-reduction targets of a run of frames with constant controls: the
// static curve on each frame's peak level, the measured curves on its RMS
// level blended in by the reference amount, and the model's programme
// factors. A baseline SSE2 form and an AVX2 form with the same operations in
// the same order per lane, so both give the same bits. The kernels run on the
// audio thread; choose runs once, on the message thread.
class TargetPass final
{
public:
    struct Setup
    {
        double threshold = 0.0, knee = 0.0, slope = 0.0, referenceAmount = 0.0;
        bool referenceNeeded = false, programFactors = false;
        double programFactor1 = 1.0, programFactor2 = 1.0;
        GainComputer::ReferenceSetup reference;
    };

    // peaks and meanSquares hold count values and zeros up to the next
    // multiple of four, targets has room for as many; meanSquares is used as
    // scratch.
    using Kernel = void (*) (const double* peaks, double* meanSquares, double* targets, int count, const Setup& setup) noexcept;

    // The widest form this processor runs.
    static Kernel choose() noexcept;

    // Tests: makes choose (and GainPass::choose) answer the baseline form
    // whatever the processor has.
    static void forceBaseline (bool baselineOnly) noexcept;

    static bool avx2Available() noexcept;

    static void baseline (const double* peaks, double* meanSquares, double* targets, int count, const Setup& setup) noexcept;

    // Only where avx2Available.
    static void avx2 (const double* peaks, double* meanSquares, double* targets, int count, const Setup& setup) noexcept;
};
} // namespace velktorvik
