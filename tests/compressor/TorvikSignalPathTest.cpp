// The signal path of the built bundle, measured through JUCE's VST3 hosting:
// the output/input ratio of each sample gives the applied gain reduction.
#include "GainComputer.h"
#include "TorvikBundle.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace torviktest;

namespace
{
constexpr double pi = 3.14159265358979323846;
// Indexed by the Attack choice, in the same order as attackFactors below.
constexpr double attackMs[]{0.1, 0.3, 1.0, 3.0, 10.0, 30.0};
// Turns a time into a sample count, cutting off any fraction. At the 48 kHz that the 960-sample,
// 20 ms ramp below implies, 0.25 s becomes 12000.
constexpr int seconds (double s)
{
    return (int)(s * TorvikBundle::rate);
}

// Per-sample factor of a one-pole whose distance to its target shrinks to 1/e after timeSeconds.
// For 0.1 ms at 48 kHz that is exp (-1 / 4.8), about 0.812.
double coefficient (double timeSeconds)
{
    return std::exp (-1.0 / (timeSeconds * TorvikBundle::rate));
}

class TorvikSignalPath : public TorvikBundle
{
protected:
    // The original model with quick ballistics, threshold -20 dB.
    void useOriginalModel (int ratio = 1)
    {
        // Choice parameters take their index, not a physical value. Only these five are set, so a
        // loop that also changes Mix or SC Filter must set that one again on each pass.
        set ("Reference Beta", 0);
        set ("Threshold", -20);
        set ("Ratio", ratio);
        set ("Attack", 0);
        set ("Release", 0);
    }
};

struct StaticCase
{
    // An index into the choices, not the ratio itself: 1 stands for 4:1.
    int ratio;
    // In dB, with over counted from the -20 dB threshold. Inside the knee the values fit slope *
    // (over + width / 2)^2 / (2 * width): ratio 1 at over 0 gives 0.75 * 9 / 12 = 0.5625. From
    // half a width above the threshold the line is straight, so over 3 gives 0.75 * 3 = 2.25.
    double over, expected;
};

// Knee widths 12, 6 and 2 dB, slopes 0.5, 0.75 and 0.9.
constexpr StaticCase staticCases[] = {
    {0, -7.0, 0.0}, {0, 0.0, 0.75}, {0, 6.0, 3.0},  {0, 20.0, 10.0}, {1, -4.0, 0.0}, {1, 0.0, 0.5625},
    {1, 3.0, 2.25}, {1, 10.0, 7.5}, {2, -1.0, 0.0}, {2, 0.0, 0.225}, {2, 10.0, 9.0},
};

TEST_F (TorvikSignalPath, StaticCurveFollowsRatioAndSoftKnee)
{
    for (const auto& c : staticCases)
    {
        useOriginalModel (c.ratio);
        settle();
        // With the 0.1 ms attack, a quarter second of DC is thousands of time constants, so the
        // last sample shows the static curve alone.
        const auto gr = gainReductionFor (dcAt (-20.0 + c.over), seconds (0.25));
        EXPECT_NEAR (gr.back(), c.expected, 1e-4) << "ratio " << c.ratio << " over " << c.over;
    }
}

TEST_F (TorvikSignalPath, AttackIsAnExactOnePole)
{
    for (int attack = 0; attack < 6; ++attack)
    {
        useOriginalModel();
        set ("Attack", attack);
        set ("Release", 3);
        // The formula below counts from the first sample, so the new settings must be in force and
        // the envelope back at 0 before the DC starts.
        settle();
        const auto gr = gainReductionFor (dcAt (-10.0), seconds (0.1));
        const auto c = coefficient (attackMs[attack] * 0.001);

        // The first sample already makes one step towards 7.5 dB, hence n + 1: gr[0] is 7.5 * (1 -
        // c). For the 30 ms attack the envelope is still rising at the end of the 0.1 s, at about
        // 7.23 dB.
        for (size_t n = 0; n < gr.size(); n += 37)
            ASSERT_NEAR (gr[n], 7.5 * (1.0 - std::pow (c, (double)n + 1.0)), 2e-5) << "attack " << attack << " n " << n;
    }
}

struct ReleaseCase
{
    bool reference;
    int release;
    double expectedSeconds;
};

// The reference mode scales the release times by its measured factors.
constexpr ReleaseCase releaseCases[] = {
    {false, 0, 0.1},       {false, 1, 0.3},         {false, 2, 0.6},         {false, 3, 1.2},
    {true, 0, 0.1 * 0.84}, {true, 1, 0.3 * 0.4233}, {true, 2, 0.6 * 0.4383}, {true, 3, 1.2 * 0.4692},
};

TEST_F (TorvikSignalPath, ReleaseIsAnExactOnePoleScaledByTheModel)
{
    for (const auto& c : releaseCases)
    {
        useOriginalModel();
        set ("Reference Beta", c.reference ? 1 : 0);
        set ("Release", c.release);
        settle();
        gainReductionFor (dcAt (-10.0), seconds (0.5));
        // -80 dB is far below the threshold yet not silent, so output over input can still be
        // measured while the envelope falls.
        const auto gr = gainReductionFor (dcAt (-80.0), seconds (0.2));

        // Once the RMS detector has let go, the target is 0 and every sample
        // moves by the release coefficient.
        const size_t from = (size_t)seconds (0.05), span = (size_t)seconds (0.04);
        // The time constant comes from a logarithm of these readings, which means nothing once the
        // envelope has all but vanished.
        ASSERT_GT (gr[from + span], 0.01);
        // Solves gr[from + span] / gr[from] = exp (-span / (T * rate)) for T. With T = 0.1 s, the
        // 1920 samples of the span give a ratio of exp (-0.4), and 1920 / (0.4 * 48000) is 0.1
        // again.
        const auto measured = -(double)span / (std::log (gr[from + span] / gr[from]) * rate);
        // Compared as a quotient, so 0.084 s and 1.2 s are held to the same relative tolerance.
        EXPECT_NEAR (measured / c.expectedSeconds, 1.0, 1e-4) << "reference " << c.reference << " release " << c.release;
    }
}

TEST_F (TorvikSignalPath, AutoReleaseHoldsAfterLongCompressionAndLetsShortPeaksGo)
{
    useOriginalModel();
    set ("Attack", 4);
    set ("Release", 4);
    settle();
    gainReductionFor (dcAt (-10.0), seconds (10.0));
    auto gr = gainReductionFor (dcAt (-80.0), seconds (3.0));

    // The envelope drops quickly (0.1 s) to 0.35 x the slow follower, which
    // decays over 12 s from the 7.5 dB held for ten seconds.
    const auto held = [] (double t) { return 0.35 * 7.5 * std::exp (-t / 12.0); };
    // Expects about 2.52 dB here and 2.06 dB at 2.9 s. Five quick time constants have passed by
    // now, leaving some 0.03 dB of the fast drop, which the wider tolerance absorbs.
    EXPECT_NEAR (gr[(size_t)seconds (0.5)], held (0.5), 0.1);
    EXPECT_NEAR (gr[(size_t)seconds (2.9)], held (2.9), 0.05);

    // After 30 ms of compression the slow follower has barely risen.
    settle();
    gainReductionFor (dcAt (-10.0), seconds (0.03));
    gr = gainReductionFor (dcAt (-80.0), seconds (0.5));
    EXPECT_LT (gr.back(), 0.25);

    // The same burst with the fixed 1.2 s release is still far from done.
    set ("Release", 3);
    settle();
    gainReductionFor (dcAt (-10.0), seconds (0.03));
    gr = gainReductionFor (dcAt (-80.0), seconds (0.5));
    // The 10 ms attack reaches about 7.1 dB in 30 ms. Half a second of a 1.2 s release leaves
    // roughly 4.7 dB of it.
    EXPECT_GT (gr.back(), 3.0);
}

TEST_F (TorvikSignalPath, AutoReleaseInTheReferenceModeUsesItsOwnFloorAndFollower)
{
    set ("Reference Beta", 1);
    set ("Threshold", 0);
    set ("Ratio", 1);
    set ("Attack", 4);
    set ("Release", 4);
    settle();
    const auto compressed = gainReductionFor (dcAt (-10.0), seconds (10.0)).back();
    // The detector reads the DC at -10 + 3.01 = -6.99 dB. 1.1395 and 0.985 are the entries for
    // choice 4 in releaseFactors and attackFactors below.
    const auto target = velktorvik::GainComputer::referenceCurveGainReduction (1, 1, -10.0 + 10.0 * std::log10 (2.0)) * 1.1395 * 0.985;
    EXPECT_NEAR (compressed, target, 1e-3);

    // Floor factor 0.9, slow follower falling over 5.1 s.
    const auto gr = gainReductionFor (dcAt (-80.0), seconds (1.0));
    EXPECT_NEAR (gr[(size_t)seconds (0.5)], 0.9 * target * std::exp (-0.5 / 5.1), 0.15);
}

struct ReferenceCase
{
    double threshold, level;
    int ratio, attack, release;
};

// Between them the rows use each attack and release choice at least once, so every entry of both
// factor tables is checked.
constexpr ReferenceCase referenceCases[] = {
    {0.0, -12.0, 1, 4, 4}, {5.0, -6.0, 0, 0, 0},   {-20.0, -30.0, 2, 5, 3},
    {12.0, 0.0, 1, 2, 1},  {-5.0, -14.0, 2, 3, 2}, {10.0, -3.0, 0, 1, 4},
};

constexpr double releaseFactors[]{1.0, 1.0586, 1.1361, 1.1887, 1.1395};
constexpr double attackFactors[]{1.234, 1.221, 1.189, 1.117, 0.985, 0.748};

TEST_F (TorvikSignalPath, ReferenceModeFollowsTheMeasuredCurvesOnTheRmsLevel)
{
    for (const auto& c : referenceCases)
    {
        set ("Reference Beta", 1);
        set ("Threshold", c.threshold);
        set ("Ratio", c.ratio);
        set ("Attack", c.attack);
        set ("Release", c.release);
        settle();
        const auto gr = gainReductionFor (dcAt (c.level), seconds (1.0));

        // DC reads 3 dB above its peak on the RMS detector.
        const auto rms = c.level + 10.0 * std::log10 (2.0);
        const auto expected = velktorvik::GainComputer::referenceGainReduction (c.threshold, rms, c.ratio) * releaseFactors[c.release] *
                              attackFactors[c.attack];
        // Guards the table itself: a row whose expected reduction was near 0 would also pass with
        // a compressor that did nothing.
        EXPECT_GT (expected, 0.5);
        EXPECT_NEAR (gr.back(), expected, 1e-3) << "threshold " << c.threshold << " level " << c.level;
    }
}

TEST_F (TorvikSignalPath, RmsDetectorReadsASineAtItsPeakLevel)
{
    set ("Reference Beta", 1);
    set ("Threshold", 0);
    set ("Ratio", 1);
    set ("Attack", 5);
    set ("Release", 3);
    settle();
    // 12 kHz is four samples per cycle at 48 kHz, and the squares of two neighbouring samples add
    // up to 0.25 at any phase. The mean square is therefore 0.125, which the detector reads as the
    // peak level, -6.02 dB.
    const auto gr = gainReductionFor ([] (int n) { return (float)(0.5 * std::sin (2.0 * pi * 12000.0 * n / rate + 0.3)); }, seconds (1.0));
    const auto expected = velktorvik::GainComputer::referenceCurveGainReduction (1, 1, 20.0 * std::log10 (0.5)) * 1.1887 * 0.748;

    // Looks at every sample of the last 250 cycles, so ripple within a cycle would show as well as
    // a wrong average.
    for (size_t n = gr.size() - 1000; n < gr.size(); ++n)
        ASSERT_NEAR (gr[n], expected, 0.05) << n;
}

TEST_F (TorvikSignalPath, SideChainFilterBlendsInAboveZeroHertz)
{
    // DC 10 dB over at 4:1: the filtered path takes the DC away.
    for (auto [hpf, expected] : {std::pair{0.0, 7.5},
                                 {2.5, (10.0 + 20.0 * std::log10 (0.75)) * 0.75},
                                 {5.0, (10.0 + 20.0 * std::log10 (0.5)) * 0.75},
                                 {40.0, 0.0}})
    {
        useOriginalModel();
        set ("SC Filter", hpf);
        settle();
        // The expected values fit a DC share of 1 - hpf / 10 at 2.5 and 5 Hz: a share of 0.5
        // leaves 10 - 6.02 = 3.98 dB over, times 0.75 is 2.99 dB. Both stay above the 3 dB where
        // the knee ends, so the straight slope applies.
        const auto gr = gainReductionFor (dcAt (-10.0), seconds (2.0));
        EXPECT_NEAR (gr.back(), expected, 1e-3) << hpf << " Hz";
    }
}

struct OutputCase
{
    // Make-up and trim are in dB, mix in percent.
    double makeup, mix, trim;
};

constexpr OutputCase outputCases[] = {
    {0, 100, 0}, {6, 100, 0}, {0, 0, -6}, {10, 50, 3}, {20, 100, -18}, {0, 25, 18},
};

TEST_F (TorvikSignalPath, MakeUpMixAndTrimFormOneOutputGain)
{
    for (const auto& c : outputCases)
    {
        useOriginalModel();
        set ("Make-up", c.makeup);
        set ("Mix", c.mix);
        set ("Trim", c.trim);
        settle();
        const auto gr = gainReductionFor (dcAt (-10.0), seconds (0.25));

        const auto reduction = std::pow (10.0, -7.5 / 20.0);
        const auto wet = c.mix / 100.0;
        // Make-up acts on the wet part only, trim on the sum. For {10, 50, 3} this is (3.162 *
        // 0.4217 * 0.5 + 0.5) * 1.4125, about 1.648 or 4.34 dB.
        const auto gain = (std::pow (10.0, c.makeup / 20.0) * reduction * wet + (1.0 - wet)) * std::pow (10.0, c.trim / 20.0);
        // The measured value is a reduction, so a net boost comes out negative and the sign is
        // turned.
        EXPECT_NEAR (-gr.back(), 20.0 * std::log10 (gain), 1e-3) << c.makeup << " " << c.mix << " " << c.trim;
    }
}

TEST_F (TorvikSignalPath, SwitchedOutIsABitExactPassThrough)
{
    useOriginalModel();
    set ("Make-up", 10);
    set ("Mix", 50);
    set ("Trim", 6);
    settle();

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, seconds (0.5));

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (ch, n, random.nextFloat() * 1.6f - 0.8f);

    auto input = buffer;
    process (buffer);
    // Shows that these settings do change the signal while the compressor is in; without it the
    // comparison below would prove nothing.
    EXPECT_NE (0, std::memcmp (buffer.getReadPointer (0), input.getReadPointer (0), sizeof (float) * 1000));

    // 20 ms ramp (960 samples) rides in the next block, then nothing acts.
    set ("Compressor In", 0);
    buffer = input;
    process (buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 1024; n < buffer.getNumSamples(); ++n)
            ASSERT_EQ (buffer.getSample (ch, n), input.getSample (ch, n)) << ch << " " << n;
}

TEST_F (TorvikSignalPath, NonFiniteSampleInOneChannelIsZeroedBeforeAnythingReadsIt)
{
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
    {
        juce::AudioBuffer<float> clean (2, 4096);

        for (int n = 0; n < clean.getNumSamples(); ++n)
        {
            clean.setSample (0, n, (float)(0.7 * std::sin (n * 0.05)));
            clean.setSample (1, n, (float)(0.6 * std::cos (n * 0.031)));
        }

        // The reference run holds a true zero where the other holds the bad value, so equal output
        // means that the sample was taken as 0 in both the audio and the detector.
        clean.setSample (0, 1500, 0.0f);
        auto poisoned = clean;
        poisoned.setSample (0, 1500, bad);

        useOriginalModel();
        settle();
        process (clean);
        // Both runs must start from the same state, or envelope left by the first would break the
        // exact match.
        settle();
        process (poisoned);

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < clean.getNumSamples(); ++n)
                ASSERT_EQ (poisoned.getSample (ch, n), clean.getSample (ch, n)) << bad << " " << ch << " " << n;

        EXPECT_EQ (poisoned.getSample (0, 1500), 0.0f);
    }
}

TEST_F (TorvikSignalPath, SilenceDecaysToNoGainReduction)
{
    for (int reference : {0, 1})
    {
        useOriginalModel();
        set ("Reference Beta", reference);
        settle();
        gainReductionFor (dcAt (-5.0), seconds (0.5));

        juce::AudioBuffer<float> silence (2, seconds (3.0));
        silence.clear();
        process (silence);

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < silence.getNumSamples(); ++n)
                ASSERT_EQ (silence.getSample (ch, n), 0.0f);

        // A quiet probe finds the envelope back at 0.
        const auto gr = gainReductionFor (dcAt (-80.0), 64);
        // Reads the first probe sample, before the envelope can fall any further. Three seconds
        // are 30 time constants of the 0.1 s release, far below the tolerance.
        EXPECT_NEAR (gr.front(), 0.0, 1e-6) << "reference " << reference;
    }
}
} // namespace
