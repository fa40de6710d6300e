/*
 * Drives the built plug-in through its VST3 interface, the way a host does, and compares the audio
 * it returns with closed formulas. A typical test opens a fresh HostedVantor, sets parameters in
 * plain units, feeds in half a second of tone so that filters and detectors settle, and measures
 * the tone's level over the next half second. Other tests compare samples exactly, read a fade
 * near chosen samples, or count heap use during a block. The instance keeps its state between
 * runs, so successive measurements in one test continue the same audio stream.
 */
#include "AllocationCounter.h"
#include "EqTestSupport.h"
#include "HostedVantor.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>

using namespace eqtest;

namespace
{
// Shared by the tones and the formulas. It equals HostedVantor's default rate; changing one
// without the other would shift the expected responses.
constexpr double fs = 48000.0;

// Gain in dB of the tone at f after the chain has settled: 0.5 s in, 0.5 s measured.
double measuredGainDb (HostedVantor& eq, double f, double amplitude = 0.25)
{
    // Whatever an earlier call left in the filters has the first 24000 samples to die away, which
    // is why one instance can be measured at several frequencies in turn.
    const auto input = sine (fs, f, amplitude, 48000);
    const auto output = eq.runMono (input);
    return dB (toneAmplitude (output.data() + 24000, 24000, fs, f) / amplitude);
}

// The plain value a parameter really holds after snapping to its step.
double snapped (HostedVantor& eq, const juce::String& id, float value)
{
    // Makes the same conversion as HostedVantor::set, then undoes it. Expected curves are thus
    // computed from the value in use, not from the requested one, which can differ by the 0.001
    // step and float rounding.
    auto* p = eq.reference.parameters.getParameter (id);
    return p->convertFrom0to1 (p->convertTo0to1 (value));
}

// Magnitude of a band-pass biquad with 0 dB peak gain. At f = f0 the term d is 0 and the quotient
// is 1; for f0 = 650, q = 1 and f = 2600 it is about 0.255, or -11.9 dB.
double bandPassMagnitude (double f0, double q, double f)
{
    const auto w0 = 2.0 * std::numbers::pi * f0 / fs, w = 2.0 * std::numbers::pi * f / fs;
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto d = std::cos (w) - std::cos (w0);
    return alpha * std::sin (w) / std::sqrt (d * d + alpha * alpha * std::sin (w) * std::sin (w));
}
} // namespace

TEST (HostedVantor, IdentityBusesAndParametersAsAHostSeesThem)
{
    HostedVantor eq;
    ASSERT_NE (eq.instance, nullptr);

    const auto description = eq.instance->getPluginDescription();
    EXPECT_EQ (description.name, "VELK VANTOR");
    EXPECT_EQ (description.manufacturerName, "Velk Audio Solution");
    EXPECT_EQ (description.version, "1.1.4");
    EXPECT_TRUE (description.category.contains ("Fx"));
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (eq.instance->hasEditor());
    EXPECT_DOUBLE_EQ (eq.instance->getTailLengthSeconds(), 0.5);
    EXPECT_EQ (eq.instance->getLatencySamples(), 0);

    // The side-chain bus is counted even though this instance was opened with it disabled.
    ASSERT_EQ (eq.instance->getBusCount (true), 2);
    EXPECT_EQ (eq.instance->getBus (true, 1)->getName(), "Sidechain");

    const auto& hosted = eq.instance->getParameters();
    const auto& local = eq.reference.getParameters();
    // The loop below indexes both lists, so a wrong count has to end the test here.
    ASSERT_EQ (hosted.size(), 92);
    for (int i = 0; i < 92; ++i)
    {
        EXPECT_EQ (hosted[i]->getName (100), local[i]->getName (100)) << i;
        EXPECT_NEAR (hosted[i]->getDefaultValue(), local[i]->getDefaultValue(), 1e-6) << i;
    }
    // Compares pointers: the host's bypass must be the very object found under the bypass
    // parameter's name, not a second one added by the wrapper.
    EXPECT_EQ (eq.instance->getBypassParameter(), eq.parameter ("bypass"));
}

// With zero gains and trim, and dynamics, filters and bypass off, the samples must come back
// unchanged, so they are compared without tolerance. The 20000 samples make 39 blocks of 512 and a
// last one of 32, which covers a short block too.
TEST (HostedVantor, DefaultsAreABitExactPassThrough)
{
    for (const int channels : {1, 2})
    {
        HostedVantor eq (channels);
        juce::Random random (11);
        std::vector<std::vector<float>> input ((size_t)channels, std::vector<float> (20000));
        for (auto& channel : input)
            for (auto& s : channel)
                s = random.nextFloat() * 2.0f - 1.0f;

        EXPECT_EQ (eq.run (input), input) << channels << " channels";
    }
}

TEST (HostedVantor, StaticBellAndShelvesMatchTheirClosedForms)
{
    struct Row
    {
        const char* band;
        // Index of the shape choice: 0 bell, 1 low shelf, 2 high shelf.
        int shape;
        float frequency, q, gainDb;
    };
    const Row rows[] = {
        {"b3", 0, 1000, 2, 9},     {"b2", 0, 150, 0.5f, -12}, {"b5", 0, 7000, 6, 15},
        {"b1", 1, 200, 0.707f, 6}, {"b6", 2, 5000, 1, -8},    {"b4", 1, 2500, 1.5f, -10},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.band << " shape " << row.shape << " at " << row.frequency);
        const juce::String b (row.band);
        HostedVantor eq (1);
        eq.set (b + "_freq", row.frequency);
        eq.set (b + "_q", row.q);
        eq.set (b + "_gain", row.gainDb);
        eq.set (b + "_shape", (float)row.shape);

        const auto f0 = snapped (eq, b + "_freq", row.frequency);
        const auto q = snapped (eq, b + "_q", row.q);
        const auto g = snapped (eq, b + "_gain", row.gainDb);

        // A bell has its full gain at f0, a shelf half of it in dB at its corner: the 6 dB low
        // shelf at 200 Hz must read 3 dB there.
        EXPECT_NEAR (measuredGainDb (eq, f0), row.shape == 0 ? g : g / 2.0, 0.01);

        if (row.shape == 0)
        {
            // At these two frequencies the bell has half its dB gain, so b2 at -12 dB must read -6
            // dB at both. They check the width that q sets, which the reading at the centre cannot
            // show.
            const auto [low, high] = bellHalfGainEdges (fs, f0, q);
            EXPECT_NEAR (measuredGainDb (eq, low), g / 2.0, 0.01);
            EXPECT_NEAR (measuredGainDb (eq, high), g / 2.0, 0.01);
        }
    }
}

TEST (HostedVantor, HighAndLowPassCascadesMatchButterworthForEverySlope)
{
    // The slope index counts from 0 and means slope + 1 second-order sections, so 3 is 48 dB/oct.
    for (int slope = 0; slope < 4; ++slope)
        for (const bool highPass : {true, false})
        {
            SCOPED_TRACE (testing::Message() << (slope + 1) * 12 << " dB/oct " << (highPass ? "high" : "low") << "-pass");
            HostedVantor eq (1);
            const juce::String prefix = highPass ? "hp" : "lp";
            const float corner = highPass ? 150.0f : 6000.0f;
            eq.set (prefix + "_on", 1);
            eq.set (prefix + "_freq", corner);
            eq.set (prefix + "_slope", (float)slope);
            const auto f0 = snapped (eq, prefix + "_freq", corner);

            // Points below, at and above the corner: 100, 150 and 225 Hz for the high-pass. At the
            // corner a Butterworth filter is 3.01 dB down whatever its order, so it takes the
            // outer points to tell the slopes apart.
            for (const double f : {f0 / 1.5, f0, f0 * 1.5})
                EXPECT_NEAR (measuredGainDb (eq, f), dB (butterworthMagnitude (highPass, slope + 1, fs, f0, f)), 0.01) << "at " << f;
        }
}

TEST (HostedVantor, SteadyToneGetsTheDynamicChangeAboveInsideAndBelowTheKnee)
{
    struct Row
    {
        // The tolerance is widest inside the knee, where a small error in the detected level
        // changes the gain. At -12 dB the range limit absorbs such an error.
        double toneDb, range, expectedDb, tolerance;
    };
    // The figures follow from the default threshold -24, ratio 4 and knee 6. A tone at -12 is 12
    // dB over and asks for 12 * (1 - 1/4) = 9 dB, which the range limits to 6. At -22 it is inside
    // the knee, which spans -27 to -21: (2 + 3)^2 / (2 * 6) * 0.75 = 1.5625. At -28 it is below
    // the knee and nothing changes. A positive range turns the same amounts into boost.
    const Row rows[] = {
        {-12, -6, -6.0, 0.02}, {-22, -6, -1.5625, 0.1}, {-28, -6, 0.0, 0.005},
        {-12, 6, 6.0, 0.02},   {-22, 6, 1.5625, 0.1},   {-28, 6, 0.0, 0.005},
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.toneDb << " dBFS, range " << r.range);
        HostedVantor eq (1);
        eq.set ("b3_dyn", 1);
        eq.set ("b3_range", (float)r.range);
        // Band 3 sits at 650 Hz with 0 dB static gain: its gain at 650 Hz is the change.
        EXPECT_NEAR (measuredGainDb (eq, 650, std::pow (10.0, r.toneDb / 20.0)), r.expectedDb, r.tolerance);
    }
}

TEST (HostedVantor, BypassFadesToTheDryInputWithATenMillisecondConstant)
{
    // A block of 480 samples lasts 10 ms, one time constant of the fade.
    HostedVantor eq (1, 0, fs, 480);
    eq.set ("b3_freq", 1000);
    eq.set ("b3_gain", 12);
    const auto g = std::pow (10.0, snapped (eq, "b3_gain", 12) / 20.0);

    // One second holds exactly 1000 cycles, so runs played back to back join without a phase jump
    // and the start of the next run shows the fade alone.
    auto tone = sine (fs, 1000, 0.1, 48000);
    eq.runMono (tone); // settled, processed

    // A bell has no phase shift at its centre, so y/x reads the crossfade directly.
    const auto wetAt = [&] (const std::vector<float>& x, const std::vector<float>& y, int n)
    {
        // Use the largest nearby sample for precision.
        int best = n;
        // The tone's magnitude peaks every 24 samples, so these 25 samples include a peak. n must
        // lie at least 12 samples inside the signal.
        for (int k = n - 12; k <= n + 12; ++k)
            if (std::abs (x[(size_t)k]) > std::abs (x[(size_t)best]))
                best = k;
        // Solves y = x * (1 + wet * (g - 1)) for wet: 1 is fully processed, 0 is dry.
        return ((double)y[(size_t)best] / x[(size_t)best] - 1.0) / (g - 1.0);
    };

    eq.set ("bypass", 1);
    const auto fading = eq.runMono (tone);
    // The expected wet shares are 0.607, 0.368 and 0.050. A peak 12 samples away changes them by
    // about 2.5 percent, within the tolerance.
    for (const int n : {240, 480, 1440})
        EXPECT_NEAR (wetAt (tone, fading, n), std::exp (-n / 480.0), 0.03) << n; // the peak may sit a few samples off
    // Measuring starts 50 time constants after the switch, when only the input's own level of 0.1
    // is left.
    EXPECT_NEAR (toneAmplitude (fading.data() + 24000, 24000, fs, 1000), 0.1, 1e-4);

    eq.set ("bypass", 0);
    const auto back = eq.runMono (tone);
    EXPECT_NEAR (wetAt (tone, back, 480), 1.0 - std::exp (-1.0), 0.03);
    EXPECT_NEAR (dB (toneAmplitude (back.data() + 24000, 24000, fs, 1000) / 0.1), 20.0 * std::log10 (g), 0.01);
}

TEST (HostedVantor, DetectorSoloOutputsTheBandPassedSignalTimesTheTrim)
{
    HostedVantor eq (1);
    eq.set ("b3_solo", 1);
    eq.set ("b3_gain", 12); // ignored by solo
    eq.set ("b3_on", 0);    // ignored by solo
    eq.set ("output", -6);
    const auto trim = dB (std::pow (10.0, snapped (eq, "output", -6) / 20.0));

    // The detector's band-pass has unity gain at its centre, so just the trim remains; the band's
    // 12 dB gain would show up here if solo let it through.
    EXPECT_NEAR (measuredGainDb (eq, 650), trim, 0.01);
    EXPECT_NEAR (measuredGainDb (eq, 2600), trim + dB (bandPassMagnitude (650, 1, 2600)), 0.01);
    EXPECT_NEAR (measuredGainDb (eq, 200), trim + dB (bandPassMagnitude (650, 1, 200)), 0.01);

    // Two soloed bands give the mean of their detector signals.
    eq.set ("b4_solo", 1);
    // Bands 3 and 4 at their default frequencies and q. The signals are averaged, not their
    // levels, so phase counts and the complex responses are added before the magnitude is taken.
    const auto h3 = designBiquad (BiquadType::bandPass, fs, 650, 1, 0);
    const auto h4 = designBiquad (BiquadType::bandPass, fs, 1800, 1, 0);
    const auto response = [] (const BiquadCoefficients& k, double f)
    {
        const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * f / fs);
        return (k.b0 + k.b1 * z1 + k.b2 * z1 * z1) / (1.0 + k.a1 * z1 + k.a2 * z1 * z1);
    };
    for (const double f : {650.0, 1100.0, 1800.0})
        EXPECT_NEAR (measuredGainDb (eq, f), trim + dB (std::abs ((response (h3, f) + response (h4, f)) / 2.0)), 0.01) << f;
}

TEST (HostedVantor, StereoDetectionIsLinked)
{
    HostedVantor eq (2);
    eq.set ("b3_dyn", 1);
    // Alone, the -40 dB channel would lie below the knee and get no change. It must still drop by
    // 6 dB, because the -12 dB channel sets the gain for both.
    const auto loud = sine (fs, 650, std::pow (10.0, -12 / 20.0), 48000);
    const auto quiet = sine (fs, 650, std::pow (10.0, -40 / 20.0), 48000);

    const auto out = eq.run ({loud, quiet});
    for (int c = 0; c < 2; ++c)
    {
        const auto& in = c == 0 ? loud : quiet;
        EXPECT_NEAR (dB (toneAmplitude (out[(size_t)c].data() + 24000, 24000, fs, 650) / toneAmplitude (in.data() + 24000, 24000, fs, 650)),
                     -6.0, 0.02)
            << "channel " << c;
    }
}

TEST (HostedVantor, ExternalSidechainDrivesTheDetectorAndItsAbsenceMeansSilence)
{
    const auto loud = sine (fs, 650, std::pow (10.0, -12 / 20.0), 48000);
    const auto quiet = sine (fs, 650, std::pow (10.0, -40 / 20.0), 48000);
    const std::vector<float> silence (48000);
    const auto gainOf = [] (const std::vector<float>& out, const std::vector<float>& in)
    { return dB (toneAmplitude (out.data() + 24000, 24000, fs, 650) / toneAmplitude (in.data() + 24000, 24000, fs, 650)); };

    struct Row
    {
        const char* what;
        int sidechainChannels;
        bool external;
        double expectedDb;
    };
    // The main signal at -40 dB asks for no change by itself, so -6 dB can come only from the key,
    // and 0 dB shows that the key was not heard.
    const Row rows[] = {
        {"stereo side-chain, external", 2, true, -6.0},
        {"stereo side-chain, internal", 2, false, 0.0},
        {"mono side-chain, external", 1, true, -6.0},
        {"no side-chain, external", 0, true, 0.0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        HostedVantor eq (2, row.sidechainChannels);
        eq.set ("b3_dyn", 1);
        eq.set ("b3_external", row.external ? 1.0f : 0.0f);

        // Quiet main signal, loud key only in the side-chain's first channel.
        std::vector<std::vector<float>> side;
        if (row.sidechainChannels > 0)
            side.push_back (loud);
        // run reads one signal per side-chain channel, so the second channel needs an entry even
        // when it is silent.
        if (row.sidechainChannels > 1)
            side.push_back (silence);

        const auto out = eq.run ({quiet, quiet}, side);
        EXPECT_NEAR (gainOf (out[0], quiet), row.expectedDb, 0.02);
        EXPECT_NEAR (gainOf (out[1], quiet), row.expectedDb, 0.02);
    }

    // External on, no side-chain, loud main signal: still no change.
    HostedVantor eq (2, 0);
    // A detector that fell back to the main input would show here as -6 dB, since this signal is
    // well above the threshold.
    eq.set ("b3_dyn", 1);
    eq.set ("b3_external", 1);
    const auto out = eq.run ({loud, loud});
    EXPECT_NEAR (gainOf (out[0], loud), 0.0, 0.005);
}

TEST (HostedVantor, NonFiniteInputIsProcessedAsSilenceAndSpoilsNothing)
{
    HostedVantor eq (2), reference (2);
    for (auto* e : {&eq, &reference})
    {
        // The filters feed on their own past output and the dynamic band follows a level, so one
        // NaN let into either would spread to later samples.
        e->set ("b2_gain", 9);
        e->set ("hp_on", 1);
        e->set ("b4_dyn", 1);
    }

    juce::Random random (2);
    std::vector<float> clean (9000);
    for (auto& s : clean)
        s = random.nextFloat() - 0.5f;
    auto dirty = clean;
    // The reference instance gets zeros exactly where the other gets NaN or infinity.
    for (const int n : {1000, 3000, 5000})
        clean[(size_t)n] = 0.0f;
    dirty[1000] = std::numeric_limits<float>::quiet_NaN();
    dirty[3000] = std::numeric_limits<float>::infinity();
    dirty[5000] = -std::numeric_limits<float>::infinity();

    const auto out = eq.run ({dirty, dirty});
    const auto expected = reference.run ({clean, clean});
    EXPECT_EQ (out, expected);
    // NaN differs from itself and already fails the comparison above, but equal infinities would
    // pass it.
    for (const auto& channel : out)
        for (const auto s : channel)
            ASSERT_TRUE (std::isfinite (s));
}

// JUCE 7.0.5's VST3 client wrapper copies each input bus's channel mapping (a
// small std::vector) by value in every process call, before our processBlock
// runs. It takes the copy for every input bus, switched on or not, so no
// layout of the side-chain avoids it, and no wrapper setting switches it off:
// one allocation and one free per input bus and call, inside the plug-in
// module. Our processBlock adds none, and the host calling it none either.
TEST (HostedVantor, TheWrappersChannelMapCopyIsTheOnlyAllocationPerBlock)
{
    constexpr std::size_t inputBuses = 2;

    struct Row
    {
        const char* what;
        int main, sidechain;
    };
    const Row rows[] = {{"stereo", 2, 0}, {"mono", 1, 0}, {"stereo with stereo side-chain", 2, 2}, {"stereo with mono side-chain", 2, 1}};

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        HostedVantor eq (row.main, row.sidechain);
        ASSERT_NE (eq.instance, nullptr);
        eq.set ("b3_dyn", 1);
        eq.set ("b3_external", row.sidechain > 0 ? 1.0f : 0.0f);
        eq.set ("hp_on", 1);

        juce::AudioBuffer<float> buffer (row.main + row.sidechain, eq.blockSize);
        juce::MidiBuffer midi;
        juce::Random random (5);
        // An uncounted first call, so that work done once on the first block stays out of the
        // figures per block.
        eq.instance->processBlock (buffer, midi);

        for (int block = 0; block < 100; ++block)
        {
            // New frequencies at blocks 0, 25, 50 and 75 make counted calls handle a parameter
            // change. set runs before the counter exists, so its own strings are not counted.
            if (block % 25 == 0)
                eq.set ("b3_freq", 200.0f + (float)block * 10.0f);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int n = 0; n < buffer.getNumSamples(); ++n)
                    buffer.setSample (c, n, random.nextFloat() - 0.5f);

            velktest::ScopedAllocationCounter counter;
            eq.instance->processBlock (buffer, midi);
            // The figure is exact, not an upper limit: a wrapper that makes fewer copies fails
            // too, and inputBuses then has to change.
            ASSERT_EQ (counter.pluginCount(), inputBuses) << "block " << block;
            ASSERT_EQ (counter.pluginFrees(), inputBuses) << "block " << block;
            ASSERT_EQ (counter.count(), 0u) << "block " << block;
            ASSERT_EQ (counter.frees(), 0u) << "block " << block;
        }
    }
}
