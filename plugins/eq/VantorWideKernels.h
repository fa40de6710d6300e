#pragma once

#include "RampedBiquad.h"
#include "VantorBandState.h"

#include <array>

// Up to 16 filter sections as lanes (lane 2s + c: section s, channel c),
// loaded from and stored back to the sections themselves around a run of
// samples; lanes past the loaded sections idle as identities on silence.
// Audio thread.
struct VantorSectionLanes
{
    static constexpr int maxSections = 16;
    static constexpr int numLanes = 2 * maxSections;

    alignas (64) double k[5][numLanes];
    alignas (64) double step[5][numLanes];
    alignas (64) double target[5][numLanes];
    alignas (64) double s1[numLanes];
    alignas (64) double s2[numLanes];
    alignas (64) double remaining[numLanes];
    bool initialised[maxSections];
    int numSections = 0;
    bool ramping = false; // some loaded section was gliding

    // Loads count sections and idles the rest up to sectionsToFill.
    void load (RampedBiquadSection<2>* const* sections, int count, int sectionsToFill) noexcept;
    void store (RampedBiquadSection<2>* const* sections) const noexcept;

    // RampedBiquadSection<2>::setTarget on section s's lanes; answers whether
    // a glide started.
    bool setTarget (int s, const BiquadCoefficients& next) noexcept
    {
        const int l = 2 * s;
        if (initialised[s] && next == BiquadCoefficients{target[0][l], target[1][l], target[2][l], target[3][l], target[4][l]})
            return false; // the usual case: nothing new
        return changeTarget (s, next);
    }

private:
    bool changeTarget (int s, const BiquadCoefficients& next) noexcept;
};

// The per-sample work of the signal path in wide registers, AVX2 or AVX-512,
// chosen once at run time: the band recurrences of the control pass
// (detector sections, linked level, peak hold, envelope, gain computer,
// smoothed change and on mix) and the EQ chain's pipeline, four stages to a
// group of eight lanes. Every lane does the same IEEE operations in the same
// order as the SSE2 code of the signal path and the pipeline, so both give the
// same bits; the SSE2 code stays the path of machines without AVX2. Compiled
// without contracted multiply-adds.
// Threads: choose on the message thread (prepare); kernels on the audio thread.
class VantorWideKernels final
{
public:
    static constexpr int numBands = 6;
    static constexpr int numLanes = 8; // per-band values: lanes 6 and 7 idle
    using Frame = std::array<double, 2>;

    // Per-band values in lanes, fixed for a block.
    struct BlockLanes
    {
        alignas (64) double attack[numLanes], release[numLanes], onTarget[numLanes];
        alignas (64) double external[16];
        bool anyExternal = false;

        // The gain computers' constants as the kernels pack the envelopes:
        // four samples of six bands in three registers, lane l of band l % 6.
        static constexpr int numPackedLanes = 24;
        struct Packed
        {
            alignas (64) double threshold[numPackedLanes], halfKnee[numPackedLanes], negativeHalfKnee[numPackedLanes],
                twoKnee[numPackedLanes], kneeOn[numPackedLanes], slope[numPackedLanes], absRange[numPackedLanes], range[numPackedLanes],
                cuts[numPackedLanes], boosts[numPackedLanes], silentBelow[numPackedLanes], saturatedAbove[numPackedLanes];
        };
        Packed packed;
        // Among the bands that can change their gain: every one cuts, every
        // one boosts, every one has a knee, none has one.
        bool cutsOnly = true, boostsOnly = true, kneesEverywhere = true, noKnees = true;

        // active: the band is on and dynamic (else its change stays 0).
        void set (int band, const VantorBandState::GainComputer& g, bool active, double attackCoefficient, double releaseCoefficient,
                  bool on, bool isExternal) noexcept;
        void clear() noexcept;
    };

    // The running per-band state, in lanes (0 .. 5 the bands).
    struct StateLanes
    {
        alignas (64) double held[numLanes], remaining[numLanes], envelope[numLanes],
            holdLength[numLanes], changeDb[numLanes], onMix[numLanes];
    };

    // One run of the band recurrences between two design steps.
    struct BandRun
    {
        const BlockLanes* block;
        StateLanes* state;
        VantorSectionLanes* detectors;
        const Frame* dry;
        const Frame* side; // the detector input of external bands
        const bool* solo;  // per band
        bool anySolo;
        bool stereo;
        Frame* soloSum;           // per sample, when anySolo
        double* const* bandOnMix; // per band: the sample's mix at [n * mixStride]
        int mixStride;
        double K, Cdyn;
        bool mixesSettled = false; // every on mix stays as it is: bandOnMix needs no writing
        // Where not nullptr: the changes as they stand before each design
        // point of the run (firstPoint, then every 16 samples), numLanes
        // doubles a point. firstPoint is at or after the run's start.
        double* pointChanges = nullptr;
        int firstPoint = 0;
    };

    // One chunk of the EQ chain's pipeline: stage k works on sample i - k in
    // step i. Lane masks (every bit set for "yes") say each stage's crossfade;
    // a stage without one has mixes of exactly 1.
    struct CascadeRun
    {
        VantorSectionLanes* sections; // the stages, loaded
        int numStages;
        const double* fromInput;   // lane masks, per stage and channel
        const double* fromDry;     // (the rest from the carried value)
        const double* startsCarry; //
        int dryStage;              // the stage crossfading from the dry input, or -1
        const double* mixes;       // step i's mix of stage k at [i * mixStride + k]
        int mixStride;
        const BiquadCoefficients* targets; // stage k's target from design point p at [k * targetStride + p]
        int targetStride;
        const int* designPoints; // strictly ascending
        int numDesignPoints;
        const Frame* dry;
        Frame* out;
        int numSamples;
        unsigned plainGroups; // bit g: every stage of group g has mixes of exactly 1, no crossfade

        static constexpr int maxSteps = 256; // numSamples + numStages - 1 at most
        const double* steadyMixes = nullptr; // stage k's mix at [k] where its group is steady
        unsigned steadyMixGroups = 0;        // bit g: each stage of group g keeps one mix through the chunk
        // Every step checks its sections for a blow-up (as the SSE2 code
        // does); else only the chunk's end does and says so here, and the
        // caller runs the chunk again from its start with this set.
        bool checkEveryStep = true;
        bool* leftNonFinite = nullptr;
    };

    using BandKernel = void (*) (const BandRun&, int begin, int end) noexcept;
    using CascadeKernel = void (*) (const CascadeRun&) noexcept;

    // The signal path's chunk ends, several frames a step with the SSE2
    // code's operations on each sample: each does frames [0, n) for the
    // largest n its step fits in count, answers n, and leaves the rest to
    // the SSE2 code. right: nullptr for a mono bus (its lane 1 stays 0 and
    // only left is written).
    // guard: the input as frames, non-finite samples to 0.
    using GuardKernel = int (*) (const float* left, const float* right, int count, Frame* dry) noexcept;
    // output: y = (m x gain - dry) x wet + dry to float, non-finite to 0,
    // m the chain's frame or, with soloScale > 0, the solo sum divided by it.
    using OutputKernel = int (*) (const Frame* chain, const Frame* dry, const double* gain, const double* wet, double soloScale,
                                  float* left, float* right, int count) noexcept;

    enum class Width
    {
        sse2, // the code of the signal path and the pipeline themselves
        avx2,
        avx512
    };

    struct Set
    {
        Width width = Width::sse2;
        BandKernel bands = nullptr;
        CascadeKernel cascade = nullptr;
        GuardKernel guard = nullptr;
        OutputKernel output = nullptr;
    };

    // The widest kernels this machine runs within the limit (none for SSE2).
    static Set choose() noexcept;
    static bool machineRuns (Width width) noexcept;
    static const char* describe (Width width) noexcept;

    // Tests: the widest kernels the next choice may take (the widest of all by default).
    static void limitWidth (Width widest) noexcept;

private:
    static Set avx2() noexcept;
    static Set avx512() noexcept;
};
