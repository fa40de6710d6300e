#pragma once

#include "Ballistics.h"
#include "GainPass.h"
#include "LevelDetector.h"
#include "SideChainFilter.h"
#include "TargetPass.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace velktorvik
{
// Parameter values as the tree holds them (dB, Hz, %, choice indices, 0/1),
// read once per block.
struct ControlValues
{
    float threshold = -10.0f;
    float makeup = 0.0f;
    float attack = 4.0f;
    float release = 4.0f;
    float ratio = 1.0f;
    float hpf = 0.0f;
    float mix = 100.0f;
    float trim = 0.0f;
    float in = 1.0f;
    float reference = 1.0f;
};

// The twelve control values, each ramped linearly over 20 ms.
struct ControlSmoothers
{
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Smoother makeupGain, mixAmount, trimGain, inAmount, thresholdDb, scFilterHz, slope, kneeDb, attackSeconds, releaseSeconds, autoRelease,
        referenceAmount;
};

// The compressor's whole signal path without any plug-in wrapper: one gain
// per sample frame from the stereo-linked side-chain, applied to every
// channel. prepare runs on the message thread while no block runs; process on
// the audio thread. Nothing here allocates or locks.
class TorvikCore final
{
public:
    // Message thread: clears all detector state and puts every smoother on
    // its target.
    void prepare (double sampleRate, const ControlValues& values) noexcept;

    // Copies the detector-side controls into their smoothers, jumping or
    // starting a 20 ms ramp. Audio thread (message thread from prepare).
    void updateParameters (const ControlValues& values, bool jump) noexcept;

    // Audio thread: processes up to two channels in place.
    void process (float* const* channels, int numChannels, int numSamples, const ControlValues& values) noexcept;

    // Gain reduction for the meter: 0 while the compressor is switched out.
    float meterValue() const noexcept;

    const ControlSmoothers& getSmoothers() const noexcept { return smoothers; }
    double getGainReductionDb() const noexcept { return ballistics.getGainReductionDb(); }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    // Values fixed for one block.
    struct BlockSetup
    {
        int ratioIndex = 1;
        double releaseScale = 1.0, programFactor1 = 1.0, programFactor2 = 1.0;
        bool programFactors = false, referenceNeeded = false;
        bool filterRamps = false, attackRamps = false, releaseRamps = false;
        SideChainFilter::Coefficients filter;
        double attackCoefficient = 0.0, releaseCoefficient = 0.0;
    };

    template <int numChannels> void processRamping (float* const* channels, int numSamples, BlockSetup setup) noexcept;
    template <int numChannels> void processSteady (float* const* channels, int numSamples, const BlockSetup& setup) noexcept;

    double sampleRate = 44100.0;
    ControlSmoothers smoothers;
    SideChainFilter sideChain;
    LevelDetector detector;
    Ballistics ballistics;
    // The widest forms of the vector passes this processor runs, chosen once.
    TargetPass::Kernel targetPass = TargetPass::choose();
    GainPass::Kernel gainPass = GainPass::choose();
};
} // namespace velktorvik
