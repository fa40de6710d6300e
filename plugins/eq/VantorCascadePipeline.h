#pragma once

#include "RampedBiquad.h"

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

    using Frame = std::array<double, 2>;

    // What a stage's filtered value is crossfaded from, by its mix of each sample.
    enum class From
    {
        nothing, // the filtered value as it is (mix always 1)
        input,   // the stage's own input: an EQ band switched in and out
        dry,     // the chunk's dry input: the end of the high-pass cascade
        carried  // the value before the low-pass cascade: its end
    };

    void clear() noexcept { numStages = 0; }

    // startsCarry: this stage's input is kept for a later stage that crossfades
    // from `carried`. mix holds one value per sample of the chunk (or nullptr
    // with `nothing`).
    void addStage (RampedBiquadSection<2>& section, From from, bool startsCarry, const double* mix) noexcept;

    int getNumStages() const noexcept { return numStages; }

    // The target a stage glides to from the given design point of the chunk on.
    BiquadCoefficients& target (int stage, int designPoint) noexcept { return stages[(size_t)stage].targets[(size_t)designPoint]; }

    // dry: the guarded input; out: the chain's output; designPoints: ascending
    // sample indices where each stage takes its next target.
    void run (const Frame* dry, Frame* out, int numSamples, const int* designPoints, int numDesignPoints) noexcept;

    // out = from + (to - from) x mix on both lanes. A settled mix of exactly 0
    // or 1 takes one side directly (the same value up to the last bit).
    static void crossfade (Frame& out, const Frame& from, const Frame& to, double mix) noexcept
    {
        if (mix == 1.0)
            out = to;
        else if (mix == 0.0)
            out = from;
        else
            for (size_t c = 0; c < 2; ++c)
                out[c] = from[c] + (to[c] - from[c]) * mix;
    }

private:
    struct Stage
    {
        RampedBiquadSection<2>* section = nullptr;
        const double* mix = nullptr;
        From from = From::nothing;
        bool startsCarry = false;
        std::array<BiquadCoefficients, maxDesignPoints> targets;
    };

    // What passes from one stage to the next.
    struct Slot
    {
        Frame value{}, carried{};
    };

    std::array<Stage, maxStages> stages;
    std::array<Slot, maxStages> slots;
    std::array<int, maxStages> nextPoint{};
    int numStages = 0;
};
