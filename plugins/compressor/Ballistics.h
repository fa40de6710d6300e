#pragma once

#include "CompressorTables.h"

#include <algorithm>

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
    // (target[n], ...), bit for bit. An automatic-release amount of exactly 0
    // or 1 drops its multiply (exact either way), which shortens the chain
    // from one frame to the next.
    void processRun (const double* target, double* envelope, int count, double attack, double release, double autoAmount) noexcept
    {
        if (autoAmount == 0.0)
            run<0> (target, envelope, count, attack, release, autoAmount);
        else if (autoAmount == 1.0)
            run<1> (target, envelope, count, attack, release, autoAmount);
        else
            run<2> (target, envelope, count, attack, release, autoAmount);
    }

    double getGainReductionDb() const noexcept { return gainReductionDb; }
    double getSlowGainReductionDb() const noexcept { return slowGainReductionDb; }

private:
    // autoMode 0: amount 0; 1: amount 1; 2: any amount.
    template <int autoMode>
    void run (const double* target, double* envelope, int count, double attack, double release, double autoAmount) noexcept
    {
        auto e = gainReductionDb;
        auto slow = slowGainReductionDb;

        for (int n = 0; n < count; ++n)
        {
            const auto t = target[n];
            const auto c = t > slow ? slowRise : slowFall;
            slow = (1.0 - c) * t + c * slow;

            const auto attacked = (1.0 - attack) * t + attack * e;
            const auto normal = (1.0 - release) * t + release * e;
            auto released = normal;

            if constexpr (autoMode != 0)
            {
                const auto floor = std::max (std::min (floorFactor * slow, e), t);
                const auto fast = (1.0 - fastRelease) * floor + fastRelease * e;
                released = autoMode == 1 ? normal + (fast - normal) : normal + (fast - normal) * autoAmount;
            }

            e = t > e ? attacked : released;
            envelope[n] = e;
        }

        gainReductionDb = e;
        slowGainReductionDb = slow;
    }

    double gainReductionDb = 0.0;
    double slowGainReductionDb = 0.0;
    double slowRise = 0.0, slowFall = 0.0, fastRelease = 0.0, floorFactor = 0.0;
};
} // namespace velktorvik
