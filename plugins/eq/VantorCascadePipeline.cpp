#include "VantorCascadePipeline.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

namespace
{
double laneMask (bool on) noexcept
{
    return on ? std::bit_cast<double> (~std::uint64_t{0}) : 0.0;
}
} // namespace

VantorCascadePipeline::VantorCascadePipeline() noexcept
{
    mixes.fill (1.0);
    mixesAllOne.fill (true);
    clear();
}

void VantorCascadePipeline::clear() noexcept
{
    numStages = 0;
    dryStage = -1;
    numDryStages = 0;
    for (auto* m : {masks.fromInput, masks.fromDry, masks.startsCarry})
        std::fill_n (m, VantorSectionLanes::numLanes, 0.0);
}

void VantorCascadePipeline::addStage (RampedBiquadSection<2>& section, From from, bool startsCarry) noexcept
{
    const int k = numStages++;
    auto& s = stages[(size_t)k];
    s.section = &section;
    s.from = from;
    s.startsCarry = startsCarry;
    s.mix = mixesOf (k);
    sections[(size_t)k] = &section;

    // A stage without a crossfade reads mixes of exactly 1 (the same as no
    // crossfade, bit for bit); the control pass writes the others.
    if (from == From::nothing && !mixesAllOne[(size_t)k])
        for (int n = 0; n < maxSamples; ++n)
            mixesOf (k)[n * mixStride] = 1.0;
    mixesAllOne[(size_t)k] = from == From::nothing;

    if (from == From::dry)
    {
        dryStage = k;
        ++numDryStages;
    }

    for (int l = 2 * k; l < 2 * k + 2; ++l)
    {
        masks.fromInput[l] = laneMask (from == From::input);
        masks.fromDry[l] = laneMask (from == From::dry);
        masks.startsCarry[l] = laneMask (startsCarry);
    }
}

// The stage count is a constant here, so the loop over the stages unrolls: each
// stage's branches (mode, glide, design point) sit at their own address and
// predict well, and its section lives in a local copy the compiler keeps in
// registers or on the stack for the chunk.
template <int count>
void VantorCascadePipeline::runStages (const Frame* dry, Frame* out, int numSamples, const int* designPoints, int numDesignPoints) noexcept
{
    constexpr int last = count - 1;
    RampedBiquadSection<2> section[count];
    __m128d value[count], carried[count];
    int point[count], nextSample[count];

    const auto pointAt = [designPoints, numDesignPoints] (int p) { return p < numDesignPoints ? designPoints[p] : -1; };

    for (int k = 0; k < count; ++k)
    {
        section[k] = *stages[(size_t)k].section;
        point[k] = 0;
        nextSample[k] = pointAt (0);
        value[k] = carried[k] = _mm_setzero_pd();
    }

    // Stage k on sample n; downstream first within a step, so each stage takes
    // what its predecessor made in the previous step before it is overwritten.
    const auto work = [&] (int k, int n)
    {
        const auto& stage = stages[(size_t)k];
        const auto& targetsOfStage = targets[(size_t)k];
        const auto dryIn = _mm_loadu_pd (dry[n].data());
        const auto in = k == 0 ? dryIn : value[k - 1];

        if (n == nextSample[k])
        {
            section[k].setTarget (targetsOfStage[(size_t)point[k]++]);
            nextSample[k] = pointAt (point[k]);
        }

        const auto filtered = section[k].process (in);

        if (stage.startsCarry)
            carried[k] = in;
        else
            carried[k] = k > 0 ? carried[k - 1] : _mm_setzero_pd();

        switch (stage.from)
        {
        case From::nothing:
            value[k] = filtered;
            break;
        case From::input:
            value[k] = crossfade (in, filtered, stage.mix[n * mixStride]);
            break;
        case From::dry:
            value[k] = crossfade (dryIn, filtered, stage.mix[n * mixStride]);
            break;
        case From::carried:
            value[k] = crossfade (carried[k], filtered, stage.mix[n * mixStride]);
            break;
        }

        if (k == last)
            _mm_storeu_pd (out[n].data(), value[k]);
    };

    // Filling and draining the pipeline: only stages with a sample in range.
    const auto partialStep = [&] (int i)
    {
        for (int k = last; k >= 0; --k)
            if (i - k >= 0 && i - k < numSamples)
                work (k, i - k);
    };

    const int full = std::min (last, numSamples + last);
    for (int i = 0; i < full; ++i)
        partialStep (i);

    for (int i = last; i < numSamples; ++i)
    {
#pragma GCC unroll 16
        for (int k = last; k >= 0; --k)
            work (k, i - k);
    }

    for (int i = std::max (last, numSamples); i < numSamples + last; ++i)
        partialStep (i);

    for (int k = 0; k < count; ++k)
        *stages[(size_t)k].section = section[k];
}

void VantorCascadePipeline::run (const Frame* dry, Frame* out, int numSamples, const int* designPoints, int numDesignPoints) noexcept
{
    using Kernel = void (VantorCascadePipeline::*) (const Frame*, Frame*, int, const int*, int) noexcept;
    static constexpr Kernel kernels[] = {
        &VantorCascadePipeline::runStages<1>,  &VantorCascadePipeline::runStages<2>,  &VantorCascadePipeline::runStages<3>,
        &VantorCascadePipeline::runStages<4>,  &VantorCascadePipeline::runStages<5>,  &VantorCascadePipeline::runStages<6>,
        &VantorCascadePipeline::runStages<7>,  &VantorCascadePipeline::runStages<8>,  &VantorCascadePipeline::runStages<9>,
        &VantorCascadePipeline::runStages<10>, &VantorCascadePipeline::runStages<11>, &VantorCascadePipeline::runStages<12>,
        &VantorCascadePipeline::runStages<13>, &VantorCascadePipeline::runStages<14>};
    static_assert (std::size (kernels) == maxStages);

    if (numStages <= 0 || numSamples <= 0)
        return;

    // The wide kernel knows one stage crossfading from the dry input.
    if (wideKernel != nullptr && numDryStages <= 1)
        runWide (dry, out, numSamples, designPoints, numDesignPoints);
    else
        (this->*kernels[numStages - 1]) (dry, out, numSamples, designPoints, numDesignPoints);
}

// A stage keeps one mix through the chunk: every sample's has the first one's bits.
bool VantorCascadePipeline::mixesSteady (int stage, int numSamples) noexcept
{
    const double* const m = mixesOf (stage);
    const auto first = std::bit_cast<std::uint64_t> (m[0]);
    for (int n = 1; n < numSamples; ++n)
        if (std::bit_cast<std::uint64_t> (m[n * mixStride]) != first)
            return false;
    return true;
}

void VantorCascadePipeline::runWide (const Frame* dry, Frame* out, int numSamples, const int* designPoints, int numDesignPoints) noexcept
{
    lanes.load (sections.data(), numStages, (numStages + 3) / 4 * 4);

    // Groups whose stages all hold mixes of exactly 1 leave out the
    // crossfade; groups whose mixes stay put (a smoothing settled short of
    // its target) take theirs from registers instead of every step's row.
    unsigned plainGroups = 0, steadyGroups = 0;
    for (int g = 0; 4 * g < numStages; ++g)
    {
        bool plain = true, steady = true;
        for (int k = 4 * g; k < 4 * g + 4; ++k)
        {
            const bool one = k >= numStages || mixesAllOne[(size_t)k] || chunkMixesOne[(size_t)k];
            plain = plain && one;
            steadyMixes[(size_t)k] = one ? 1.0 : mixesOf (k)[0];
            steady = steady && (one || chunkMixesSteady[(size_t)k] || mixesSteady (k, numSamples));
        }
        plainGroups |= plain ? 1u << g : 0u;
        steadyGroups |= steady ? 1u << g : 0u;
    }

    bool nonFinite = false;
    VantorWideKernels::CascadeRun run{&lanes,       numStages, masks.fromInput,   masks.fromDry,   masks.startsCarry, dryStage,
                                      mixes.data(), mixStride, targets[0].data(), maxDesignPoints, designPoints,      numDesignPoints,
                                      dry,          out,       numSamples,        plainGroups};
    run.steadyMixes = steadyMixes.data();
    run.steadyMixGroups = steadyGroups;
    run.checkEveryStep = false;
    run.leftNonFinite = &nonFinite;
    wideKernel (run);

    // A section blew up somewhere in the chunk: again from the chunk's
    // start, each step silencing and restarting a section whose y is not finite.
    if (nonFinite)
    {
        lanes.load (sections.data(), numStages, (numStages + 3) / 4 * 4);
        run.checkEveryStep = true;
        wideKernel (run);
    }

    lanes.store (sections.data());
}
