#include "KernelWidth.h"
#include "Log10Pair.h"
#include "ReferenceVantor.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace eqtest;

namespace
{
struct Settings
{
    VantorProcessor& processor;
    void operator() (const juce::String& id, float value) { processor.parameters.getRawParameterValue (id)->store (value); }
};

void sixBands (Settings& set)
{
    const float gains[] = {3, -4, 2.5f, -3, 4, 2};
    for (int b = 1; b <= 6; ++b)
        set ("b" + juce::String (b) + "_gain", gains[b - 1]);
    set ("b1_shape", 1);
    set ("b6_shape", 2);
    set ("hp_on", 1);
    set ("lp_on", 1);
    set ("hp_slope", 1);
    set ("lp_slope", 1);
    set ("hp_freq", 60);
    set ("lp_freq", 16000);
}

void dynamicBands (Settings& set)
{
    sixBands (set);
    for (int b = 1; b <= 6; ++b)
    {
        const auto p = "b" + juce::String (b) + "_";
        set (p + "dyn", 1);
        set (p + "threshold", -40.0f + 3.0f * (float)b);
        set (p + "ratio", 2);
        set (p + "knee", b % 2 == 0 ? 0.0f : 6.0f);
        set (p + "range", b == 4 ? 9.0f : -12.0f);
        set (p + "attack", 1);
        set (p + "release", 20);
    }
}

struct Scenario
{
    const char* name;
    int sideChannels;
    double rate;
    // Before the preparation (block -1) and before every block.
    std::function<void (Settings&, int block)> change;
    std::function<bool (int block)> hostBypass;
    bool nonFinite;
};

const Scenario scenarios[] = {
    {"defaults", 0, 48000, [] (Settings&, int) {}, {}, false},
    {"six static bands with 24 dB/oct cuts",
     0,
     48000,
     [] (Settings& set, int block)
     {
         if (block < 0)
             sixBands (set);
     },
     {},
     false},
    {"six dynamic bands working",
     0,
     48000,
     [] (Settings& set, int block)
     {
         if (block < 0)
             dynamicBands (set);
     },
     {},
     false},
    {"everything automated while it plays",
     0,
     96000,
     [] (Settings& set, int block)
     {
         if (block < 0)
             return dynamicBands (set);
         set ("b3_freq", 300.0f + 97.0f * (float)(block % 13));
         set ("b2_gain", (float)(block % 7) - 3.0f);
         set ("b5_q", 0.5f + 0.3f * (float)(block % 5));
         set ("b6_shape", (float)(block / 9 % 3));
         set ("hp_freq", block % 4 == 0 ? 40.0f : 180.0f);
         set ("lp_freq", 9000.0f + 1000.0f * (float)(block % 3));
         set ("hp_slope", (float)(block / 5 % 4));
         set ("lp_slope", (float)(block / 7 % 4));
         set ("hp_on", block % 11 < 6 ? 1.0f : 0.0f);
         set ("lp_on", block % 17 < 9 ? 1.0f : 0.0f);
         set ("b1_on", block % 10 < 5 ? 1.0f : 0.0f);
         set ("b4_dyn", block % 6 < 3 ? 1.0f : 0.0f);
         set ("output", block % 8 < 4 ? 0.0f : -4.5f);
     },
     {},
     false},
    // Gain computers on their slope with settled smoothers; then a shape
    // alone moves (the detector's type with it), every band takes a knee and
    // one a boost, a gain moves, every band boosts, and at last a frequency and a Q (which take the rest of
    // the run to settle), each at a block start that odd blocks put between
    // design points.
    {"settled dynamic bands, then single moves",
     0,
     44100,
     [] (Settings& set, int block)
     {
         if (block < 0)
         {
             sixBands (set);
             for (int b = 1; b <= 6; ++b)
             {
                 const auto p = "b" + juce::String (b) + "_";
                 set (p + "dyn", 1);
                 set (p + "threshold", -30);
                 set (p + "ratio", 2);
                 set (p + "knee", 0);
                 set (p + "range", -18);
                 set (p + "attack", 1);
                 set (p + "release", 20);
             }
         }
         if (block == 12)
             set ("b5_shape", 1);
         if (block == 20)
         {
             for (int b = 1; b <= 6; ++b)
                 set ("b" + juce::String (b) + "_knee", 12);
             set ("b2_range", 6);
         }
         if (block == 26)
             set ("b4_gain", 2);
         for (int b = 1; block == 30 && b <= 6; ++b)
             set ("b" + juce::String (b) + "_range", 18);
         if (block == 34)
             set ("b3_freq", 900);
         if (block == 40)
             set ("b2_q", 3);
     },
     {},
     false},
    {"cascade slopes changing under settled bands",
     0,
     48000,
     [] (Settings& set, int block)
     {
         if (block < 0)
         {
             sixBands (set);
             set ("hp_on", 0);
         }
         set ("hp_slope", (float)(block / 3 % 4));
         set ("lp_slope", (float)(block / 4 % 4));
     },
     {},
     false},
    // Their on mixes settle a hair short of 1 and stay there for the last
    // third of the run: steady mixes the pipeline crossfades with.
    {"cascades and a band switched on as play starts",
     0,
     48000,
     [] (Settings& set, int block)
     {
         if (block < 0)
         {
             sixBands (set);
             set ("hp_on", 0);
             set ("lp_on", 0);
             set ("b2_on", 0);
         }
         if (block == 0)
             set ("hp_on", 1);
         if (block == 3)
         {
             set ("lp_on", 1);
             set ("b2_on", 1);
         }
     },
     {},
     false},
    {"solo and external side-chain",
     2,
     48000,
     [] (Settings& set, int block)
     {
         if (block < 0)
             dynamicBands (set);
         set ("b2_external", 1);
         set ("b5_external", block % 8 < 4 ? 1.0f : 0.0f);
         set ("b3_solo", block % 12 >= 6 ? 1.0f : 0.0f);
         set ("b4_solo", block % 18 >= 9 ? 1.0f : 0.0f);
     },
     {},
     false},
    {"mono side-chain",
     1,
     48000,
     [] (Settings& set, int block)
     {
         if (block < 0)
         {
             dynamicBands (set);
             set ("b1_external", 1);
             set ("b6_external", 1);
         }
     },
     {},
     false},
    {"bypass parameter and host bypass", 0, 48000,
     [] (Settings& set, int block)
     {
         if (block < 0)
             sixBands (set);
         set ("bypass", block % 10 < 4 ? 1.0f : 0.0f);
     },
     [] (int block) { return block % 14 >= 10; }, false},
    {"non-finite and huge input",
     2,
     48000,
     [] (Settings& set, int block)
     {
         if (block < 0)
         {
             dynamicBands (set);
             set ("b2_external", 1);
         }
     },
     {},
     true},
};

double pairLog10 (double x)
{
    return _mm_cvtsd_f64 (log10Pair (_mm_set1_pd (x)));
}

double libraryLog10 (double x)
{
    return std::log10 (x);
}

double powerAmplitude (double gainDb)
{
    return std::pow (10.0, gainDb / 40.0);
}

std::vector<float> noise (int numSamples, int seed, bool nonFinite)
{
    juce::Random random (seed);
    std::vector<float> s ((size_t)numSamples);
    for (auto& v : s)
        v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
    if (nonFinite)
        for (size_t n = 37; n < s.size(); n += 1013)
            s[n] = n % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : n % 3 == 1 ? std::numeric_limits<float>::infinity() : 3.0e38f;
    return s;
}

// The scenario's buses and first settings, prepared at its rate.
void prepareFor (VantorProcessor& processor, const Scenario& scenario, int numChannels)
{
    const auto main = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = {main, juce::AudioChannelSet::canonicalChannelSet (scenario.sideChannels)};
    layout.outputBuses = {main};
    EXPECT_TRUE (processor.setBusesLayout (layout));

    Settings set{processor};
    scenario.change (set, -1);
    processor.setRateAndBufferSizeDetails (scenario.rate, 512);
    processor.prepareToPlay (scenario.rate, 512);
}

// Answers the largest difference of the output from the reference's; with
// exact set, stops at the first sample or meter that differs at all. Both
// are prepared again before block reprepareAt, when there is one.
double runAgainstReference (const Scenario& scenario, int numChannels, const std::vector<int>& blockSizes, double (*log10Of) (double),
                            bool exact, int reprepareAt = -1, double (*amplitude) (double) = amplitudeOf)
{
    double largest = 0.0;
    VantorProcessor processor;
    prepareFor (processor, scenario, numChannels);
    Settings set{processor};
    ReferenceVantor reference (processor.parameters, log10Of, amplitude);
    reference.prepare (scenario.rate);

    constexpr int length = 24000;
    const int numBuffers = numChannels + scenario.sideChannels;
    std::vector<std::vector<float>> input;
    for (int c = 0; c < numBuffers; ++c)
        input.push_back (noise (length, 10 + c, scenario.nonFinite));

    juce::AudioBuffer<float> buffer (numBuffers, 1024), expected (numBuffers, 1024);
    juce::MidiBuffer midi;
    int start = 0;
    for (int block = 0; start < length; ++block)
    {
        const int n = std::min (blockSizes[(size_t)block % blockSizes.size()], length - start);
        scenario.change (set, block);
        if (block == reprepareAt)
        {
            processor.prepareToPlay (scenario.rate, 512);
            reference.prepare (scenario.rate);
        }
        const bool bypassed = scenario.hostBypass && scenario.hostBypass (block);
        buffer.setSize (numBuffers, n, false, false, true);
        expected.setSize (numBuffers, n, false, false, true);
        for (int c = 0; c < numBuffers; ++c)
        {
            buffer.copyFrom (c, 0, input[(size_t)c].data() + start, n);
            expected.copyFrom (c, 0, input[(size_t)c].data() + start, n);
        }

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        reference.process (expected.getArrayOfWritePointers(), numChannels, expected.getArrayOfReadPointers() + numChannels,
                           scenario.sideChannels, n, bypassed);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const auto difference = std::abs ((double)buffer.getSample (c, i) - (double)expected.getSample (c, i));
                largest = std::max (largest, difference);
                if (exact && difference != 0.0)
                {
                    ADD_FAILURE() << "channel " << c << ", sample " << start + i;
                    return largest;
                }
            }

        for (int b = 0; exact && b < 6; ++b)
        {
            EXPECT_EQ (processor.meters.gainChangeDb[(size_t)b].load(), reference.changeMeter[(size_t)b]) << "band " << b + 1;
            EXPECT_EQ (processor.meters.detectorLevelDb[(size_t)b].load(), reference.levelMeter[(size_t)b]) << "band " << b + 1;
            if (testing::Test::HasFailure())
                return largest;
        }
        start += n;
    }
    return largest;
}
const char* nameOf (Width width)
{
    return VantorWideKernels::describe (width);
}

// Every output sample of every channel, then the meters after each block.
std::vector<float> runProcessor (const Scenario& scenario, int numChannels, const std::vector<int>& blockSizes, Width width)
{
    const WidthLimit limit (width);
    VantorProcessor processor;
    prepareFor (processor, scenario, numChannels);
    Settings set{processor};

    constexpr int length = 12000;
    const int numBuffers = numChannels + scenario.sideChannels;
    std::vector<std::vector<float>> input;
    for (int c = 0; c < numBuffers; ++c)
        input.push_back (noise (length, 20 + c, scenario.nonFinite));

    std::vector<float> result;
    juce::AudioBuffer<float> buffer (numBuffers, 1024);
    juce::MidiBuffer midi;
    for (int block = 0, start = 0; start < length; ++block)
    {
        const int n = std::min (blockSizes[(size_t)block % blockSizes.size()], length - start);
        scenario.change (set, block);
        buffer.setSize (numBuffers, n, false, false, true);
        for (int c = 0; c < numBuffers; ++c)
            buffer.copyFrom (c, 0, input[(size_t)c].data() + start, n);

        if (scenario.hostBypass && scenario.hostBypass (block))
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        for (int c = 0; c < numChannels; ++c)
            result.insert (result.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
        for (size_t b = 0; b < 6; ++b)
        {
            result.push_back (processor.meters.gainChangeDb[b].load());
            result.push_back (processor.meters.detectorLevelDb[b].load());
        }
        start += n;
    }
    return result;
}
} // namespace

// Every scenario, mono and stereo, in whole blocks and in odd ones that cut
// design steps and chunks anywhere: output and meters carry the same bits as
// the plain per-sample chain with the same logarithm, whichever register
// width runs the band recurrences.
class VantorSignalPathAtWidth : public testing::TestWithParam<Width>
{
};

TEST_P (VantorSignalPathAtWidth, GivesTheBitsOfThePlainPerSampleChain)
{
    if (!VantorWideKernels::machineRuns (GetParam()))
        GTEST_SKIP() << "this machine has no " << nameOf (GetParam());

    const WidthLimit limit (GetParam());
    const std::vector<std::vector<int>> patterns{{512}, {1, 7, 16, 333, 1024, 15, 128, 129, 2}};
    for (const auto& scenario : scenarios)
        for (int channels : {1, 2})
            for (const auto& pattern : patterns)
            {
                SCOPED_TRACE (testing::Message() << scenario.name << ", " << channels << " channel(s), blocks of " << pattern[0] << "...");
                runAgainstReference (scenario, channels, pattern, pairLog10, true);
                if (HasFailure())
                    return;
            }
}

// A restart at the same rate keeps every design cache valid while it resets
// the sections: settled bands must still hand their detectors a target.
TEST_P (VantorSignalPathAtWidth, PreparedAgainMidRunGivesThePlainChainsBitsAgain)
{
    if (!VantorWideKernels::machineRuns (GetParam()))
        GTEST_SKIP() << "this machine has no " << nameOf (GetParam());

    // Static bands settled before the restart, moved after it: each detector
    // takes its first target at once, later ones with a glide.
    const Scenario movedAfterRestart{"static bands moved after a restart",
                                     0,
                                     48000,
                                     [] (Settings& set, int block)
                                     {
                                         if (block < 0)
                                             sixBands (set);
                                         if (block >= 40)
                                         {
                                             set ("b2_freq", 700.0f + 20.0f * (float)(block % 4));
                                             set ("b5_q", 2.0f);
                                             set ("b6_shape", 0);
                                         }
                                     },
                                     {},
                                     false};

    const WidthLimit limit (GetParam());
    std::vector<Scenario> all (std::begin (scenarios), std::end (scenarios));
    all.push_back (movedAfterRestart);
    for (const auto& scenario : all)
        for (int channels : {1, 2})
        {
            SCOPED_TRACE (testing::Message() << scenario.name << ", " << channels << " channel(s)");
            runAgainstReference (scenario, channels, {512, 77}, pairLog10, true, 30);
            if (HasFailure())
                return;
        }
}

// Settled bands and cascades repeat their designs without working them out,
// and a block takes its time constants, gain computers and trim from the last
// block's unless their parameters moved: the first block that moves any one
// of them (a target, a slope, a shape, a band's gain change, a detector or
// gain computer setting, the trim) must take it, in a whole block or mid-block.
TEST_P (VantorSignalPathAtWidth, SettledDesignsFollowTheFirstMoveOfAnyInput)
{
    if (!VantorWideKernels::machineRuns (GetParam()))
        GTEST_SKIP() << "this machine has no " << nameOf (GetParam());

    // Band 4 dynamic from the start for the moves of its detector and gain
    // computer settings, kept from one block to the next unless they move.
    struct Move
    {
        const char* id;
        float value;
        bool band4Dynamic;
    };
    const Move moves[] = {{"hp_freq", 75.0f, false},   {"lp_freq", 15000.0f, false},   {"hp_slope", 3.0f, false}, {"lp_slope", 0.0f, false},
                          {"b1_freq", 90.0f, false},   {"b2_gain", -3.5f, false},      {"b3_q", 1.7f, false},     {"b5_shape", 2.0f, false},
                          {"b6_shape", 0.0f, false},   {"b4_dyn", 1.0f, false},        {"output", -4.5f, false},  {"b4_attack", 7.0f, true},
                          {"b4_release", 90.0f, true}, {"b4_threshold", -45.0f, true}, {"b4_ratio", 5.0f, true},  {"b4_knee", 12.0f, true},
                          {"b4_range", -5.0f, true},   {"b4_range", 6.0f, true}};

    const WidthLimit limit (GetParam());
    for (const auto& move : moves)
    {
        const Scenario scenario{"settled, then one move",
                                0,
                                48000,
                                [&move] (Settings& set, int block)
                                {
                                    if (block < 0)
                                    {
                                        sixBands (set);
                                        set ("b4_threshold", -60.0f);
                                        set ("b4_range", -12.0f);
                                        set ("b4_dyn", move.band4Dynamic ? 1.0f : 0.0f);
                                    }
                                    if (block == 9)
                                        set (move.id, move.value);
                                },
                                {},
                                false};
        for (const auto& pattern : std::vector<std::vector<int>>{{512}, {333, 16, 7}})
        {
            SCOPED_TRACE (testing::Message() << move.id << " moved, blocks of " << pattern[0] << "...");
            runAgainstReference (scenario, 2, pattern, pairLog10, true);
            if (HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Widths, VantorSignalPathAtWidth, allWidths, widthName);

// The wide kernels against the SSE2 pairs directly, on the same input: every
// output and meter bit equal, in odd blocks, mono and stereo.
TEST (VantorWideKernels, WideKernelsGiveTheBitsOfTheSse2Pairs)
{
    const std::vector<int> pattern{3, 61, 16, 500, 17, 1, 128, 255};
    int widthsRun = 0;
    for (const auto width : {Width::avx2, Width::avx512})
    {
        if (!VantorWideKernels::machineRuns (width))
            continue;
        ++widthsRun;
        {
            const WidthLimit limit (width);
            EXPECT_EQ (VantorWideKernels::choose().width, width);
        }
        for (const auto& scenario : scenarios)
            for (int channels : {1, 2})
            {
                SCOPED_TRACE (testing::Message() << nameOf (width) << ", " << scenario.name << ", " << channels << " channel(s)");
                const auto baseline = runProcessor (scenario, channels, pattern, Width::sse2);
                const auto wide = runProcessor (scenario, channels, pattern, width);
                ASSERT_EQ (wide.size(), baseline.size());
                for (size_t i = 0; i < wide.size(); ++i)
                    ASSERT_EQ (std::memcmp (&wide[i], &baseline[i], sizeof (float)), 0)
                        << "value " << i << ": " << wide[i] << " against " << baseline[i];
            }
    }
    if (widthsRun == 0)
        GTEST_SKIP() << "this machine has neither AVX2 nor AVX-512: only the SSE2 pairs run";
}

// The gain computers take their logarithm two bands at a time; against the
// library's log10 the output moves by far less than anyone can hear.
TEST (VantorSignalPath, PairedLogarithmStaysBelowMinus140DbfsOfTheLibraryOne)
{
    for (const auto& scenario : scenarios)
    {
        if (scenario.nonFinite)
            continue; // samples far above full scale: -140 dBFS means nothing there
        SCOPED_TRACE (scenario.name);
        const auto largest = runAgainstReference (scenario, 2, {512}, libraryLog10, false);
        EXPECT_LT (largest, std::pow (10.0, -140.0 / 20.0));
    }
}

// The designs take their amplitude as one exponential; against the power
// they took before, the output moves by far less than anyone can hear.
TEST (VantorSignalPath, ExponentialAmplitudeStaysBelowMinus140DbfsOfThePower)
{
    for (const auto& scenario : scenarios)
    {
        if (scenario.nonFinite)
            continue; // samples far above full scale: -140 dBFS means nothing there
        SCOPED_TRACE (scenario.name);
        const auto largest = runAgainstReference (scenario, 2, {512}, pairLog10, false, -1, powerAmplitude);
        EXPECT_LT (largest, std::pow (10.0, -140.0 / 20.0));
    }
}

TEST (Log10Pair, WithinTwoUnitsInTheLastPlaceOfTheLibrary)
{
    for (double x = 1e-9; x < 1e4; x *= 1.000173)
    {
        const auto ours = _mm_cvtsd_f64 (log10Pair (_mm_set_pd (2.0 * x, x)));
        const auto library = std::log10 (x);
        ASSERT_LE (std::abs (ours - library), 2.0 * std::abs (std::nextafter (library, 2.0 * library) - library)) << x;
    }
    const auto both = log10Pair (_mm_set_pd (1000.0, 1e-9));
    EXPECT_DOUBLE_EQ (_mm_cvtsd_f64 (both), -9.0);
    EXPECT_DOUBLE_EQ (_mm_cvtsd_f64 (_mm_unpackhi_pd (both, both)), 3.0);
}
