#pragma once

#include "CompressorTables.h"

#include <algorithm>

#include <emmintrin.h>

namespace velktorvik
{
// Attack and release of the gain-reduction envelope, with the automatic
// release that holds back after long heavy compression and lets short peaks
// go quickly. Audio thread, except reset (message thread, from prepare).
class Ballistics final
{
public:
    void reset() noexcept
    {
        gainReductionDb = 0.0;
        slowGainReductionDb = 0.0;
    }

    // Per block: the model's slow follower, fast release and floor factor.
    void setModel (const CompressorModel& model, double sampleRate) noexcept
    {
        slowRise = onePoleCoefficient (model.slowRiseSeconds, sampleRate);
        slowFall = onePoleCoefficient (model.slowFallSeconds, sampleRate);
        fastRelease = onePoleCoefficient (model.fastReleaseSeconds, sampleRate);
        floorFactor = model.floorFactor;
    }

    // One sample: target reduction (dB), attack and release coefficients, and
    // the automatic-release amount (0 .. 1). Answers the envelope in dB.
    // Both branches are computed and one is selected, so a target that
    // crosses the envelope every few samples costs no mispredictions.
    double process (double target, double attack, double release, double autoAmount) noexcept
    {
        const auto c = target > slowGainReductionDb ? slowRise : slowFall;
        slowGainReductionDb = (1.0 - c) * target + c * slowGainReductionDb;

        const auto e = gainReductionDb;
        const auto attacked = (1.0 - attack) * target + attack * e;
        const auto normal = (1.0 - release) * target + release * e;
        const auto floor = std::max (std::min (floorFactor * slowGainReductionDb, e), target);
        const auto fast = (1.0 - fastRelease) * floor + fastRelease * e;
        const auto released = normal + (fast - normal) * autoAmount;

        gainReductionDb = target > e ? attacked : released;
        return gainReductionDb;
    }

    // A run of frames with constant coefficients: envelope[n] = process
    // (target[n], ...), bit for bit.
    void processRun (const double* target, double* envelope, int count, double attack, double release, double autoAmount) noexcept
    {
        processRun (target, count, attack, release, autoAmount,
                    [envelope, count] (int n, __m128d pair) noexcept
                    {
                        _mm_store_sd (envelope + n, pair);

                        if (n + 1 < count)
                            _mm_storeh_pd (envelope + n + 1, pair);
                    });
    }

    // The same, handing each pair of envelope values (frames n and n + 1, the
    // upper lane 0 past an odd count's end) to consume (n, pair) as soon as
    // they exist. Work in consume that does not feed the next frame runs while
    // the envelope's serial chain waits on its own latency. An automatic-
    // release amount of exactly 0 or 1 drops its multiply (exact either way),
    // which shortens that chain.
    template <typename Consumer>
    void processRun (const double* target, int count, double attack, double release, double autoAmount, Consumer&& consume) noexcept
    {
        if (autoAmount == 0.0)
            run<0> (target, count, attack, release, autoAmount, consume);
        else if (autoAmount == 1.0)
            run<1> (target, count, attack, release, autoAmount, consume);
        else
            run<2> (target, count, attack, release, autoAmount, consume);
    }

    double getGainReductionDb() const noexcept { return gainReductionDb; }
    double getSlowGainReductionDb() const noexcept { return slowGainReductionDb; }

private:
    // autoMode 0: amount 0; 1: amount 1; 2: any amount. Written with SSE2
    // scalar selects: GCC turns the two comparisons into jumps, and a target
    // that crosses the envelope every few frames mispredicts them. Same
    // operations in the same order as process (min and max keep their operand
    // order for equal values).
    template <int autoMode, typename Consumer>
    void run (const double* target, int count, double attack, double release, double autoAmount, Consumer& consume) noexcept
    {
        const auto select = [] (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
        { return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse)); };

        const auto riseKeep = _mm_set_sd (slowRise), fallKeep = _mm_set_sd (slowFall);
        const auto riseTake = _mm_set_sd (1.0 - slowRise), fallTake = _mm_set_sd (1.0 - slowFall);
        const auto attackKeep = _mm_set_sd (attack), attackTake = _mm_set_sd (1.0 - attack);
        const auto releaseKeep = _mm_set_sd (release), releaseTake = _mm_set_sd (1.0 - release);
        const auto fastKeep = _mm_set_sd (fastRelease), fastTake = _mm_set_sd (1.0 - fastRelease);
        const auto factor = _mm_set_sd (floorFactor), amount = _mm_set_sd (autoAmount);

        auto e = _mm_set_sd (gainReductionDb);
        auto slow = _mm_set_sd (slowGainReductionDb);

        const auto step = [&] (const double* t0) noexcept
        {
            const auto t = _mm_load_sd (t0);
            const auto rising = _mm_cmpgt_sd (t, slow);
            slow = _mm_add_sd (_mm_mul_sd (select (rising, riseTake, fallTake), t), _mm_mul_sd (select (rising, riseKeep, fallKeep), slow));

            const auto attacked = _mm_add_sd (_mm_mul_sd (attackTake, t), _mm_mul_sd (attackKeep, e));
            const auto normal = _mm_add_sd (_mm_mul_sd (releaseTake, t), _mm_mul_sd (releaseKeep, e));
            auto released = normal;

            if constexpr (autoMode != 0)
            {
                // std::min (a, b) is b < a ? b : a, and _mm_min_sd (b, a) the same.
                const auto floor = _mm_max_sd (t, _mm_min_sd (e, _mm_mul_sd (factor, slow)));
                const auto fast = _mm_add_sd (_mm_mul_sd (fastTake, floor), _mm_mul_sd (fastKeep, e));
                const auto difference = _mm_sub_sd (fast, normal);
                released = _mm_add_sd (normal, autoMode == 1 ? difference : _mm_mul_sd (difference, amount));
            }

            e = select (_mm_cmpgt_sd (t, e), attacked, released);
            return e;
        };

        for (int n = 0; n < count; n += 2)
        {
            const auto first = step (target + n);
            const auto second = n + 1 < count ? step (target + n + 1) : _mm_setzero_pd();
            consume (n, _mm_unpacklo_pd (first, second));
        }

        gainReductionDb = _mm_cvtsd_f64 (e);
        slowGainReductionDb = _mm_cvtsd_f64 (slow);
    }

    double gainReductionDb = 0.0;
    double slowGainReductionDb = 0.0;
    double slowRise = 0.0, slowFall = 0.0, fastRelease = 0.0, floorFactor = 0.0;
};
} // namespace velktorvik
