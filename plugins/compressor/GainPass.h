#pragma once

namespace velktorvik
{
// The output gains of a run of frames with constant controls, in place: each
// envelope value (dB of reduction) becomes make-up x reduction, mixed with the
// dry signal, trimmed and switched by the in amount. A baseline SSE2 form and
// an AVX2 form with the same operations in the same order per lane, so both
// give the same bits. The kernels run on the audio thread; choose runs once,
// on the message thread.
class GainPass final
{
public:
    struct Setup
    {
        double makeup = 1.0, mix = 1.0, trim = 1.0, in = 1.0;
    };

    // values holds count envelope values and room up to the next multiple of
    // four, aligned to 32 bytes.
    using Kernel = void (*) (double* values, int count, const Setup& setup) noexcept;

    // One frame, as either kernel computes it.
    static double outputGain (double envelope, const Setup& setup) noexcept;

    // The widest form this processor runs (the baseline while TargetPass's
    // is forced, so tests switch both at once).
    static Kernel choose() noexcept;

    static void baseline (double* values, int count, const Setup& setup) noexcept;

    // Only where TargetPass::avx2Available.
    static void avx2 (double* values, int count, const Setup& setup) noexcept;
};
} // namespace velktorvik
