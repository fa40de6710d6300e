#include "VantorCascadePipeline.h"

#include <algorithm>

void VantorCascadePipeline::addStage (RampedBiquadSection<2>& section, From from, bool startsCarry, const double* mix) noexcept
{
    auto& s = stages[(size_t)numStages++];
    s.section = &section;
    s.from = from;
    s.startsCarry = startsCarry;
    s.mix = mix;
}

void VantorCascadePipeline::run (const Frame* dry, Frame* out, int numSamples, const int* designPoints, int numDesignPoints) noexcept
{
    std::fill (nextPoint.begin(), nextPoint.end(), 0);
    const int last = numStages - 1;

    for (int i = 0; i < numSamples + last; ++i)
    {
        // Downstream first: each stage takes what its predecessor made in the
        // previous step, before the predecessor overwrites it.
        const int kHigh = std::min (last, i);
        const int kLow = std::max (0, i - numSamples + 1);

        for (int k = kHigh; k >= kLow; --k)
        {
            const int n = i - k;
            auto& stage = stages[(size_t)k];
            auto& slot = slots[(size_t)k];
            const Slot& in = k == 0 ? Slot{dry[n], {}} : slots[(size_t)k - 1];

            auto& point = nextPoint[(size_t)k];
            if (point < numDesignPoints && designPoints[point] == n)
                stage.section->setTarget (stage.targets[(size_t)point++]);

            auto filtered = in.value;
            stage.section->process (filtered.data());

            slot.carried = stage.startsCarry ? in.value : in.carried;

            switch (stage.from)
            {
            case From::nothing:
                slot.value = filtered;
                break;
            case From::input:
                crossfade (slot.value, in.value, filtered, stage.mix[n]);
                break;
            case From::dry:
                crossfade (slot.value, dry[n], filtered, stage.mix[n]);
                break;
            case From::carried:
                crossfade (slot.value, slot.carried, filtered, stage.mix[n]);
                break;
            }

            if (k == last)
                out[n] = slot.value;
        }
    }
}
