#pragma once

#include "AnalyserFifo.h"
#include "VantorBandState.h"
#include "VantorCascadePipeline.h"
#include "VantorMeters.h"
#include "VantorParameters.h"
#include "VantorWideKernels.h"

#include <array>
#include <bit>
#include <cstdint>

// The whole EQ chain per sample and channel: input guard, high-pass cascade,
// six dynamic bands, low-pass cascade, detector solo, output trim, bypass
// crossfade, output guard. No latency; double precision inside.
//
// Threads: bindParameters and prepare on the message thread while audio is
// stopped; process on the audio thread (no allocation, no lock).
class VantorSignalPath final
{
public:
    static constexpr int numBands = VantorParameters::numBands;
    static constexpr int maxSections = 4;

    VantorSignalPath (VantorMeters& metersToPublish, AnalyserFifo& fifoToFeed);

    void bindParameters (const VantorParameters::Pointers& pointers);

    void prepare (double sampleRate);

    // One or two main channels processed in place; any other count passes
    // unchanged. The side-chain may have zero or more channels.
    void process (float* const* channels, int numChannels, const float* const* sidechain, int numSidechainChannels, int numSamples,
                  bool bypassed) noexcept;

    // Read-only views for tests.
    const VantorBandState& getBand (int index) const noexcept { return bands[(size_t)index]; }
    const RampedBiquadSection<2>& getHighPassSection (int section) const noexcept { return highPass[(size_t)section]; }
    int getDesignCounter() const noexcept { return designCounter; }
    // Which registers run the bands and the chain ("SSE2", "AVX2", "AVX-512").
    const char* getKernelName() const noexcept { return VantorWideKernels::describe (kernels.width); }

private:
    using Pipeline = VantorCascadePipeline;

    struct BandSnapshot
    {
        double frequency, gain, q, attackCoefficient, releaseCoefficient;
        VantorBandState::GainComputer gainComputer;
        bool on, dyn, solo, external;
        int shape;
    };

    // Parameters and constants of one block.
    struct BlockSettings
    {
        std::array<BandSnapshot, numBands> bands;
        std::array<VantorBandState::GainComputerPair, numBands / 2> gainComputers;
        VantorWideKernels::BlockLanes lanes; // for a wide band kernel
        bool anySolo = false;
        int soloCount = 0;
        int nH = 1, nL = 1;
        std::array<double, maxSections> qH{}, qL{};
        double hpFrequencyTarget, lpFrequencyTarget, hpOnTarget, lpOnTarget, outputGainTarget, wetTarget;
        double K, C16, Cdyn;
    };

    // Per-sample values of one chunk, handed from the control pass to the
    // pipeline and the output stage. Sized once with the object.
    struct Scratch
    {
        static constexpr size_t size = Pipeline::maxSamples;
        std::array<Pipeline::Frame, size> dry, wet, soloSum, side;
        std::array<double, size> wetMix, outputGain;
        std::array<int, Pipeline::maxDesignPoints> designPoints;
        int numDesignPoints = 0;
    };

    template <int numChannels>
    void processKernel (float* const* channels, const float* const* sidechain, int numSidechainChannels, int numSamples,
                        bool bypassed) noexcept;
    template <int numChannels>
    void runControl (const BlockSettings& block, const float* const* sidechain, int numSidechainChannels, int offset, int count) noexcept;
    void designStep (const BlockSettings& block, RampedBiquadSection<2>* detectors, double* holdLengths, const double* changeDb) noexcept;
    void buildPipeline (const BlockSettings& block) noexcept;
    void fillSettledColumns (const BlockSettings& block, const double* onMix, bool mixesSettled) noexcept;
    void keepDesignsSettledFor (const BlockSettings& block) noexcept;
    bool detectorsHold (const BlockSettings& block) const noexcept;

    // A value smoothed every sample and the rows it is written to.
    struct SmoothedRows
    {
        double& value;
        double target;
        double* rows;
        int stride;
    };
    void fillSettledRows (const BlockSettings& block, const SmoothedRows* smoothed, bool* rowsHold) noexcept;

    VantorMeters& meters;
    AnalyserFifo& analyserFifo;
    std::array<VantorBandState, numBands> bands;
    VantorParameters::Pointers global;

    using Cascade = std::array<RampedBiquadSection<2>, maxSections>;
    Cascade highPass, lowPass;
    std::array<BiquadDesignCache, maxSections> highPassDesign, lowPassDesign;
    double sampleRate = 48000.0;
    double wetMix = 1.0;
    double hpOnMix = 0.0;
    double lpOnMix = 0.0;
    double hpFrequency = 25.0;
    double lpFrequency = 18000.0;
    double outputGain = 1.0;
    std::int32_t designCounter = 0;
    Pipeline pipeline;
    Scratch scratch;
    VantorWideKernels::Set kernels; // none: the SSE2 code
    VantorSectionLanes detectorLanes;

    // Rows (every row a chunk can have) that hold one settled value, each
    // with its value's bits, and the stage layout they were filled for: a
    // fill stays valid while its value keeps its bits and the layout holds.
    template <int count> struct SettledFills
    {
        std::array<std::uint64_t, count> bits{};
        std::array<bool, count> filled{};
        int nH = 0, nL = 0;

        void forLayout (int h, int l) noexcept
        {
            if (nH == h && nL == l)
                return;
            filled.fill (false);
            nH = h;
            nL = l;
        }

        // Writes value to rows[n * stride] unless slot already holds it;
        // a slot whose value is not settled is forgotten.
        void keep (int slot, bool settled, double value, double* rows, int stride) noexcept
        {
            const auto i = (size_t)slot;
            const auto valueBits = std::bit_cast<std::uint64_t> (value);
            if (!settled || (filled[i] && bits[i] == valueBits))
            {
                filled[i] = filled[i] && settled;
                return;
            }
            for (int n = 0; n < Pipeline::maxSamples; ++n)
                rows[n * stride] = value;
            filled[i] = true;
            bits[i] = valueBits;
        }
    };

    // The band columns of the pipeline's mixes, by stage.
    SettledFills<Pipeline::maxStages> settledColumns;

    // The block snapshot's values that cost an exponential, a power or a
    // cosine, kept with the raw parameter bits they came from: a block whose
    // parameters did not move takes the same numbers without computing them.
    // Cleared by prepare (the rate changes the time coefficients).
    struct SnapshotCache
    {
        struct Entry
        {
            std::array<std::uint32_t, 4> raw{};
            bool valid = false;

            // Whether these raw values are, bit for bit, those of the last
            // time; remembers them either way.
            bool same (float a, float b = 0.0f, float c = 0.0f, float d = 0.0f) noexcept
            {
                const std::array<std::uint32_t, 4> now{std::bit_cast<std::uint32_t> (a), std::bit_cast<std::uint32_t> (b),
                                                       std::bit_cast<std::uint32_t> (c), std::bit_cast<std::uint32_t> (d)};
                const bool hit = valid && now == raw;
                raw = now;
                valid = true;
                return hit;
            }
        };
        struct Band
        {
            Entry attack, release, gainComputer;
            double attackCoefficient = 0.0, releaseCoefficient = 0.0;
            VantorBandState::GainComputer computer;
        };
        std::array<Band, numBands> bands;
        Entry output;
        double outputGain = 1.0;
        double K = 0.0, C16 = 0.0, Cdyn = 0.0;                             // the rate's smoothing coefficients
        std::array<std::array<double, maxSections>, maxSections + 1> qs{}; // [n][j]: butterworthQ (n, j)
    };
    SnapshotCache snapshotCache;

    // The rows of the smoothed cascade on mixes, wet mix and output gain.
    static constexpr int numSmoothedRows = 4;
    SettledFills<numSmoothedRows> settledRows;

    // Whether the last design step moved no smoothed value, with the gain
    // changes it had and the block's design targets it worked toward: the
    // next step with the same inputs takes the caches' coefficients as they
    // are. Cleared by prepare (sections restart, caches may hold another rate).
    struct DesignSettled
    {
        using Key = std::array<std::uint64_t, 4 + 4 * numBands>;
        bool nothingMoved = false;
        std::array<double, numBands> changeDb{};
        Key key{};
    };
    DesignSettled designSettled;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorSignalPath)
};
