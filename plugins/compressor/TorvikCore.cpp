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

    for (auto* s : { &smoothers.makeupGain, &smoothers.mixAmount, &smoothers.trimGain, &smoothers.inAmount,
                     &smoothers.thresholdDb, &smoothers.scFilterHz, &smoothers.slope, &smoothers.kneeDb,
                     &smoothers.attackSeconds, &smoothers.releaseSeconds, &smoothers.autoRelease,
                     &smoothers.referenceAmount })
        s->reset (rampLength);

    smoothers.makeupGain.setCurrentAndTargetValue ((float) dbToGain (values.makeup));
    smoothers.mixAmount.setCurrentAndTargetValue (values.mix / 100.0f);
    smoothers.trimGain.setCurrentAndTargetValue ((float) dbToGain (values.trim));
    smoothers.inAmount.setCurrentAndTargetValue (values.in);
    smoothers.referenceAmount.setCurrentAndTargetValue (values.reference > 0.5f ? 1.0f : 0.0f);

    updateParameters (values, true);
}

void TorvikCore::updateParameters (const ControlValues& values, bool jump) noexcept
{
    const auto ratioIndex = (size_t) choiceIndex (values.ratio, maxRatioIndex);
    const auto releaseIndex = choiceIndex (values.release, maxReleaseIndex);
    const auto attackIndex = (size_t) choiceIndex (values.attack, maxAttackIndex);

    setTarget (smoothers.thresholdDb, values.threshold, jump);
    setTarget (smoothers.scFilterHz, values.hpf, jump);
    setTarget (smoothers.slope, (float) (1.0 - 1.0 / ratios[ratioIndex]), jump);
    setTarget (smoothers.kneeDb, (float) kneeWidthsDb[ratioIndex], jump);
    setTarget (smoothers.attackSeconds, (float) (attackMilliseconds[attackIndex] * 0.001), jump);
    setTarget (smoothers.releaseSeconds, (float) releaseSeconds[(size_t) std::min (releaseIndex, 3)], jump);
    setTarget (smoothers.autoRelease, releaseIndex == autoReleaseIndex ? 1.0f : 0.0f, jump);
}

void TorvikCore::process (float* const* channels, int numChannels, int numSamples,
                          const ControlValues& values) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    auto& s = smoothers;

    updateParameters (values, false);

    const auto referenceMode = values.reference > 0.5f;
    s.referenceAmount.setTargetValue (referenceMode ? 1.0f : 0.0f);
    const auto& model = referenceMode ? referenceModel : originalModel;
    ballistics.setModel (model, sampleRate);
    detector.setSampleRate (sampleRate);

    const auto ratioIndex = choiceIndex (values.ratio, maxRatioIndex);
    s.makeupGain.setTargetValue ((float) dbToGain (values.makeup));
    s.mixAmount.setTargetValue (values.mix * 0.01f);
    s.trimGain.setTargetValue ((float) dbToGain (values.trim));
    s.inAmount.setTargetValue (values.in);

    const auto attackIndex = (size_t) choiceIndex (values.attack, maxAttackIndex);
    const auto releaseIndex = (size_t) choiceIndex (values.release, maxReleaseIndex);
    const auto releaseScale = model.releaseTimeScale[releaseIndex];
    const auto releaseFactor = model.releaseFactor[releaseIndex];
    const auto attackFactor = model.attackFactor[attackIndex];
    const auto programFactors = model.appliesProgramFactors;

    const auto channelCount = std::clamp (numChannels, 0, SideChainFilter::maxChannels);

    // tan and exp only per frame while their control ramps; otherwise once.
    const auto filterRamps = s.scFilterHz.isSmoothing();
    const auto attackRamps = s.attackSeconds.isSmoothing();
    const auto releaseRamps = s.releaseSeconds.isSmoothing();
    auto filter = SideChainFilter::makeCoefficients (s.scFilterHz.getCurrentValue(), sampleRate);
    auto attackCoefficient = onePoleCoefficient (s.attackSeconds.getCurrentValue(), sampleRate);
    auto releaseCoefficient = onePoleCoefficient (s.releaseSeconds.getCurrentValue() * releaseScale, sampleRate);

    // With the reference curve fully out for the whole block its result is
    // multiplied by 0, so the RMS level and curve lookups can be skipped.
    const auto referenceNeeded = referenceMode || s.referenceAmount.isSmoothing()
                                 || s.referenceAmount.getCurrentValue() != 0.0f;

    for (int n = 0; n < numSamples; ++n)
    {
        double input[SideChainFilter::maxChannels] {};

        for (int c = 0; c < channelCount; ++c)
        {
            auto& sample = channels[c][n];

            if (! std::isfinite (sample))
                sample = 0.0f;

            input[c] = sample;
        }

        const auto fc = (double) s.scFilterHz.getNextValue();

        if (filterRamps)
            filter = SideChainFilter::makeCoefficients (fc, sampleRate);

        double d = 0.0;

        for (int c = 0; c < channelCount; ++c)
            d = std::max (d, sideChain.process (c, input[c], filter));

        const auto threshold = (double) s.thresholdDb.getNextValue();
        const auto knee = (double) s.kneeDb.getNextValue();
        const auto slope = (double) s.slope.getNextValue();
        const auto st = GainComputer::staticGainReduction (LevelDetector::peakLevelDb (d), threshold, knee, slope);

        detector.push (d);
        const auto o = (double) s.referenceAmount.getNextValue();
        auto target = st;

        if (referenceNeeded)
        {
            const auto ref = GainComputer::referenceGainReduction (threshold, detector.rmsLevelDb(), ratioIndex);
            target = st + (ref - st) * o;
        }

        if (programFactors)
            target = target * releaseFactor * attackFactor;

        const auto ta = (double) s.attackSeconds.getNextValue();
        const auto tr = (double) s.releaseSeconds.getNextValue();

        if (attackRamps)
            attackCoefficient = onePoleCoefficient (ta, sampleRate);

        if (releaseRamps)
            releaseCoefficient = onePoleCoefficient (tr * releaseScale, sampleRate);

        const auto h = (double) s.autoRelease.getNextValue();
        const auto e = ballistics.process (target, attackCoefficient, releaseCoefficient, h);

        const auto makeup = (double) s.makeupGain.getNextValue();
        const auto reduction = e < 100.0 ? std::pow (10.0, -0.05 * e) : 0.0;
        const auto w = (double) s.mixAmount.getNextValue();
        const auto trim = (double) s.trimGain.getNextValue();
        const auto in = (double) s.inAmount.getNextValue();
        const auto gain = ((makeup * reduction * w + (1.0 - w)) * trim - 1.0) * in + 1.0;

        for (int c = 0; c < channelCount; ++c)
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
