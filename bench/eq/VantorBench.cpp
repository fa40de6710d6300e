// Cost of VELK VANTOR per sample and channel at 48 kHz, block 512, stereo,
// through JUCE's VST3 hosting, beside Debian's x42-eq (fil4) and the LSP
// parametric equaliser through JUCE's LV2 hosting at a comparable static
// setting. Prints the ratios after the run.
#include "PluginLoading.h"
#include "VantorProcessor.h"
#include "VantorWideKernels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace
{
// Times one equaliser plug-in under several settings and two peers under a static one, all through
// the same loop, run(). Each benchmark loads a fresh instance, applies a setup function and then
// processes copies of one noise block. The setups reach parameters by display name: for the own
// plug-in by way of a local processor that translates ids and plain values, for the peers by way
// of text. The reporter keeps one cost per benchmark name, and main looks those names up to print
// the ratios, so names registered and names looked up must match.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// LV2 ports by their name, with a number or an enumeration label.
bool setByText (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    if (auto* p = findParameter (instance, name))
    {
        // The parameter's own text parser finds the normalised value, so numbers and labels work
        // alike and no range is needed here.
        p->setValue (p->getValueForText (text));
        return true;
    }
    // A name that is not found is reported on stderr, and the run goes on without that setting.
    std::fprintf (stderr, "no parameter \"%s\" in %s\n", name.toRawUTF8(), instance.getName().toRawUTF8());
    return false;
}

// Pairs the hosted plug-in with a local processor that is used only to look up names and ranges;
// audio goes through the hosted instance. The instance stays null until benchVantor() loads it.
struct Vantor
{
    VantorProcessor reference; // the same layout, to normalise plain values
    std::unique_ptr<juce::AudioPluginInstance> instance;

    void set (const juce::String& id, float plainValue)
    {
        // Goes from the id to the local parameter, from there to its display name, and by that
        // name to the hosted parameter. The id must exist locally; if the hosted plug-in has no
        // such name, nothing is set.
        auto* local = reference.parameters.getParameter (id);
        if (auto* hosted = findParameter (*instance, local->getName (100)))
            hosted->setValue (local->convertTo0to1 (plainValue));
    }
};

using Setup = std::function<void (Vantor&)>;

void sixStaticBands (Vantor& eq)
{
    // Bands count from 1 and the table from 0, so band 3 gets 2.5.
    const float gains[] = {3, -4, 2.5f, -3, 4, 2};
    for (int b = 1; b <= 6; ++b)
        eq.set ("b" + juce::String (b) + "_gain", gains[b - 1]);
    eq.set ("b1_shape", 1);
    eq.set ("b6_shape", 2);
    eq.set ("hp_on", 1);
    eq.set ("lp_on", 1);
    eq.set ("hp_freq", 60);
    eq.set ("lp_freq", 16000);
}

// White noise within +/-0.25, about 12 dB below full scale, which leaves room for the boosts.
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (c, n, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
}

void run (benchmark::State& state, juce::AudioPluginInstance& instance, const std::function<void (int block)>& perBlock = {})
{
    // A plug-in may have more inputs than the stereo pair, so the buffer is as wide as its total
    // inputs and never narrower than two channels.
    juce::AudioBuffer<float> buffer (std::max (numChannels, instance.getTotalNumInputChannels()), blockSize);
    juce::AudioBuffer<float> input (buffer.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    juce::Random random (42);
    // The noise is made once, outside the timing. It is copied in afresh for each block, since
    // processing in place would otherwise filter the previous output again.
    fillNoise (input, random);

    int block = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, input, c, 0, blockSize);
        // An empty function is skipped. Otherwise it gets the block number, counted from 0, before
        // the block is processed.
        if (perBlock)
            perBlock (block++);
        instance.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Counts two channels even when the buffer is wider, so extra inputs add to the cost but not
    // to the divisor.
    const auto samples = (double)state.iterations() * blockSize * numChannels;
    // Seconds per sample and channel (shown with an "n" suffix for nanoseconds).
    state.counters["per_sample_ch"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The built bundle, or another build of it (VELK_VANTOR_BENCH_BUNDLE) for
// comparing two versions with the same benchmark binary.
juce::File vantorBundle()
{
    // An unset and an empty variable both fall back to the built-in path.
    const auto* other = std::getenv ("VELK_VANTOR_BENCH_BUNDLE");
    return juce::File (other != nullptr && *other != 0 ? juce::String (other) : juce::String (VELK_VANTOR_BUNDLE));
}

void benchVantor (benchmark::State& state, const Setup& setup, bool automateFrequency)
{
    Vantor eq;
    juce::String error;
    // Loaded anew on each call, so settings from one benchmark cannot leak into the next.
    eq.instance = velktest::loadVst3 (vantorBundle(), sampleRate, blockSize, error);
    if (eq.instance == nullptr)
    {
        state.SkipWithError (("VELK VANTOR did not load: " + error).toRawUTF8());
        return;
    }
    // An empty setup leaves the plug-in at its defaults.
    if (setup)
        setup (eq);

    // Looked up once before the loop, so the search by name is not part of the timing.
    auto* frequency = findParameter (*eq.instance, "Band 3 Frequency");
    run (state, *eq.instance,
         [&] (int block)
         {
             // Jumps about instead of sweeping: blocks 0 to 3 give 0.3, 0.374, 0.448 and 0.322. As
             // 37 and 100 share no factor, all 100 steps from 0.3 to 0.498 come up before the
             // pattern repeats.
             if (automateFrequency)
                 frequency->setValue (0.3f + 0.2f * (float)((block * 37) % 100) / 100.0f);
         });
}

void benchPeer (benchmark::State& state, const char* uri, const std::function<void (juce::AudioPluginInstance&)>& setup)
{
    juce::String error;
    auto instance = velktest::loadLv2 (uri, sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        state.SkipWithError ((juce::String (uri) + " did not load: " + error).toRawUTF8());
        return;
    }
    // Called without a check, so unlike the setup in benchVantor() this one must not be empty.
    setup (*instance);
    run (state, *instance);
}

// x42-eq: low shelf, four parametric sections, high shelf, high- and low-pass.
void x42Static (juce::AudioPluginInstance& eq)
{
    setByText (eq, "Lowshelf", "1");
    setByText (eq, "Lowshelf Gain", "3");
    // Odd sections cut by 4 dB and even ones boost by 2.5 dB, so no section is left flat.
    for (int s = 1; s <= 4; ++s)
    {
        setByText (eq, "Section " + juce::String (s), "1");
        setByText (eq, "Gain " + juce::String (s), s % 2 == 0 ? "2.5" : "-4");
    }
    setByText (eq, "Highshelf", "1");
    setByText (eq, "Highshelf Gain", "2");
    setByText (eq, "Highpass", "1");
    setByText (eq, "Highpass Frequency", "60");
    setByText (eq, "Lowpass", "1");
    setByText (eq, "Lowpass Frequency", "16000");
}

// LSP: low shelf, four bells, high shelf, 24 dB/oct high- and low-pass, IIR.
void lspStatic (juce::AudioPluginInstance& eq)
{
    // Three tables read by the same index: entry 1 is a bell at 220 with a gain of -4. Entries 6
    // and 7 are the two pass filters, and they alone get slope x2 below.
    const char* types[] = {"Lo-shelf", "Bell", "Bell", "Bell", "Bell", "Hi-shelf", "Hi-pass", "Lo-pass"};
    const char* frequencies[] = {"80", "220", "650", "1800", "4800", "11000", "60", "16000"};
    const char* gains[] = {"3", "-4", "2.5", "-3", "4", "2", "0", "0"};
    setByText (eq, "Equalizer mode", "IIR");
    setByText (eq, "FFT analysis", "0");
    for (int f = 0; f < 8; ++f)
    {
        const auto n = " " + juce::String (f);
        setByText (eq, "Filter type" + n, types[f]);
        setByText (eq, "Filter mode" + n, "RLC (BT)");
        setByText (eq, "Filter slope" + n, f >= 6 ? "x2" : "x1");
        setByText (eq, "Frequency" + n, frequencies[f]);
        setByText (eq, "Gain" + n, gains[f]);
    }
}

void registerAll()
{
    benchmark::RegisterBenchmark ("Vantor/defaults", [] (benchmark::State& s) { benchVantor (s, {}, false); });
    benchmark::RegisterBenchmark ("Vantor/six_static_bands_24dB_cuts",
                                  [] (benchmark::State& s) { benchVantor (s, sixStaticBands, false); });
    benchmark::RegisterBenchmark ("Vantor/six_dynamic_bands_working",
                                  [] (benchmark::State& s)
                                  {
                                      benchVantor (
                                          s,
                                          [] (Vantor& eq)
                                          {
                                              // Starts from the static setting, so the
                                              // dynamic-to-static ratio shows the cost of the
                                              // dynamics alone.
                                              sixStaticBands (eq);
                                              for (int b = 1; b <= 6; ++b)
                                              {
                                                  const auto p = "b" + juce::String (b) + "_";
                                                  // On the ratio's slope, short of the range, so
                                                  // the gain computer works on every sample.
                                                  eq.set (p + "dyn", 1);
                                                  eq.set (p + "threshold", -40);
                                                  eq.set (p + "ratio", 2);
                                                  eq.set (p + "range", -12);
                                                  eq.set (p + "attack", 1);
                                                  eq.set (p + "release", 20);
                                              }
                                          },
                                          false);
                                  });
    benchmark::RegisterBenchmark ("Vantor/48dB_cuts",
                                  [] (benchmark::State& s)
                                  {
                                      benchVantor (
                                          s,
                                          [] (Vantor& eq)
                                          {
                                              eq.set ("hp_on", 1);
                                              eq.set ("lp_on", 1);
                                              eq.set ("hp_slope", 3);
                                              eq.set ("lp_slope", 3);
                                          },
                                          false);
                                  });
    // Uses the static setting as well; the only difference is the frequency change before each
    // block.
    benchmark::RegisterBenchmark ("Vantor/band_frequency_automated", [] (benchmark::State& s) { benchVantor (s, sixStaticBands, true); });
    benchmark::RegisterBenchmark ("Peer/x42_eq_static",
                                  [] (benchmark::State& s) { benchPeer (s, "http://gareus.org/oss/lv2/fil4#stereo", x42Static); });
    benchmark::RegisterBenchmark ("Peer/lsp_para_equalizer_x16_stereo_static", [] (benchmark::State& s)
                                  { benchPeer (s, "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", lspStatic); });
}

// Remembers each result's time per sample and channel for the ratio table.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        // Single runs and the median share one key, and a later result replaces an earlier one.
        // Aggregates are reported after their repetitions, so the median is what remains. The
        // counter arrives in seconds and is stored in nanoseconds.
        ConsoleReporter::ReportRuns (runs);
        // With --benchmark_repetitions the median stands for its benchmark.
        for (const auto& r : runs)
            if (!r.error_occurred && r.counters.count ("per_sample_ch") != 0 &&
                (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                costs[r.run_name.str()] = r.counters.at ("per_sample_ch").value * 1e9;
    }

    std::map<std::string, double> costs;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    // Registration has to come before the run below, which only sees benchmarks already
    // registered.
    registerAll();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    // Answers 0 for a benchmark that was filtered out or failed, which the next lambda treats as
    // no result.
    const auto cost = [&reporter] (const std::string& name)
    {
        const auto it = reporter.costs.find (name);
        return it == reporter.costs.end() ? 0.0 : it->second;
    };
    const auto ratio = [&] (const char* label, const std::string& a, const std::string& b)
    {
        // A row appears only when both costs exist, which also rules out dividing by zero. Costs
        // of 6 and 4 ns print as 1.50.
        if (cost (a) > 0 && cost (b) > 0)
            std::printf ("%-52s %6.2f  (%.2f / %.2f ns per sample and channel)\n", label, cost (a) / cost (b), cost (a), cost (b));
    };

    // The bundle makes the same choice on this machine as the library here.
    std::printf ("\nVELK VANTOR from %s\n", vantorBundle().getFullPathName().toRawUTF8());
    std::printf ("\nVELK VANTOR's bands and chain ran in %s registers\n", VantorWideKernels::describe (VantorWideKernels::choose().width));
    std::printf ("\nRatios\n");
    ratio ("static EQ / x42-eq", "Vantor/six_static_bands_24dB_cuts", "Peer/x42_eq_static");
    ratio ("static EQ / LSP parametric equaliser", "Vantor/six_static_bands_24dB_cuts", "Peer/lsp_para_equalizer_x16_stereo_static");
    ratio ("dynamic overhead: six dynamic / six static (aim 1.5)", "Vantor/six_dynamic_bands_working", "Vantor/six_static_bands_24dB_cuts");
    ratio ("frequency automated / six static", "Vantor/band_frequency_automated", "Vantor/six_static_bands_24dB_cuts");
    ratio ("48 dB/oct cuts / defaults", "Vantor/48dB_cuts", "Vantor/defaults");
    benchmark::Shutdown();
    return 0;
}
