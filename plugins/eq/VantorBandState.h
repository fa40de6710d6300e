#pragma once

#include "Log10Pair.h"
#include "RampedBiquad.h"
#include "VantorParameters.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

// One band's filters, detector and smoothing state. Owned by the signal path
// and touched only by the audio thread (and by prepare while audio is stopped).
struct VantorBandState
{
    // Both channels share each section's coefficients; a mono bus uses channel 0.
    RampedBiquadSection<2> eqFilter;
    RampedBiquadSection<2> detectorFilter;
    double heldLevel = 0.0;
    std::int32_t holdRemaining = 0;
    BiquadDesignCache eqDesign;
    BiquadDesignCache detectorDesign;
    std::array<std::atomic<float>*, VantorParameters::numBandParameters> parameters{};
    double smoothedFrequency = 1000.0;
    double smoothedGainDb = 0.0;
    double smoothedQ = 1.0;
    double envelope = 0.0;
    double smoothedChangeDb = 0.0;
    double onMix = 1.0;
    std::int32_t holdLength = 1;

    // Peak hold: a new peak (or one within 0.0001 % of the held level) restarts
    // the hold; a falling level is held for holdLength samples, then followed.
    // Selects rather than branches: with a noisy signal the conditions change
    // at random and every mispredicted branch costs more than both sides.
    void updateHold (double level) noexcept
    {
        const bool peak = level >= 0.999999 * heldLevel;
        const bool expired = holdRemaining <= 0;
        heldLevel = (peak || expired) ? level : heldLevel;
        holdRemaining = peak ? holdLength : holdRemaining - (expired ? 0 : 1);
    }

    void updateEnvelope (double attackCoefficient, double releaseCoefficient) noexcept
    {
        const auto a = heldLevel > envelope ? attackCoefficient : releaseCoefficient;
        envelope = (1.0 - a) * heldLevel + a * envelope;
    }

    // 0.6 of a period of the band frequency, at most 25 ms, at least 1 sample.
    static std::int32_t computeHoldLength (double sampleRate, double frequency) noexcept
    {
        const auto u = 0.6 * sampleRate / std::max (frequency, 20.0);
        const auto t = 0.025 * sampleRate;
        return (std::int32_t) (u > t ? std::ceil (t) : std::ceil (std::max (u, 1.0)));
    }

    // Dynamic gain change in dB for an envelope (linear magnitude): soft-knee
    // ratio above the threshold, limited by |range| and signed like range.
    static double computeGainChangeDb (double envelopeLevel, double threshold, double ratio, double knee, double range) noexcept
    {
        const auto over = 20.0 * std::log10 (std::max (envelopeLevel, 1e-9)) - threshold;
        double w;

        if (knee > 0.0 && -knee / 2.0 < over && over < knee / 2.0)
            w = (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
        else
            w = over > 0.0 ? over : 0.0;

        const auto amount = (1.0 - 1.0 / std::max (ratio, 1.0)) * w;
        const auto limited = std::min (amount, std::abs (range));
        return range < 0.0 ? -limited : (range > 0.0 ? limited : 0.0);
    }

    // The gain computer of one block. Below silentBelow the change is exactly 0
    // and above saturatedAbove exactly the range (each bound with a margin of
    // one part in a million), so the logarithm is only taken in between.
    struct GainComputer
    {
        double threshold = 0.0, ratio = 1.0, knee = 0.0, range = 0.0;
        double silentBelow = std::numeric_limits<double>::infinity();
        double saturatedAbove = std::numeric_limits<double>::infinity();

        static GainComputer make (double threshold, double ratio, double knee, double range) noexcept
        {
            GainComputer g{threshold, ratio, knee, range};
            const auto slope = 1.0 - 1.0 / std::max (ratio, 1.0);

            if (!(slope > 0.0) || range == 0.0)
                return g; // never any change

            const auto quietOver = knee > 0.0 ? -knee / 2.0 : 0.0;
            const auto fullWidth = std::abs (range) / slope;
            const auto fullOver = (knee > 0.0 && fullWidth < knee / 2.0) ? std::sqrt (2.0 * knee * fullWidth) - knee / 2.0 : fullWidth;
            g.silentBelow = std::pow (10.0, (threshold + quietOver) / 20.0) * (1.0 - 1e-6);
            g.saturatedAbove = std::pow (10.0, (threshold + fullOver) / 20.0) * (1.0 + 1e-6);
            return g;
        }

        double changeDb (double envelopeLevel) const noexcept
        {
            if (!(envelopeLevel > silentBelow))
                return 0.0;

            if (envelopeLevel >= saturatedAbove)
                return range;

            return computeGainChangeDb (envelopeLevel, threshold, ratio, knee, range);
        }
    };

    // Two bands' gain computers side by side (lane 0 and lane 1), with the
    // same shortcuts and the formula in the same order, the logarithm taken by
    // log10Pair. A band that is off or not dynamic never changes.
    struct GainComputerPair
    {
        __m128d threshold, halfKnee, negativeHalfKnee, twoKnee, kneeOn, slope, absRange, range, cuts, boosts, silentBelow, saturatedAbove;

        static GainComputerPair make (const GainComputer& a, bool activeA, const GainComputer& b, bool activeB) noexcept
        {
            const auto pair = [] (double x, double y) { return _mm_set_pd (y, x); };
            const auto mask = [] (bool x, bool y) { return _mm_castsi128_pd (_mm_set_epi64x (y ? -1 : 0, x ? -1 : 0)); };
            const auto inf = std::numeric_limits<double>::infinity();
            return {pair (a.threshold, b.threshold),
                    pair (a.knee / 2.0, b.knee / 2.0),
                    pair (-a.knee / 2.0, -b.knee / 2.0),
                    pair (2.0 * a.knee, 2.0 * b.knee),
                    mask (a.knee > 0.0, b.knee > 0.0),
                    pair (1.0 - 1.0 / std::max (a.ratio, 1.0), 1.0 - 1.0 / std::max (b.ratio, 1.0)),
                    pair (std::abs (a.range), std::abs (b.range)),
                    pair (a.range, b.range),
                    mask (a.range < 0.0, b.range < 0.0),
                    mask (a.range > 0.0, b.range > 0.0),
                    pair (activeA ? a.silentBelow : inf, activeB ? b.silentBelow : inf),
                    pair (a.saturatedAbove, b.saturatedAbove)};
        }

        __m128d changeDb (__m128d envelopeLevel) const noexcept
        {
            const auto moving = _mm_cmpgt_pd (envelopeLevel, silentBelow);
            const auto saturated = _mm_cmpge_pd (envelopeLevel, saturatedAbove);
            const int moves = _mm_movemask_pd (moving);

            if (moves == 0)
                return _mm_setzero_pd();

            // Only the logarithm between the two shortcuts costs anything.
            if ((moves & ~_mm_movemask_pd (saturated)) == 0)
                return _mm_and_pd (moving, range);

            const auto over =
                _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (20.0), log10Pair (_mm_max_pd (_mm_set1_pd (1e-9), envelopeLevel))), threshold);
            const auto t = _mm_add_pd (over, halfKnee);
            const auto inKnee = _mm_and_pd (kneeOn, _mm_and_pd (_mm_cmplt_pd (negativeHalfKnee, over), _mm_cmplt_pd (over, halfKnee)));
            const auto w =
                select (inKnee, _mm_div_pd (_mm_mul_pd (t, t), twoKnee), _mm_and_pd (_mm_cmpgt_pd (over, _mm_setzero_pd()), over));
            const auto limited = _mm_min_pd (absRange, _mm_mul_pd (slope, w));
            const auto signedChange = _mm_or_pd (_mm_and_pd (cuts, _mm_xor_pd (limited, _mm_set1_pd (-0.0))), _mm_and_pd (boosts, limited));
            return _mm_and_pd (moving, select (saturated, range, signedChange));
        }

        static __m128d select (__m128d mask, __m128d a, __m128d b) noexcept
        {
            return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
        }
    };
};
