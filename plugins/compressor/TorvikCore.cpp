#include "TorvikCore.h"

#include "FastMath.h"
#include "GainComputer.h"
#include "GainPass.h"

#include <limits>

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
    targetPass = TargetPass::choose();
    gainPass = GainPass::choose();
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
        ramping ? processRamping<2> (channels, numSamples, b) : processSteady<2> (channels, numSamples, b);
    else if (channelCount == 1)
        ramping ? processRamping<1> (channels, numSamples, b) : processSteady<1> (channels, numSamples, b);
    else
        ramping ? processRamping<0> (channels, numSamples, b) : processSteady<0> (channels, numSamples, b);
}

namespace
{
// Non-finite samples become 0 before anything reads them. Same test as
// isfinite (NaN compares false), in a form that vectorises.
inline void zeroNonFinite (float* samples, int count) noexcept
{
    for (int n = 0; n < count; ++n)
        samples[n] = std::abs (samples[n]) <= std::numeric_limits<float>::max() ? samples[n] : 0.0f;
}

} // namespace

// Every control constant: the frames run in short runs, so the level, curve
// and gain arithmetic between the recursive parts (filters, mean square,
// envelope) vectorises. The side-chain of the next run steps inside the
// envelope loop of this one: the two serial chains are independent and hide
// each other's latency. The arithmetic per frame is the same as in
// processRamping.
template <int numChannels> void TorvikCore::processSteady (float* const* channels, int numSamples, const BlockSetup& b) noexcept
{
    const auto& s = smoothers;
    const double threshold = s.thresholdDb.getCurrentValue();
    const double knee = s.kneeDb.getCurrentValue();
    const double slope = s.slope.getCurrentValue();
    const double o = s.referenceAmount.getCurrentValue();
    const double h = s.autoRelease.getCurrentValue();
    GainPass::Setup gains;
    gains.makeup = s.makeupGain.getCurrentValue();
    gains.mix = s.mixAmount.getCurrentValue();
    gains.trim = s.trimGain.getCurrentValue();
    gains.in = s.inAmount.getCurrentValue();

    TargetPass::Setup setup;
    setup.threshold = threshold, setup.knee = knee, setup.slope = slope, setup.referenceAmount = o;
    setup.referenceNeeded = b.referenceNeeded;
    setup.reference = GainComputer::makeReferenceSetup (threshold, b.ratioIndex);
    setup.programFactors = b.programFactors;
    setup.programFactor1 = b.programFactor1, setup.programFactor2 = b.programFactor2;

    // Sized for L1 and the stack; nothing allocates. Spare slots, so the
    // four-frame loops may read zeroed frames past the end of a run, and
    // every row starts on 32 bytes. Peaks and mean squares alternate between
    // two rows: one run's are read while the next run's are written.
    constexpr int runLength = 64, padded = runLength + 4;
    alignas (32) double d[2][padded], level[2][padded], target[padded], gain[padded];

    if constexpr (numChannels == 2)
    {
        zeroNonFinite (channels[0], numSamples);
        zeroNonFinite (channels[1], numSamples);
    }

    // Filter and mean-square state stays in registers for the block.
    auto state = sideChain.loadStereo();
    auto meanSquare = detector;

    // The side-chain for one frame: its peak and the mean square after it.
    const auto sideChainFrame = [&] (int frame, double* peakOut, double* levelOut) noexcept
    {
        double peak = 0.0;

        if constexpr (numChannels == 2)
        {
            const auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (channels[0] + frame), _mm_load_ss (channels[1] + frame)));
            const auto both = SideChainFilter::processStereo (state, x, b.filter);

            // std::max (left, right), as the per-channel loop below takes it.
            peak = _mm_cvtsd_f64 (_mm_max_sd (_mm_unpackhi_pd (both, both), both));
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
            {
                auto& sample = channels[c][frame];

                if (!std::isfinite (sample))
                    sample = 0.0f;

                peak = std::max (peak, sideChain.process (c, sample, b.filter));
            }
        }

        *peakOut = peak;
        meanSquare.push (peak);
        *levelOut = meanSquare.getMeanSquare();
    };

    const auto padRun = [] (double* values, int count) noexcept
    {
        for (int n = count; n < count + 4; ++n)
            values[n] = 0.0;
    };

    const auto firstCount = std::min (runLength, numSamples);

    for (int n = 0; n < firstCount; ++n)
        sideChainFrame (n, d[0] + n, level[0] + n);

    padRun (d[0], firstCount);
    padRun (level[0], firstCount);

    for (int start = 0, row = 0; start < numSamples; start += runLength, row ^= 1)
    {
        const auto count = std::min (runLength, numSamples - start);
        const auto nextStart = start + runLength;
        const auto nextCount = std::clamp (numSamples - nextStart, 0, runLength);
        auto* nextPeaks = d[row ^ 1];
        auto* nextLevels = level[row ^ 1];

        targetPass (d[row], level[row], target, count, setup);

        ballistics.processRun (target, count, b.attackCoefficient, b.releaseCoefficient, h,
                               [&] (int n, __m128d envelope) noexcept
                               {
                                   _mm_store_pd (gain + n, envelope);

                                   if (n + 1 < nextCount)
                                   {
                                       sideChainFrame (nextStart + n, nextPeaks + n, nextLevels + n);
                                       sideChainFrame (nextStart + n + 1, nextPeaks + n + 1, nextLevels + n + 1);
                                   }
                                   else if (n < nextCount)
                                   {
                                       sideChainFrame (nextStart + n, nextPeaks + n, nextLevels + n);
                                   }
                               });

        // A run is never shorter than the one after it; kept for safety.
        for (int k = (count + 1) & ~1; k < nextCount; ++k)
            sideChainFrame (nextStart + k, nextPeaks + k, nextLevels + k);

        padRun (nextPeaks, nextCount);
        padRun (nextLevels, nextCount);
        padRun (gain, count);
        gainPass (gain, count, gains);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* samples = channels[c] + start;

            for (int n = 0; n < count; ++n)
            {
                // Same test as isfinite (NaN compares false), in a form that vectorises.
                const auto out = static_cast<float> (samples[n] * gain[n]);
                samples[n] = std::abs (out) <= std::numeric_limits<float>::max() ? out : 0.0f;
            }
        }
    }

    if constexpr (numChannels == 2)
        sideChain.storeStereo (state);

    detector = meanSquare;
}

// Some control ramps: every smoother steps per frame. Runs the same
// arithmetic as processSteady, so block sizes never matter.
template <int numChannels> void TorvikCore::processRamping (float* const* channels, int numSamples, BlockSetup b) noexcept
{
    auto& s = smoothers;

    auto next = [] (ControlSmoothers::Smoother& smoother) noexcept { return (double)smoother.getNextValue(); };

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

        if (b.filterRamps)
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

        if (b.attackRamps)
            b.attackCoefficient = onePoleCoefficient (ta, sampleRate);

        if (b.releaseRamps)
            b.releaseCoefficient = onePoleCoefficient (tr * b.releaseScale, sampleRate);

        const auto h = next (s.autoRelease);
        const auto e = ballistics.process (target, b.attackCoefficient, b.releaseCoefficient, h);

        GainPass::Setup gains;
        gains.makeup = next (s.makeupGain);
        gains.mix = next (s.mixAmount);
        gains.trim = next (s.trimGain);
        gains.in = next (s.inAmount);
        const auto gain = GainPass::outputGain (e, gains);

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
