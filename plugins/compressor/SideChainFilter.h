#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include <emmintrin.h>

namespace velktorvik
{
// First-order high-pass (bilinear, prewarped) in the detector path of each
// channel, blended with the plain input below 10 Hz so 0 Hz means "off".
// Audio thread, except reset (called from prepare on the message thread).
class SideChainFilter final
{
public:
    static constexpr int maxChannels = 2;

    struct Coefficients
    {
        double inputScale = 1.0; // 1 / (1 + g)
        double feedback = 0.0;   // (1 - g) / (1 + g)
        double blend = 0.0;      // 0 plain input .. 1 fully filtered
    };

    static Coefficients makeCoefficients (double cutoffHz, double sampleRate) noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        const auto g = std::tan (pi * std::max (cutoffHz, 1.0) / sampleRate);
        Coefficients c;
        c.inputScale = 1.0 / (1.0 + g);
        c.feedback = (1.0 - g) / (1.0 + g);
        c.blend = std::clamp (cutoffHz / 10.0, 0.0, 1.0);
        return c;
    }

    void reset() noexcept
    {
        scPrevInput.fill (0.0);
        scPrevOutput.fill (0.0);
    }

    // Runs one sample of one channel (0 or 1) and answers its rectified
    // side-chain value.
    double process (int channel, double x, const Coefficients& c) noexcept
    {
        const auto y = (x - scPrevInput[(size_t)channel]) * c.inputScale + c.feedback * scPrevOutput[(size_t)channel];
        scPrevInput[(size_t)channel] = x;
        scPrevOutput[(size_t)channel] = y;
        return std::abs (x + (y - x) * c.blend);
    }

    // Both channels of a stereo run in one SSE2 register: the state lives in
    // registers for the run (a store and reload per frame would lengthen the
    // feedback chain), with the same arithmetic per lane as process.
    struct StereoState
    {
        __m128d prevInput, prevOutput;
    };

    StereoState loadStereo() const noexcept { return {_mm_loadu_pd (scPrevInput.data()), _mm_loadu_pd (scPrevOutput.data())}; }

    void storeStereo (const StereoState& state) noexcept
    {
        _mm_storeu_pd (scPrevInput.data(), state.prevInput);
        _mm_storeu_pd (scPrevOutput.data(), state.prevOutput);
    }

    // One frame (left in the low lane): answers both rectified side-chain values.
    static __m128d processStereo (StereoState& state, __m128d x, const Coefficients& c) noexcept
    {
        const auto scaled = _mm_mul_pd (_mm_sub_pd (x, state.prevInput), _mm_set1_pd (c.inputScale));
        const auto y = _mm_add_pd (scaled, _mm_mul_pd (_mm_set1_pd (c.feedback), state.prevOutput));
        state.prevInput = x;
        state.prevOutput = y;
        const auto blended = _mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (y, x), _mm_set1_pd (c.blend)));
        return _mm_andnot_pd (_mm_set1_pd (-0.0), blended);
    }

private:
    std::array<double, maxChannels> scPrevInput{};
    std::array<double, maxChannels> scPrevOutput{};
};
} // namespace velktorvik
