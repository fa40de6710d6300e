// The processor in-process: how parameters become the smoothed control
// values, the published meter, and a process call that never allocates.
#include "AllocationCounter.h"
#include "Torvik.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using velktorvik::ControlValues;
using velktorvik::TorvikCore;

// Takes the value in the parameter's own units and lets the parameter normalise it. The fatal
// check leaves only this helper, so the calling test continues after an unknown id.
void setParameter (Torvik& torvik, const char* id, float value)
{
    auto* p = torvik.parameters.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Runs DC at a level through the processor, the same in both channels.
juce::AudioBuffer<float> runDc (Torvik& torvik, double levelDb, int numSamples, int blockSize = 480)
{
    juce::AudioBuffer<float> out (2, numSamples);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = std::min (blockSize, numSamples - start);
        // The view shares memory with the result, so each processed block is already in place; the
        // last one may be shorter.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, length);
        view.applyGain (0.0f);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (view.getWritePointer (ch), (float)std::pow (10.0, levelDb / 20.0), length);

        torvik.processBlock (view, midi);
    }

    return out;
}

// The first three fields are choice indices, the rest what they should become. The slope is 1 - 1
// / ratio: 0.5 for 2:1, 0.75 for 4:1 and 0.9 for 10:1.
struct ChoiceCase
{
    float attack, release, ratio;
    float attackSeconds, releaseSeconds, autoRelease, slope, knee;
};

// Between them the rows use each attack, release and ratio index at least once. Keep that when
// changing them, or a wrong table entry could go unseen.
constexpr ChoiceCase choiceCases[] = {
    {4, 4, 1, 0.01f, 1.2f, 1.0f, 0.75f, 6.0f},  // defaults: "10 ms", "Auto", "4:1"
    {0, 3, 2, 0.0001f, 1.2f, 0.0f, 0.9f, 2.0f}, // "1.2 s" is the same time without the automatic mode
    {5, 0, 0, 0.03f, 0.1f, 0.0f, 0.5f, 12.0f},  {2, 1, 1, 0.001f, 0.3f, 0.0f, 0.75f, 6.0f},
    {3, 2, 2, 0.003f, 0.6f, 0.0f, 0.9f, 2.0f},  {1, 4, 0, 0.0003f, 1.2f, 1.0f, 0.5f, 12.0f},
};

TEST (TorvikControls, ChoicesBecomeTimesSlopesAndKnees)
{
    for (const auto& c : choiceCases)
    {
        Torvik torvik;
        setParameter (torvik, "attack", c.attack);
        setParameter (torvik, "release", c.release);
        setParameter (torvik, "ratio", c.ratio);
        // Prepared after the parameters are set, so the smoothers start on their targets and can
        // be read without running audio.
        torvik.prepareToPlay (48000.0, 512);

        const auto& s = torvik.getCore().getSmoothers();
        EXPECT_FLOAT_EQ (s.attackSeconds.getCurrentValue(), c.attackSeconds);
        EXPECT_FLOAT_EQ (s.releaseSeconds.getCurrentValue(), c.releaseSeconds);
        EXPECT_EQ (s.autoRelease.getCurrentValue(), c.autoRelease);
        EXPECT_FLOAT_EQ (s.slope.getCurrentValue(), c.slope);
        EXPECT_EQ (s.kneeDb.getCurrentValue(), c.knee);
    }
}

TEST (TorvikControls, DamagedChoiceValuesAreClampedToTheTables)
{
    TorvikCore core;
    ControlValues v;
    // Beyond the ends, the nearest entry counts: attack 9 becomes index 5 (30 ms), release 11
    // becomes index 4 (1.2 s, automatic) and ratio -2 becomes index 0 (2:1, slope 0.5).
    v.attack = 9.0f;
    v.release = 11.0f;
    v.ratio = -2.0f;
    core.prepare (48000.0, v);
    const auto& s = core.getSmoothers();
    EXPECT_FLOAT_EQ (s.attackSeconds.getCurrentValue(), 0.03f);
    EXPECT_FLOAT_EQ (s.releaseSeconds.getCurrentValue(), 1.2f);
    EXPECT_EQ (s.autoRelease.getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (s.slope.getCurrentValue(), 0.5f);

    // NaN has no nearest entry and must still land inside the table, here on the first one, 2:1.
    v.ratio = std::numeric_limits<float>::quiet_NaN();
    v.attack = 2.9f; // truncated, not rounded
    core.prepare (48000.0, v);
    EXPECT_FLOAT_EQ (s.slope.getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ (s.attackSeconds.getCurrentValue(), 0.001f);
}

TEST (TorvikControls, PrepareSetsEverySmootherOnItsTarget)
{
    Torvik torvik;
    setParameter (torvik, "threshold", -22.5f);
    setParameter (torvik, "makeup", 6.0f);
    setParameter (torvik, "hpf", 120.0f);
    setParameter (torvik, "mix", 40.0f);
    setParameter (torvik, "trim", -6.0f);
    setParameter (torvik, "in", 0.0f);
    setParameter (torvik, "reference", 0.0f);
    runDc (torvik, -3.0, 4800);
    // A second rate and block size after some audio, so the values below come from this
    // preparation and not from ramps that had run out.
    torvik.prepareToPlay (44100.0, 256);

    const auto& s = torvik.getCore().getSmoothers();
    EXPECT_FLOAT_EQ (s.thresholdDb.getCurrentValue(), -22.5f);
    // Decibels turn into linear gain: +6 dB is 10^(6 / 20), about 1.995, and the -6 dB trim about
    // 0.501. The mix of 40 % becomes 0.4.
    EXPECT_FLOAT_EQ (s.makeupGain.getCurrentValue(), (float)std::pow (10.0, 0.3));
    EXPECT_FLOAT_EQ (s.scFilterHz.getCurrentValue(), 120.0f);
    EXPECT_FLOAT_EQ (s.mixAmount.getCurrentValue(), 0.4f);
    EXPECT_FLOAT_EQ (s.trimGain.getCurrentValue(), (float)std::pow (10.0, -0.3));
    EXPECT_EQ (s.inAmount.getCurrentValue(), 0.0f);
    EXPECT_EQ (s.referenceAmount.getCurrentValue(), 0.0f);

    // Includes smoothers whose parameters keep their defaults here, such as the times and the
    // knee. One left off its target would slide during the first block after a restart.
    for (auto* smoother : {&s.makeupGain, &s.mixAmount, &s.trimGain, &s.inAmount, &s.thresholdDb, &s.scFilterHz, &s.slope, &s.kneeDb,
                           &s.attackSeconds, &s.releaseSeconds, &s.autoRelease, &s.referenceAmount})
    {
        EXPECT_FALSE (smoother->isSmoothing());
        EXPECT_EQ (smoother->getCurrentValue(), smoother->getTargetValue());
    }

    EXPECT_EQ (torvik.getCore().getGainReductionDb(), 0.0);
    EXPECT_EQ (torvik.gainReductionMeter.load(), 0.0f);
}

TEST (TorvikControls, ThresholdChangesRampLinearlyOverTwentyMilliseconds)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        Torvik torvik;
        torvik.prepareToPlay (rate, 4096);
        // Set after preparing, so the threshold has to travel from its default of -10 dB to -20 dB
        // instead of starting there.
        setParameter (torvik, "threshold", -20.0f);
        // 882 samples at 44.1 kHz, 960 at 48 kHz and 1920 at 96 kHz.
        const auto ramp = (int)std::floor (0.02 * rate);
        const auto& threshold = torvik.getCore().getSmoothers().thresholdDb;

        // Half of the ramp in a single block: at 48 kHz, 480 samples bring the threshold to -15
        // dB.
        runDc (torvik, -60.0, ramp / 2, 4096);
        EXPECT_NEAR (threshold.getCurrentValue(), -10.0f - 10.0f * (float)(ramp / 2) / (float)ramp, 1e-3) << rate;
        // Stops one sample short of the end, 480 + 479 = 959 at 48 kHz. The single sample after it
        // must finish the ramp, which pins its length exactly.
        runDc (torvik, -60.0, ramp - ramp / 2 - 1, 4096);
        EXPECT_TRUE (threshold.isSmoothing()) << rate;
        runDc (torvik, -60.0, 1, 4096);
        EXPECT_FALSE (threshold.isSmoothing()) << rate;
        EXPECT_EQ (threshold.getCurrentValue(), -20.0f) << rate;
    }
}

TEST (TorvikMeter, PublishesTheGainReductionOncePerBlock)
{
    // One instance is carried through the stages, so each builds on the level reached before it.
    // With the reference mode off, the settled reduction follows directly from threshold and
    // ratio.
    Torvik torvik;
    setParameter (torvik, "reference", 0.0f);
    setParameter (torvik, "threshold", -20.0f);
    torvik.prepareToPlay (48000.0, 480);

    // 10 dB over at 4:1 settles to 7.5 dB.
    runDc (torvik, -10.0, 24000);
    EXPECT_NEAR (torvik.gainReductionMeter.load(), 7.5f, 1e-4f);

    // Fully dry: the output is the input times the trim, the meter still
    // shows what the wet path does.
    setParameter (torvik, "mix", 0.0f);
    setParameter (torvik, "trim", -6.0f);
    // Ten blocks, or 100 ms, leave the mix and trim ramps well behind before the last sample is
    // read: 0.3162 x 0.5012, about 0.158.
    auto out = runDc (torvik, -10.0, 4800);
    EXPECT_NEAR (out.getSample (1, 4799), std::pow (10.0, -0.5) * std::pow (10.0, -0.3), 1e-6);
    EXPECT_NEAR (torvik.gainReductionMeter.load(), 7.5f, 1e-4f);

    // Switched out: the meter reads 0 once the 20 ms ramp is done.
    setParameter (torvik, "in", 0.0f);
    // Exactly 20 ms in two blocks. The meter is published per block, so the second one must
    // already report the end of the ramp.
    runDc (torvik, -10.0, 960);
    EXPECT_EQ (torvik.gainReductionMeter.load(), 0.0f);

    torvik.prepareToPlay (48000.0, 480);
    EXPECT_EQ (torvik.gainReductionMeter.load(), 0.0f);
}

// One operating point and the meter reading it should settle to; the reference flag also selects
// the test signal, a sine when on and DC when off.
struct FullScaleCase
{
    float threshold;
    bool reference;
    double expectedDb;
};

// A full-scale sine at 4:1 with the default 10 ms attack and Auto release.
// Reference on: the RMS level reads 0 dBFS, past the last breakpoint, so the
// -10 .. -5 segment of the 4:1 curve continues (threshold 0: 8.9952 + 2 x
// 3.3107; threshold -10: 19.7056 + 2 x 3.6543), times the program factors
// 1.1395 (Auto) and 0.985 (10 ms). Reference off: a constant input 10 dB
// over gives 10 x 0.75.
constexpr FullScaleCase fullScaleCases[] = {
    {0.0f, true, 15.6166 * 1.1395 * 0.985},
    {-10.0f, true, 27.0142 * 1.1395 * 0.985},
    {-10.0f, false, 7.5},
};

TEST (TorvikMeter, ReadsTheGainComputersLawAtFullScale)
{
    for (const auto& c : fullScaleCases)
    {
        Torvik torvik;
        setParameter (torvik, "threshold", c.threshold);
        setParameter (torvik, "reference", c.reference ? 1.0f : 0.0f);
        // The settings are in place before preparing, so no control ramps during the measurement.
        torvik.prepareToPlay (48000.0, 480);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 480);

        // 12 kHz keeps the 1 ms RMS detector's ripple small; the static curve
        // is checked on DC, where the peak level holds still.
        for (int start = 0; start < 48000; start += 480)
        {
            // At 48 kHz the sine repeats every four samples. The offset of 0.3 keeps the samples
            // off the zero crossings, and start + n carries the phase over block borders. Any two
            // neighbouring samples have squares that add up to 1, so the mean square is steady.
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 480; ++n)
                    block.setSample (ch, n,
                                     c.reference ? (float)std::sin (0.5 * juce::MathConstants<double>::pi * (start + n) + 0.3) : 1.0f);

            torvik.processBlock (block, midi);
        }

        // The reference rows come to about 17.53 and 30.32 dB; the tolerance covers the remaining
        // detector ripple.
        EXPECT_NEAR (torvik.gainReductionMeter.load(), c.expectedDb, 0.05) << c.threshold << " " << c.reference;
    }
}

// Work skipped while a control is steady (coefficients kept for the block, the
// reference curves while fully out) must not change a single sample: any host
// block size gives the same output.
TEST (TorvikCoreBlocks, OutputDoesNotDependOnTheHostBlockSize)
{
    // Must be a multiple of every block size tried. 4800 divides by 1, 32 and 480, so no block
    // straddles a change of settings and start / segment picks the same settings for each sample
    // in every run.
    constexpr int segment = 4800;
    ControlValues settings[4];
    // Each set builds on the one before and changes several controls at once. The reference mode
    // goes off for the middle two segments and returns in the last, so both ramps and the
    // fully-out stretch between them are covered.
    settings[1].hpf = 120.0f, settings[1].attack = 1.0f, settings[1].release = 1.0f, settings[1].reference = 0.0f;
    settings[2] = settings[1], settings[2].threshold = -25.0f, settings[2].ratio = 2.0f, settings[2].release = 4.0f;
    settings[3] = settings[2], settings[3].reference = 1.0f, settings[3].hpf = 3.0f, settings[3].attack = 5.0f;

    auto run = [&] (int blockSize)
    {
        juce::AudioBuffer<float> buffer (2, 4 * segment);
        // Created inside the lambda with a fixed seed, so every run processes identical input.
        juce::Random random (9);

        // The second channel has twice the frequency and its own random gain, so the two channels
        // cannot be exchanged unnoticed.
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample (ch, n, (float)std::sin (n * 0.013 * (ch + 1)) * (random.nextFloat() * 0.4f + 0.3f));

        TorvikCore core;
        // Prepared on the first settings, so that segment starts steady and later ones begin with
        // ramps from the previous settings.
        core.prepare (48000.0, settings[0]);

        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            float* channels[]{buffer.getWritePointer (0, start), buffer.getWritePointer (1, start)};
            core.process (channels, 2, blockSize, settings[start / segment]);
        }

        return buffer;
    };

    // One block per segment serves as the yardstick, because here a value kept for the block is
    // held longest.
    const auto large = run (segment);

    // With a block size of 1 nothing can be kept across samples within a call. Comparison is
    // exact, so even a difference in the last bit fails.
    for (int blockSize : {1, 32, 480})
    {
        const auto small = run (blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < large.getNumSamples(); ++n)
                ASSERT_EQ (small.getSample (ch, n), large.getSample (ch, n)) << blockSize << " " << ch << " " << n;
    }
}

TEST (TorvikRealtime, ProcessBlockAllocatesNothing)
{
    Torvik torvik;
    // No block is run ahead of the count, so the very first call after preparing has to be free of
    // allocations too.
    torvik.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);

    for (int i = 0; i < 300; ++i)
    {
        // Twelve changes over 300 blocks. The threshold goes from -35 to -8 dB, and the filter
        // climbs in steps of 25 Hz to 225 and starts again at 0. As they happen before the counter
        // is created, only the processing that follows them is measured.
        if (i % 25 == 0)
        {
            setParameter (torvik, "threshold", (float)(-35 + i / 10));
            setParameter (torvik, "reference", (float)((i / 25) % 2));
            setParameter (torvik, "ratio", (float)((i / 25) % 3));
            setParameter (torvik, "hpf", (float)(i % 250));
            setParameter (torvik, "release", (float)((i / 25) % 5));
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 512; ++n)
                buffer.setSample (ch, n, random.nextFloat() * 2.0f - 1.0f);

        // Made anew for each block, after the buffer is filled, so a failure names the block that
        // allocated.
        velktest::ScopedAllocationCounter counter;
        torvik.processBlock (buffer, midi);
        ASSERT_EQ (counter.count(), 0u) << "block " << i;
        // Frees are checked as well, since releasing memory can stall the audio thread just as
        // allocating can.
        ASSERT_EQ (counter.frees(), 0u) << "block " << i;
    }
}
} // namespace
