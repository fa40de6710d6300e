#pragma once

#include "BiquadDesign.h"

#include <array>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

struct VantorSectionLanes;

// Filter sections in transposed direct form II that glide linearly to new
// coefficients over 16 samples so a design change never clicks.
// RampedBiquadSection holds one coefficient set (with its glide) and the
// states of numChannels channels that always share it, so the stereo kernel
// runs both channels in one pass. Every method runs on the audio thread
// (reset also from prepareToPlay on the message thread while audio is stopped).
template <int numChannels> class RampedBiquadSection
{
public:
    static constexpr int rampLength = 16;

    // First target after construction or reset applies at once; later ones glide
    // from the coefficients in use right now.
    void setTarget (const BiquadCoefficients& next) noexcept
    {
        if (!initialised)
        {
            target = current = next;
            initialised = true;
            return;
        }

        if (next == target)
            return;

        target = next;
        rampRemaining = rampLength;
        step = {(target.b0 - current.b0) / rampLength, (target.b1 - current.b1) / rampLength, (target.b2 - current.b2) / rampLength,
                (target.a1 - current.a1) / rampLength, (target.a2 - current.a2) / rampLength};
    }

    // One sample of every channel, in place.
    void process (double* x) noexcept
    {
        if (rampRemaining > 0)
        {
            if (--rampRemaining == 0)
            {
                current = target;
            }
            else
            {
                current.b0 += step.b0;
                current.b1 += step.b1;
                current.b2 += step.b2;
                current.a1 += step.a1;
                current.a2 += step.a2;
            }
        }

        const auto k = current;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto in = x[c];
            const auto y = k.b0 * in + s1[c];
            const auto n1 = k.b1 * in - k.a1 * y + s2[c];
            const auto n2 = k.b2 * in - k.a2 * y;
            // A blown-up section outputs silence and starts again rather than
            // staying stuck on NaN (y - y is 0 only for a finite y).
            const bool finite = y - y == 0.0;
            x[c] = finite ? y : 0.0;
            s1[c] = finite ? n1 : 0.0;
            s2[c] = finite ? n2 : 0.0;
        }
    }

    void reset() noexcept
    {
        s1 = {};
        s2 = {};
        rampRemaining = 0;
        initialised = false;
    }

    const BiquadCoefficients& getCurrent() const noexcept { return current; }
    const BiquadCoefficients& getTarget() const noexcept { return target; }
    int getRampRemaining() const noexcept { return rampRemaining; }
    bool isInitialised() const noexcept { return initialised; }

private:
    BiquadCoefficients current;
    std::array<double, numChannels> s1{}, s2{};
    BiquadCoefficients target;
    BiquadCoefficients step;
    std::int32_t rampRemaining = 0;
    bool initialised = false;
};

// Both channels of a stereo pair in one SSE2 register. The coefficients in
// use are kept in both lanes, so a sample costs no shuffles; each lane does the
// same operations in the same order as the one-channel section, so results are
// identical bit for bit.
template <> class RampedBiquadSection<2>
{
public:
    static constexpr int rampLength = 16;

    void setTarget (const BiquadCoefficients& next) noexcept
    {
        if (!initialised)
        {
            target = next;
            use (next);
            initialised = true;
            return;
        }

        if (next == target)
            return;

        const auto now = getCurrent();
        target = next;
        rampRemaining = rampLength;
        step[0] = both ((target.b0 - now.b0) / rampLength);
        step[1] = both ((target.b1 - now.b1) / rampLength);
        step[2] = both ((target.b2 - now.b2) / rampLength);
        step[3] = both ((target.a1 - now.a1) / rampLength);
        step[4] = both ((target.a2 - now.a2) / rampLength);
    }

    // One sample of both channels.
    __m128d process (__m128d x) noexcept
    {
        if (rampRemaining > 0)
        {
            if (--rampRemaining == 0)
                use (target);
            else
                for (int i = 0; i < 5; ++i)
                    k[i] = _mm_add_pd (k[i], step[i]);
        }

        const auto y = _mm_add_pd (_mm_mul_pd (k[0], x), s1);
        const auto n1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (k[1], x), _mm_mul_pd (k[3], y)), s2);
        const auto n2 = _mm_sub_pd (_mm_mul_pd (k[2], x), _mm_mul_pd (k[4], y));
        const auto finite = _mm_cmpeq_pd (_mm_sub_pd (y, y), _mm_setzero_pd());

        // Predicted branch: the output does not wait for the check.
        if (__builtin_expect (_mm_movemask_pd (finite) == 3, 1))
        {
            s1 = n1;
            s2 = n2;
            return y;
        }

        s1 = _mm_and_pd (finite, n1);
        s2 = _mm_and_pd (finite, n2);
        return _mm_and_pd (finite, y);
    }

    void process (double* x) noexcept { _mm_storeu_pd (x, process (_mm_loadu_pd (x))); }

    void reset() noexcept
    {
        s1 = s2 = _mm_setzero_pd();
        rampRemaining = 0;
        initialised = false;
    }

    BiquadCoefficients getCurrent() const noexcept
    {
        return {_mm_cvtsd_f64 (k[0]), _mm_cvtsd_f64 (k[1]), _mm_cvtsd_f64 (k[2]), _mm_cvtsd_f64 (k[3]), _mm_cvtsd_f64 (k[4])};
    }
    const BiquadCoefficients& getTarget() const noexcept { return target; }
    int getRampRemaining() const noexcept { return rampRemaining; }
    bool isInitialised() const noexcept { return initialised; }

private:
    friend struct VantorSectionLanes; // loads many sections into wide lanes

    static __m128d both (double v) noexcept { return _mm_set1_pd (v); }

    void use (const BiquadCoefficients& c) noexcept
    {
        k[0] = both (c.b0);
        k[1] = both (c.b1);
        k[2] = both (c.b2);
        k[3] = both (c.a1);
        k[4] = both (c.a2);
    }

    // b0, b1, b2, a1, a2 in use, and their per-sample glide step.
    __m128d k[5] = {both (1.0), both (0.0), both (0.0), both (0.0), both (0.0)};
    __m128d s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd();
    __m128d step[5] = {};
    BiquadCoefficients target;
    std::int32_t rampRemaining = 0;
    bool initialised = false;
};

// One channel, as the design and the editor's curves think of a section.
class RampedBiquad final : public RampedBiquadSection<1>
{
public:
    double processSample (double x) noexcept
    {
        process (&x);
        return x;
    }
};
