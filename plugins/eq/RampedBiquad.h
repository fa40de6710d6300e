#pragma once

#include "BiquadDesign.h"

#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELK_VANTOR_SSE2 1
#endif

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

#if VELK_VANTOR_SSE2
        if constexpr (numChannels == 2)
        {
            const auto in = _mm_loadu_pd (x);
            const auto y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (k.b0), in), _mm_loadu_pd (s1.data()));
            const auto n1 =
                _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (k.b1), in), _mm_mul_pd (_mm_set1_pd (k.a1), y)), _mm_loadu_pd (s2.data()));
            const auto n2 = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (k.b2), in), _mm_mul_pd (_mm_set1_pd (k.a2), y));
            const auto finite = _mm_cmpeq_pd (_mm_sub_pd (y, y), _mm_setzero_pd());

            // Predicted branch: the output does not wait for the check.
            if (_mm_movemask_pd (finite) == 3)
            {
                _mm_storeu_pd (x, y);
                _mm_storeu_pd (s1.data(), n1);
                _mm_storeu_pd (s2.data(), n2);
            }
            else
            {
                _mm_storeu_pd (x, _mm_and_pd (finite, y));
                _mm_storeu_pd (s1.data(), _mm_and_pd (finite, n1));
                _mm_storeu_pd (s2.data(), _mm_and_pd (finite, n2));
            }
            return;
        }
#endif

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

    const BiquadCoefficients& getCurrent() const noexcept
    {
        return current;
    }
    const BiquadCoefficients& getTarget() const noexcept
    {
        return target;
    }
    int getRampRemaining() const noexcept
    {
        return rampRemaining;
    }
    bool isInitialised() const noexcept
    {
        return initialised;
    }

private:
    BiquadCoefficients current;
    std::array<double, numChannels> s1{}, s2{};
    BiquadCoefficients target;
    BiquadCoefficients step;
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
