/*
 * Checks a six-band dynamic equaliser from its gain and hold arithmetic up to whole audio blocks.
 * The first tests call VantorBandState directly with numbers worked out by hand; the later ones
 * push tones, noise and silence through DirectVantor and read the output, the meters and the
 * analyser samples. BareSignalPath runs the signal path alone, so tests can step by single samples
 * between filter designs. Parameter ids count bands from 1 but meters and getBand count from 0: b3
 * is read at index 2.
 */
#include "AllocationCounter.h"
#include "DirectVantor.h"
#include "EqTestSupport.h"
#include "VantorBandState.h"
#include "VantorSignalPath.h"

#include <gtest/gtest.h>

using namespace eqtest;

// Above the knee the change is the dB over the threshold times 1 - 1/ratio, cut to the size of the
// range and given its sign. A level of -12 dB against a threshold of -24 dB at ratio 4 gives 12 x
// 0.75 = 9 dB, which a range of -6 turns into -6.
TEST (VantorGainComputer, SoftKneeRatioLimitedBySignedRange)
{
    struct Row
    {
        double envelopeDb, threshold, ratio, knee, range, expected;
    };
    const Row rows[] = {
        {-12, -24, 4, 6, -6, -6.0},          // far over: limited by the range
        {-22, -24, 4, 6, -6, -1.5625},       // inside the knee: (2 + 3)^2 / 12 x 0.75
        {-28, -24, 4, 6, -6, 0.0},           // below the knee
        {-21, -24, 4, 6, -18, -2.25},        // knee's upper edge: both branches give 3 dB over
        {-21.000001, -24, 4, 6, -18, -2.25}, // just inside it, continuous
        {-12, -24, 4, 6, 6, 6.0},            // a positive range boosts by the same amounts
        {-22, -24, 4, 6, 6, 1.5625},
        {-12, -24, 4, 6, 0, 0.0},     // range 0: nothing
        {-12, -24, 1, 6, -6, 0.0},    // ratio 1: nothing
        {-12, -24, 0.5, 6, -6, 0.0},  // ratio below 1 counts as 1
        {-20, -24, 2, 0, -18, -2.0},  // hard knee
        {-300, -24, 20, 0, -18, 0.0}, // silence is floored at -180 dB
    };

    // The envelope is linear, not in dB, so each level is converted first. -300 dB becomes 1e-15,
    // which is still above zero but below the floor.
    for (const auto& r : rows)
        EXPECT_NEAR (VantorBandState::computeGainChangeDb (std::pow (10.0, r.envelopeDb / 20.0), r.threshold, r.ratio, r.knee, r.range),
                     r.expected, 1e-4)
            << r.envelopeDb << " dB, range " << r.range << ", ratio " << r.ratio;
}

// The prepared GainComputer and the plain formula have to agree to the last bit. A shortcut taken
// slightly too early or late shows up at the knee's lower edge or where the range is reached.
TEST (VantorGainComputer, ShortcutsBelowTheKneeAndAtTheRangeGiveExactlyTheFormula)
{
    struct Row
    {
        double threshold, ratio, knee, range;
    };
    // The rows cover both signs of the range, a hard knee, ratio 1, range 0 and settings that
    // never reach their range: with threshold 0, ratio 1.5 and knee 24, the loudest level of 12 dB
    // gives only 12 / 3 = 4 dB of the 18.
    const Row rows[] = {
        {-24, 4, 6, -6}, {-24, 4, 6, 6}, {-72, 20, 0, -18},    {0, 1.5, 24, 18},  {-30, 2, 24, -1},
        {-40, 1, 6, -6}, {-40, 4, 6, 0}, {-10, 1.001, 3, -18}, {-50, 2, 12, -12},
    };

    for (const auto& r : rows)
    {
        const auto g = VantorBandState::GainComputer::make (r.threshold, r.ratio, r.knee, r.range);
        for (double levelDb = -200.0; levelDb <= 12.0; levelDb += 0.0137)
        {
            const auto envelope = std::pow (10.0, levelDb / 20.0);
            ASSERT_EQ (g.changeDb (envelope), VantorBandState::computeGainChangeDb (envelope, r.threshold, r.ratio, r.knee, r.range))
                << levelDb << " dB, threshold " << r.threshold << ", ratio " << r.ratio << ", knee " << r.knee << ", range " << r.range;
        }
    }
}

// Two bands' gain computers in one register: each lane gives its own band's
// change, exactly 0 and exactly the range at the shortcuts, and the formula
// (with the paired logarithm) in between; an inactive band never changes.
TEST (VantorGainComputer, PairedLanesGiveEachBandsOwnChange)
{
    using GC = VantorBandState::GainComputer;
    const GC computers[] = {GC::make (-24, 4, 6, -6), GC::make (-72, 20, 0, -18), GC::make (0, 1.5, 24, 18), GC::make (-40, 4, 6, 0),
                            GC::make (-50, 2, 12, 12)};

    for (const auto& a : computers)
        for (const auto& b : computers)
        {
            const auto pair = VantorBandState::GainComputerPair::make (a, true, b, true);
            const auto lastInactive = VantorBandState::GainComputerPair::make (a, true, b, false);
            for (double levelDb = -200.0; levelDb <= 12.0; levelDb += 0.0731)
            {
                // The second band gets a level 17 dB lower, so even two equal computers are often
                // on different parts of their curve.
                const auto envelopeA = std::pow (10.0, levelDb / 20.0), envelopeB = std::pow (10.0, (levelDb - 17.0) / 20.0);
                // _mm_set_pd takes the high lane first, so envelopeA lands in lane 0 and envelopeB
                // in lane 1, the order given to make.
                const auto both = pair.changeDb (_mm_set_pd (envelopeB, envelopeA));
                const double lanes[] = {_mm_cvtsd_f64 (both), _mm_cvtsd_f64 (_mm_unpackhi_pd (both, both))};
                const double expected[] = {a.changeDb (envelopeA), b.changeDb (envelopeB)};
                for (int lane = 0; lane < 2; ++lane)
                {
                    const auto& g = lane == 0 ? a : b;
                    // Zero and the range come from shortcuts and must match exactly; in between,
                    // the paired logarithm may round differently from the scalar one, hence the
                    // 1e-12.
                    if (expected[lane] == 0.0 || expected[lane] == g.range)
                        ASSERT_EQ (lanes[lane], expected[lane]) << levelDb << " dB, lane " << lane;
                    else
                        ASSERT_NEAR (lanes[lane], expected[lane], 1e-12) << levelDb << " dB, lane " << lane;
                }

                const auto inactive = lastInactive.changeDb (_mm_set_pd (envelopeB, envelopeA));
                ASSERT_EQ (_mm_cvtsd_f64 (_mm_unpackhi_pd (inactive, inactive)), 0.0);
            }
        }
}

// The length is 0.6 x fs / frequency, rounded up: 44100 / 1000 x 0.6 = 26.46 gives 27. At 48 kHz a
// 20 Hz band would want 1440 samples and is capped at 1200. The cap is a time, not a count, so it
// doubles to 2400 at 96 kHz.
TEST (VantorDetector, HoldLengthIsSixTenthsOfAPeriodUpToTwentyFiveMilliseconds)
{
    struct Row
    {
        double fs, frequency;
        int expected;
    };
    const Row rows[] = {
        {48000, 1000, 29}, {48000, 80, 360},  {48000, 20, 1200}, {48000, 5, 1200},
        {48000, 11000, 3}, {96000, 20, 2400}, {48000, 40000, 1}, {44100, 1000, 27},
    };
    for (const auto& r : rows)
        EXPECT_EQ (VantorBandState::computeHoldLength (r.fs, r.frequency), r.expected) << r.frequency << " at " << r.fs;
}

TEST (VantorDetector, AFallingLevelIsHeldForTheHoldLengthThenFollowed)
{
    VantorBandState band;
    band.holdLength = 3;

    band.updateHold (1.0);
    EXPECT_EQ (band.heldLevel, 1.0);

    for (int i = 0; i < 3; ++i)
    {
        band.updateHold (0.2);
        EXPECT_EQ (band.heldLevel, 1.0) << i;
    }
    band.updateHold (0.2);
    EXPECT_EQ (band.heldLevel, 0.2);
    band.updateHold (0.1);
    EXPECT_EQ (band.heldLevel, 0.1); // once the hold ran out, a falling level is followed at once

    // A level within 0.0001 % below the held one counts as a new peak.
    VantorBandState nearPeak;
    nearPeak.holdLength = 2;
    nearPeak.updateHold (1.0);
    nearPeak.updateHold (0.5);
    // The 0.5 has used one of the two hold samples. Being only 0.00005 % below 1.0, this level
    // replaces the peak and refills the hold; taken as a falling level it would have left 1.0 in
    // place.
    nearPeak.updateHold (0.9999995);
    EXPECT_EQ (nearPeak.heldLevel, 0.9999995);
    EXPECT_EQ (nearPeak.holdRemaining, 2);
}

// The vectors are compared without tolerance, so the default settings must reproduce each sample
// exactly. Blocks of 333 also end in the middle of the 16-sample design steps.
TEST (VantorSignalPath, DefaultsPassAudioThroughBitForBitAndPublishNoChange)
{
    DirectVantor eq;
    juce::Random random (3);
    std::vector<float> noise (48000);
    for (auto& s : noise)
        s = random.nextFloat() * 2.0f - 1.0f;

    EXPECT_EQ (eq.run (noise, 333), noise);
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ (eq.processor.meters.gainChangeDb[(size_t)b].load(), 0.0f);
}

TEST (VantorSignalPath, SteadyToneMetersTheComputedGainChange)
{
    struct Row
    {
        double toneDb, range, expected, tolerance;
    };
    // The tolerances follow the curve. At the range limit or below the knee a small level error
    // changes nothing. Inside the knee, at -22 dB, the slope is 2 x 5 / 12 x 0.75 = 0.625 dB per
    // dB, so the 0.1 dB allowed for the level grows to about 0.06 dB of gain, within 0.08.
    const Row rows[] = {
        {-12, -6, -6.0, 1e-3}, {-22, -6, -1.5625, 0.08}, {-28, -6, 0.0, 1e-6},
        {-12, 6, 6.0, 1e-3},   {-22, 6, 1.5625, 0.08},   {-12, 0, 0.0, 1e-6},
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.toneDb << " dBFS, range " << r.range);
        DirectVantor eq;
        eq.set ("b3_dyn", 1);
        eq.set ("b3_range", (float)r.range);
        eq.restart();
        eq.run (sine (48000, 650, std::pow (10.0, r.toneDb / 20.0), 48000));
        EXPECT_NEAR (eq.processor.meters.gainChangeDb[2].load(), r.expected, r.tolerance);
        EXPECT_NEAR (eq.processor.meters.detectorLevelDb[2].load(), r.toneDb, 0.1);
        EXPECT_EQ (eq.processor.meters.gainChangeDb[1].load(), 0.0f); // bands without dyn stay put
    }
}

TEST (VantorSignalPath, EnvelopeFollowsAttackAndReleaseTimeConstants)
{
    // A 1 kHz band: whole periods of 48 samples, so every peak of |sin| is equal.
    for (const auto& [attackMs, releaseMs] : {std::make_pair (10.0f, 150.0f), std::make_pair (50.0f, 500.0f)})
    {
        SCOPED_TRACE (testing::Message() << attackMs << " / " << releaseMs << " ms");
        DirectVantor eq (1);
        eq.set ("b4_freq", 1000);
        eq.set ("b4_attack", attackMs);
        eq.set ("b4_release", releaseMs);
        eq.restart();
        const auto level = [&eq] { return (double)eq.processor.meters.detectorLevelDb[3].load(); };

        // 1 - 1/e of the step after one time constant, 1 - 1/e^2 after two (the
        // detector's own rise and the first quarter period come on top).
        const auto attackSamples = (int)(attackMs * 48);
        // 10 ms are 480 samples, ten whole periods, so the next run carries the tone on without a
        // phase jump. The two checks expect 0.316 (-10.0 dB) and then 0.432 (-7.3 dB).
        eq.run (sine (48000, 1000, 0.5, attackSamples), 48);
        EXPECT_NEAR (level(), dB (0.5 * (1.0 - std::exp (-1.0))), 0.75);
        eq.run (sine (48000, 1000, 0.5, attackSamples), 48);
        EXPECT_NEAR (level(), dB (0.5 * (1.0 - std::exp (-2.0))), 0.35);

        eq.run (sine (48000, 1000, 0.5, 48000), 48);
        EXPECT_NEAR (level(), dB (0.5), 0.05);

        // One release constant of silence leaves 0.5 / e = 0.184, or -14.7 dB. The hold of 29
        // samples at 1 kHz delays the fall slightly, which the tolerance covers.
        eq.run (std::vector<float> ((size_t)(releaseMs * 48)), 48);
        EXPECT_NEAR (level(), dB (0.5 * std::exp (-1.0)), 0.35);
    }
}

TEST (VantorSignalPath, HoldKeepsTheEnvelopeUpAfterTheToneStops)
{
    // A 20 Hz band holds for 25 ms. Its high-shelf detector (a 20 Hz high-pass)
    // passes a 1 kHz tone whole and drops almost at once when it stops; with a
    // 5 ms release the envelope falls right after the hold, and not before.
    DirectVantor eq (1);
    eq.set ("b1_freq", 20);
    eq.set ("b1_shape", 2);
    eq.set ("b1_attack", 0.1f);
    eq.set ("b1_release", 5);
    eq.restart();

    eq.run (sine (48000, 1000, 0.5, 4800), 48);
    const auto held = eq.processor.meters.detectorLevelDb[0].load();
    EXPECT_NEAR (held, dB (0.5), 0.05);

    eq.run (std::vector<float> (960), 48); // 20 ms of silence: still held
    EXPECT_NEAR (eq.processor.meters.detectorLevelDb[0].load(), held, 0.05);

    // 30 ms: about 5 ms into the release (the hold counts from the last peak,
    // up to a period before the tone stopped): e^-1 is 8.7 dB down.
    eq.run (std::vector<float> (480), 48);
    // The window allows for up to 1 ms of extra release: 5 ms of it gives 8.7 dB and 6 ms gives
    // 10.4 dB.
    EXPECT_LT (eq.processor.meters.detectorLevelDb[0].load(), held - 8.5);
    EXPECT_GT (eq.processor.meters.detectorLevelDb[0].load(), held - 10.5);

    eq.run (std::vector<float> (48 * 40), 48);
    EXPECT_LT (eq.processor.meters.detectorLevelDb[0].load(), held - 30.0f);
}

TEST (VantorSignalPath, AnalyserGetsPreAndPostOfChannelZeroInStep)
{
    DirectVantor eq;
    eq.set ("output", -6);
    juce::Random random (5);
    std::vector<float> input (3000);
    for (auto& s : input)
        s = random.nextFloat() - 0.5f;
    input[100] = std::numeric_limits<float>::quiet_NaN();

    const auto output = eq.run (input, 256);

    std::vector<float> pre (4000), post (4000);
    // The return value tells how many entries are valid, here fewer than asked for. Reading also
    // removes them, so the second call below finds nothing.
    ASSERT_EQ (eq.processor.readAnalyserSamples (pre.data(), post.data(), 4000), 3000);
    for (int n = 0; n < 3000; ++n)
    {
        EXPECT_EQ (pre[(size_t)n], n == 100 ? 0.0f : input[(size_t)n]) << n;
        // NaN never equals itself, so this also fails if the NaN at sample 100 reaches the output.
        EXPECT_EQ (post[(size_t)n], output[(size_t)n]) << n;
    }
    EXPECT_EQ (eq.processor.readAnalyserSamples (pre.data(), post.data(), 4000), 0);
}

// A full FIFO drops new samples instead of overwriting old ones. 63 blocks of 512 make 32256
// samples, so 511 of the 64th still fit and everything after them is lost to the analyser, while
// the audio has to stay the same.
TEST (VantorSignalPath, FullAnalyserKeepsTheOldestSamplesAndLeavesAudioAlone)
{
    DirectVantor eq, reference;
    for (auto* e : {&eq, &reference})
        e->set ("b2_gain", 6);

    std::vector<float> input (40000);
    // A ramp gives each sample its own value, so a shifted or overwritten FIFO shows at index 0 or
    // 32766.
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = (float)n / 40000.0f;

    const auto output = eq.run (input, 512);

    // The reference is read after every block, so its FIFO never fills.
    std::vector<float> referenceOutput;
    std::vector<float> scratchPre (512), scratchPost (512);
    for (size_t start = 0; start < input.size(); start += 512)
    {
        const auto chunk =
            reference.run (std::vector<float> (input.begin() + (long)start, input.begin() + (long)std::min (start + 512, input.size())));
        referenceOutput.insert (referenceOutput.end(), chunk.begin(), chunk.end());
        reference.processor.readAnalyserSamples (scratchPre.data(), scratchPost.data(), 512);
    }
    EXPECT_EQ (output, referenceOutput);

    std::vector<float> pre (40000), post (40000);
    ASSERT_EQ (eq.processor.readAnalyserSamples (pre.data(), post.data(), 40000), 32767);
    EXPECT_EQ (pre[0], input[0]);
    EXPECT_EQ (pre[32766], input[32766]);
    EXPECT_EQ (post[32766], output[32766]);

    // After reading there is room again; a new preparation empties it.
    eq.run (std::vector<float> (100));
    EXPECT_EQ (eq.processor.readAnalyserSamples (pre.data(), post.data(), 40000), 100);
    eq.run (std::vector<float> (100));
    eq.processor.prepareToPlay (48000, 512);
    EXPECT_EQ (eq.processor.readAnalyserSamples (pre.data(), post.data(), 40000), 0);
}

// Setup may allocate, so layout, preparation, preset and buffers all come before the counter.
// After that neither process call may touch the heap, since an allocator can block the audio
// thread for an unknown time.
TEST (VantorSignalPath, ProcessBlockAllocatesNothing)
{
    DirectVantor eq;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()};
    layout.outputBuses = {juce::AudioChannelSet::stereo()};
    ASSERT_TRUE (eq.processor.setBusesLayout (layout));
    eq.processor.prepareToPlay (48000, 512);
    eq.processor.loadThickAndCrispPreset();
    eq.set ("hp_on", 1);
    eq.set ("lp_on", 1);
    eq.set ("hp_slope", 3);
    eq.set ("b2_external", 1);
    eq.set ("b4_solo", 1);

    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);

    velktest::ScopedAllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        for (int c = 0; c < 4; ++c)
            for (int n = 0; n < 512; ++n)
                buffer.setSample (c, n, random.nextFloat() - 0.5f);
        // Storing straight into the atomics costs no heap work. The frequency moves with every
        // block, from 200 to 2190 Hz, and bypass flips every 50 blocks, so redesigns and fades are
        // counted too.
        eq.processor.parameters.getRawParameterValue ("b3_freq")->store (200.0f + (float)block * 10.0f);
        eq.processor.parameters.getRawParameterValue ("bypass")->store ((block / 50) % 2 == 1 ? 1.0f : 0.0f);
        if (block % 2 == 0)
            eq.processor.processBlock (buffer, midi);
        else
            eq.processor.processBlockBypassed (buffer, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

namespace
{
// The signal path on its own, with a processor's tree as its parameter store.
struct BareSignalPath
{
    // The path reads its settings through pointers into store's tree, so they must be bound before
    // the first process call.
    BareSignalPath() { path.bindParameters (VantorParameters::lookUpPointers (store.parameters)); }

    std::atomic<float>& raw (const juce::String& id) { return *store.parameters.getRawParameterValue (id); }

    void run (int numSamples)
    {
        std::vector<float> samples ((size_t)numSamples, 0.1f);
        float* channels[] = {samples.data()};
        path.process (channels, 1, nullptr, 0, numSamples, false);
    }

    VantorProcessor store;
    VantorMeters meters;
    AnalyserFifo fifo;
    // It is built from meters and fifo and so has to stay below them: members are initialised in
    // the order of declaration.
    VantorSignalPath path{meters, fifo};
};
} // namespace

// Slope 0 runs one high-pass section and slope 3 runs four. A section that never ran has no old
// coefficients to glide from and takes the design at once; one that ran before ramps over 16
// samples instead of jumping.
TEST (VantorSignalPath, RaisedSlopeJoinsNewSectionsAtOnceAndReusedOnesWithAGlide)
{
    BareSignalPath bare;
    bare.raw ("hp_on") = 1.0f;
    bare.raw ("hp_slope") = 0.0f;
    bare.path.prepare (48000);
    // 64 samples are four whole design steps, so the next sample starts a new one. The later runs
    // keep this alignment: 1 + 15, then 4800 = 300 x 16.
    bare.run (64);

    EXPECT_TRUE (bare.path.getHighPassSection (0).isInitialised());
    for (int j = 1; j < 4; ++j)
        EXPECT_FALSE (bare.path.getHighPassSection (j).isInitialised()) << j;

    // 48 dB/oct: the next design step (every 16th sample) adds sections 1 to 3.
    bare.raw ("hp_slope") = 3.0f;
    bare.run (1);
    EXPECT_EQ (bare.path.getHighPassSection (0).getRampRemaining(), 15); // new Q: glides
    for (int j = 1; j < 4; ++j)
    {
        EXPECT_TRUE (bare.path.getHighPassSection (j).isInitialised()) << j;
        EXPECT_EQ (bare.path.getHighPassSection (j).getRampRemaining(), 0) << j; // never ran: at once
    }
    bare.run (15);

    // Back to 12 dB/oct, move the corner, then up again: the sections that ran
    // before glide from their old coefficients.
    bare.raw ("hp_slope") = 0.0f;
    bare.raw ("hp_freq") = 400.0f;
    bare.run (4800);
    bare.raw ("hp_slope") = 3.0f;
    bare.run (1);
    for (int j = 1; j < 4; ++j)
        EXPECT_EQ (bare.path.getHighPassSection (j).getRampRemaining(), 15) << j;
}

// Each design step covers 1 - exp(-16 / 720), or 2.2 %, of the distance left. From 650 Hz towards
// 2000 Hz the first step is 29.7 Hz and ends near 679.7 Hz.
TEST (VantorSignalPath, FrequencyChangesGlideWithAFifteenMillisecondConstantInSixteenSampleSteps)
{
    BareSignalPath bare;
    bare.path.prepare (48000);
    bare.raw ("b3_freq") = 2000.0f;

    bare.run (1);
    const auto first = bare.path.getBand (2).smoothedFrequency;
    EXPECT_GT (first, 650.0);
    EXPECT_LT (first, 700.0); // one step, not a jump
    bare.run (15);
    EXPECT_EQ (bare.path.getBand (2).smoothedFrequency, first); // nothing between design steps

    // 720 samples = 15 ms = 45 steps of 16: 1 - 1/e of the way.
    bare.run (720 - 16);
    // The glide is linear in Hz: 2000 - 1350 / e = 1503.4 Hz. Smoothing the logarithm of the
    // frequency would give about 1323 Hz here.
    EXPECT_NEAR (bare.path.getBand (2).smoothedFrequency, 2000.0 - 1350.0 * std::exp (-1.0), 1e-6);
}

// The 12 dB boost lifts the 0.1 tone to about 0.4, so processed and dry are easy to tell apart. A
// hard switch to dry would already read 0.1 in the first period, where more than 0.3 is required.
TEST (VantorSignalPath, HostBypassFadesLikeTheBypassParameter)
{
    DirectVantor eq (1);
    eq.set ("b3_freq", 1000);
    eq.set ("b3_gain", 12);
    eq.restart();
    const auto tone = sine (48000, 1000, 0.1, 4800);
    eq.run (tone);

    juce::AudioBuffer<float> buffer (1, 4800);
    buffer.copyFrom (0, 0, tone.data(), 4800);
    juce::MidiBuffer midi;
    eq.processor.processBlockBypassed (buffer, midi);

    // 10 ms constant: mostly processed at the start, dry 100 ms later.
    EXPECT_GT (toneAmplitude (buffer.getReadPointer (0), 48, 48000, 1000), 0.3);
    // Sample 4320 is 90 ms in, where e^-9 of the surplus 0.3 leaves about 0.00004, inside the
    // tolerance.
    EXPECT_NEAR (toneAmplitude (buffer.getReadPointer (0) + 4320, 480, 48000, 1000), 0.1, 1e-4);
}

// Design steps, ramps and smoothing have to be counted in samples across block borders; whatever
// restarted with each block would make the outputs differ.
TEST (VantorSignalPath, OutputDoesNotDependOnTheHostBlockSize)
{
    juce::Random random (12);
    std::vector<float> input (20000);
    for (auto& s : input)
        s = 0.5f * (random.nextFloat() * 2.0f - 1.0f);

    const auto runWith = [&input] (const std::vector<int>& blockSizes)
    {
        DirectVantor eq;
        eq.processor.loadThickAndCrispPreset();
        eq.set ("hp_on", 1);
        eq.set ("lp_on", 1);
        eq.set ("lp_slope", 3);
        eq.restart();

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        size_t start = 0;
        for (size_t i = 0; start < input.size(); ++i)
        {
            const auto n = (int)std::min ((size_t)blockSizes[i % blockSizes.size()], input.size() - start);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data() + start, n);
            eq.processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
            start += (size_t)n;
        }
        return out;
    };

    const auto reference = runWith ({512});
    // Blocks of 1, 7 and 15 end inside a 16-sample step, while 333 and 1024 span many of them.
    EXPECT_EQ (runWith ({1, 7, 16, 333, 1024, 15}), reference);
    EXPECT_EQ (runWith ({64}), reference);
}

TEST (VantorSignalPath, MetersPublishTheRateAndWhetherASidechainIsConnected)
{
    DirectVantor eq (2, 96000.0);
    EXPECT_EQ (eq.processor.meters.meterSampleRate.load(), 96000.0);
    EXPECT_EQ (eq.processor.meters.detectorLevelDb[0].load(), -100.0f); // nothing processed yet

    eq.run (std::vector<float> (64));
    EXPECT_FALSE (eq.processor.meters.sidechainConnected.load());
    EXPECT_FLOAT_EQ (eq.processor.meters.detectorLevelDb[0].load(), -180.0f); // silence sits on the floor

    juce::AudioProcessor::BusesLayout layout;
    // Two main channels and a mono sidechain make the three channels below. They are all silent,
    // so the flag has to come from the bus layout and not from a level.
    layout.inputBuses = {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()};
    layout.outputBuses = {juce::AudioChannelSet::stereo()};
    ASSERT_TRUE (eq.processor.setBusesLayout (layout));
    eq.restart();
    juce::AudioBuffer<float> buffer (3, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    eq.processor.processBlock (buffer, midi);
    EXPECT_TRUE (eq.processor.meters.sidechainConnected.load());
}
