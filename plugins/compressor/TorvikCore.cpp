#include "TorvikCore.h"

#include "GainComputer.h"

namespace velktorvik
{
namespace
{
void setTarget (ControlSmoothers::Smoother& smoother, float value, bool jump) noexcept
{
    if (jump)
        smoother.setCurrentAndTargetValue (value);
    else
        smoother.setTargetValue (value);
}
} // namespace

void TorvikCore::prepare (double newSampleRate, const ControlValues& values) noexcept
{
    sampleRate = newSampleRate;
    sideChain.reset();
    detector.reset();
    ballistics.reset();

    const auto rampLength = static_cast<int> (std::floor (0.02 * sampleRate));

    for (auto* s : {&smoothers.makeupGain, &smoothers.mixAmount, &smoothers.trimGain, &smoothers.inAmount, &smoothers.thresholdDb,
                    &smoothers.scFilterHz, &smoothers.slope, &smoothers.kneeDb, &smoothers.attackSeconds, &smoothers.releaseSeconds,
                    &smoothers.autoRelease, &smoothers.referenceAmount})
        s->reset (rampLength);

    smoothers.makeupGain.setCurrentAndTargetValue ((float)dbToGain (values.makeup));
    smoothers.mixAmount.setCurrentAndTargetValue (values.mix / 100.0f);
    smoothers.trimGain.setCurrentAndTargetValue ((float)dbToGain (values.trim));
    smoothers.inAmount.setCurrentAndTargetValue (values.in);
    smoothers.referenceAmount.setCurrentAndTargetValue (values.reference > 0.5f ? 1.0f : 0.0f);

    updateParameters (values, true);
}

void TorvikCore::updateParameters (const ControlValues& values, bool jump) noexcept
{
    const auto ratioIndex = (size_t)choiceIndex (values.ratio, maxRatioIndex);
    const auto releaseIndex = choiceIndex (values.release, maxReleaseIndex);
    const auto attackIndex = (size_t)choiceIndex (values.attack, maxAttackIndex);

    setTarget (smoothers.thresholdDb, values.threshold, jump);
    setTarget (smoothers.scFilterHz, values.hpf, jump);
    setTarget (smoothers.slope, (float)(1.0 - 1.0 / ratios[ratioIndex]), jump);
    setTarget (smoothers.kneeDb, (float)kneeWidthsDb[ratioIndex], jump);
    setTarget (smoothers.attackSeconds, (float)(attackMilliseconds[attackIndex] * 0.001), jump);
    setTarget (smoothers.releaseSeconds, (float)releaseSeconds[(size_t)std::min (releaseIndex, 3)], jump);
    setTarget (smoothers.autoRelease, releaseIndex == autoReleaseIndex ? 1.0f : 0.0f, jump);
}

void TorvikCore::process (float* const* channels, int numChannels, int numSamples, const ControlValues& values) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    auto& s = smoothers;

    updateParameters (values, false);

    const auto referenceMode = values.reference > 0.5f;
    s.referenceAmount.setTargetValue (referenceMode ? 1.0f : 0.0f);
    const auto& model = referenceMode ? referenceModel : originalModel;
    ballistics.setModel (model, sampleRate);
    detector.setSampleRate (sampleRate);

    s.makeupGain.setTargetValue ((float)dbToGain (values.makeup));
    s.mixAmount.setTargetValue (values.mix * 0.01f);
    s.trimGain.setTargetValue ((float)dbToGain (values.trim));
    s.inAmount.setTargetValue (values.in);

    BlockSetup b;
    b.ratioIndex = choiceIndex (values.ratio, maxRatioIndex);
    const auto attackIndex = (size_t)choiceIndex (values.attack, maxAttackIndex);
    const auto releaseIndex = (size_t)choiceIndex (values.release, maxReleaseIndex);
    b.releaseScale = model.releaseTimeScale[releaseIndex];
    b.programFactor1 = model.releaseFactor[releaseIndex];
    b.programFactor2 = model.attackFactor[attackIndex];
    b.programFactors = model.appliesProgramFactors;

    // tan and exp only per frame while their control ramps; otherwise once.
    b.filterRamps = s.scFilterHz.isSmoothing();
    b.attackRamps = s.attackSeconds.isSmoothing();
    b.releaseRamps = s.releaseSeconds.isSmoothing();
    b.filter = SideChainFilter::makeCoefficients (s.scFilterHz.getCurrentValue(), sampleRate);
    b.attackCoefficient = onePoleCoefficient (s.attackSeconds.getCurrentValue(), sampleRate);
    b.releaseCoefficient = onePoleCoefficient (s.releaseSeconds.getCurrentValue() * b.releaseScale, sampleRate);

    // With the reference curve fully out for the whole block its result is
    // multiplied by 0, so the RMS level and curve lookups can be skipped.
    b.referenceNeeded = referenceMode || s.referenceAmount.isSmoothing() || s.referenceAmount.getCurrentValue() != 0.0f;

    // Most blocks have no ramp at all: then every control is a constant.
    auto ramping = false;

    for (auto* smoother : {&s.makeupGain, &s.mixAmount, &s.trimGain, &s.inAmount, &s.thresholdDb, &s.scFilterHz, &s.slope, &s.kneeDb,
                           &s.attackSeconds, &s.releaseSeconds, &s.autoRelease, &s.referenceAmount})
        ramping = ramping || smoother->isSmoothing();

    const auto channelCount = std::clamp (numChannels, 0, SideChainFilter::maxChannels);

    if (channelCount == 2)
        ramping ? processFrames<true, 2> (channels, numSamples, b) : processFrames<false, 2> (channels, numSamples, b);
    else if (channelCount == 1)
        ramping ? processFrames<true, 1> (channels, numSamples, b) : processFrames<false, 1> (channels, numSamples, b);
    else
        ramping ? processFrames<true, 0> (channels, numSamples, b) : processFrames<false, 0> (channels, numSamples, b);
}

template <bool ramping, int numChannels> void TorvikCore::processFrames (float* const* channels, int numSamples, BlockSetup b) noexcept
{
    auto& s = smoothers;

    // Steady blocks read each control once; ramping blocks step every smoother
    // per frame. Both run the same arithmetic, so block sizes never matter.
    auto next = [] (ControlSmoothers::Smoother& smoother) noexcept
    {
        if constexpr (ramping)
            return (double)smoother.getNextValue();
        else
            return (double)smoother.getCurrentValue();
    };

    constexpr double gainPerDb = -0.05 * 2.302585092994045684; // 10^(-0.05 E) = exp (gainPerDb x E)

    for (int n = 0; n < numSamples; ++n)
    {
        double input[SideChainFilter::maxChannels]{};

        for (int c = 0; c < numChannels; ++c)
        {
            auto& sample = channels[c][n];

            if (!std::isfinite (sample))
                sample = 0.0f;

            input[c] = sample;
        }

        const auto fc = next (s.scFilterHz);

        if (ramping && b.filterRamps)
            b.filter = SideChainFilter::makeCoefficients (fc, sampleRate);

        double d = 0.0;

        for (int c = 0; c < numChannels; ++c)
            d = std::max (d, sideChain.process (c, input[c], b.filter));

        const auto threshold = next (s.thresholdDb);
        const auto knee = next (s.kneeDb);
        const auto slope = next (s.slope);
        const auto st = GainComputer::staticGainReduction (LevelDetector::peakLevelDb (d), threshold, knee, slope);

        detector.push (d);
        const auto o = next (s.referenceAmount);
        auto target = st;

        if (b.referenceNeeded)
        {
            const auto ref = GainComputer::referenceGainReduction (threshold, detector.rmsLevelDb(), b.ratioIndex);
            target = st + (ref - st) * o;
        }

        if (b.programFactors)
            target = target * b.programFactor1 * b.programFactor2;

        const auto ta = next (s.attackSeconds);
        const auto tr = next (s.releaseSeconds);

        if (ramping && b.attackRamps)
            b.attackCoefficient = onePoleCoefficient (ta, sampleRate);

        if (ramping && b.releaseRamps)
            b.releaseCoefficient = onePoleCoefficient (tr * b.releaseScale, sampleRate);

        const auto h = next (s.autoRelease);
        const auto e = ballistics.process (target, b.attackCoefficient, b.releaseCoefficient, h);

        const auto makeup = next (s.makeupGain);
        const auto reduction = e < 100.0 ? std::exp (gainPerDb * e) : 0.0;
        const auto w = next (s.mixAmount);
        const auto trim = next (s.trimGain);
        const auto in = next (s.inAmount);
        const auto gain = ((makeup * reduction * w + (1.0 - w)) * trim - 1.0) * in + 1.0;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto out = static_cast<float> (input[c] * gain);
            channels[c][n] = std::isfinite (out) ? out : 0.0f;
        }
    }
}

float TorvikCore::meterValue() const noexcept
{
    return static_cast<float> (smoothers.inAmount.getCurrentValue() * ballistics.getGainReductionDb());
}
} // namespace velktorvik
