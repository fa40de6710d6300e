#pragma once

#include "BiquadDesign.h"

#include <cmath>
#include <cstdint>

// One filter section in transposed direct form II that glides linearly to new
// coefficients over 16 samples so a design change never clicks. Every method
// runs on the audio thread (reset also from prepareToPlay on the message
// thread while audio is stopped).
class RampedBiquad final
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

    double processSample (double x) noexcept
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

        auto y = current.b0 * x + s1;

        // A blown-up section outputs silence and starts again rather than
        // staying stuck on NaN.
        if (std::isfinite (y))
        {
            s1 = current.b1 * x - current.a1 * y + s2;
            s2 = current.b2 * x - current.a2 * y;
        }
        else
        {
            y = 0.0;
            s1 = 0.0;
            s2 = 0.0;
        }

        return y;
    }

    void reset() noexcept
    {
        s1 = s2 = 0.0;
        rampRemaining = 0;
        initialised = false;
    }

    const BiquadCoefficients& getCurrent() const noexcept { return current; }
    const BiquadCoefficients& getTarget() const noexcept { return target; }
    int getRampRemaining() const noexcept { return rampRemaining; }
    bool isInitialised() const noexcept { return initialised; }

private:
    BiquadCoefficients current;
    double s1 = 0.0, s2 = 0.0;
    BiquadCoefficients target;
    BiquadCoefficients step;
    std::int32_t rampRemaining = 0;
    bool initialised = false;
};
