#pragma once

#include "RampedBiquad.h"
#include "VantorWideKernels.h"

#include <array>

// The EQ chain's serial sections (high-pass cascade, six bands, low-pass
// cascade) run as a pipeline over a chunk of samples: in step i, stage k works
// on sample i - k. No dependency then runs through every section within one
// sample, so the sections of one step overlap in the CPU, while each section
// still sees its samples in order with the same arithmetic as a per-sample
// chain. New coefficient targets reach a stage just before it works on the
// sample they were designed for. Audio thread only.
class VantorCascadePipeline final
{
public:
    static constexpr int maxStages = 14;
    static constexpr int maxSamples = 128;
    static constexpr int maxDesignPoints = maxSamples / 16 + 1;
    // The mixes of step i sit side by side, so a wide kernel reads a row.
    static constexpr int mixStride = VantorSectionLanes::maxSections;
    static_assert (maxStages <= mixStride);
    static_assert (maxSamples + maxStages - 1 <= VantorWideKernels::CascadeRun::maxSteps);

    using Frame = std::array<double, 2>;

    // What a stage's filtered value is crossfaded from, by its mix of each sample.
    enum class From
    {
        nothing, // the filtered value as it is (mix always 1)
        input,   // the stage's own input: an EQ band switched in and out
        dry,     // the chunk's dry input: the end of the high-pass cascade
        carried  // the value before the low-pass cascade: its end
    };

    VantorCascadePipeline() noexcept;

    // nullptr: the SSE2 stages.
    void useKernel (VantorWideKernels::CascadeKernel kernel) noexcept { wideKernel = kernel; }

    void clear() noexcept;

    // startsCarry: this stage's input is kept for a later stage that crossfades
    // from `carried`. Its mixes (unused with `nothing`) go to mixesOf.
    void addStage (RampedBiquadSection<2>& section, From from, bool startsCarry) noexcept;

    // Sample n's mix of a stage at [n * mixStride], n < maxSamples.
    double* mixesOf (int stage) noexcept { return mixes.data() + stage * mixStride + stage; }

    // The control pass says, before a run, whether a crossfading stage's mixes
    // of the chunk are all exactly 1 (its smoothing settled on): a wide kernel
    // then leaves out the crossfade of a group whose stages all are (the same
    // bits, and off the pipeline's critical path).
    void setMixesOne (int stage, bool allOne) noexcept { chunkMixesOne[(size_t)stage] = allOne; }
    // And whether they all hold one value (a smoothing settled short of its
    // target): the wide kernel then need not scan the column to know it.
    void setMixesSteady (int stage, bool steady) noexcept { chunkMixesSteady[(size_t)stage] = steady; }

    int getNumStages() const noexcept { return numStages; }

    // The target a stage glides to from the given design point of the chunk on.
    BiquadCoefficients& target (int stage, int designPoint) noexcept { return targets[(size_t)stage][(size_t)designPoint]; }

    // dry: the guarded input; out: the chain's output; designPoints: ascending
    // sample indices where each stage takes its next target.
    void run (const Frame* dry, Frame* out, int numSamples, const int* designPoints, int numDesignPoints) noexcept;

    // out = from + (to - from) x mix on both lanes. A settled mix of exactly 0
    // or 1 takes one side directly (the same value up to the last bit).
    static void crossfade (Frame& out, const Frame& from, const Frame& to, double mix) noexcept
    {
        _mm_storeu_pd (out.data(), crossfade (_mm_loadu_pd (from.data()), _mm_loadu_pd (to.data()), mix));
    }

    static __m128d crossfade (__m128d from, __m128d to, double mix) noexcept
    {
        if (mix == 1.0)
            return to;
        if (mix == 0.0)
            return from;
        return _mm_add_pd (from, _mm_mul_pd (_mm_sub_pd (to, from), _mm_set1_pd (mix)));
    }

private:
    template <int count>
    void runStages (const Frame* dry, Frame* out, int numSamples, const int* designPoints, int numDesignPoints) noexcept;
    void runWide (const Frame* dry, Frame* out, int numSamples, const int* designPoints, int numDesignPoints) noexcept;
    bool mixesSteady (int stage, int numSamples) noexcept;

    struct Stage
    {
        RampedBiquadSection<2>* section = nullptr;
        const double* mix = nullptr;
        From from = From::nothing;
        bool startsCarry = false;
    };

    // Lane masks of the stages' crossfades, for the wide kernel.
    struct Masks
    {
        alignas (64) double fromInput[VantorSectionLanes::numLanes], fromDry[VantorSectionLanes::numLanes],
            startsCarry[VantorSectionLanes::numLanes];
    };

    std::array<Stage, maxStages> stages;
    std::array<RampedBiquadSection<2>*, maxStages> sections{};
    std::array<std::array<BiquadCoefficients, maxDesignPoints>, maxStages> targets;
    std::array<double, (maxSamples + mixStride) * mixStride> mixes;
    std::array<bool, maxStages> mixesAllOne; // a stage's column holds only 1
    std::array<bool, maxStages> chunkMixesOne{};
    std::array<bool, maxStages> chunkMixesSteady{};
    alignas (64) std::array<double, mixStride> steadyMixes{};
    int numStages = 0;
    int dryStage = -1, numDryStages = 0;
    Masks masks;
    VantorSectionLanes lanes;
    VantorWideKernels::CascadeKernel wideKernel = nullptr;
};
