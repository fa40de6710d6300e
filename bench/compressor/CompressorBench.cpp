// Cost of VELK TORVIK per sample and channel at 4:1 with about 6 dB of gain
// reduction, reference mode on and off, beside Debian's x42-comp and the LSP
// stereo compressor in the same run, with the ratio to each.
#include "PluginLoading.h"
#include "TorvikCore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
// Loads four plug-in subjects up front, keeps them in one shared map and times each on the same
// two-second signal, cut into 512-sample blocks. Loading also sets the compression and stores the
// level drop it gave, so the timed loops only copy a block and process it. Two more benchmarks
// time the core class directly. A reporter collects the cost of each repetition during the run,
// and main turns the medians into ratios afterwards. Plug-ins have to be loaded before the run and
// released before JUCE shuts down.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int signalSeconds = 2;

// Two seconds of bus-like stereo material: low sines with noise, peaks near
// -4 dBFS.
const juce::AudioBuffer<float>& programMaterial()
{
    // Built once, on the first call, from a fixed seed, so the subjects are compared on identical
    // samples.
    static const auto signal = []
    {
        juce::AudioBuffer<float> b (2, signalSeconds * (int)sampleRate);
        juce::Random random (42);

        for (int n = 0; n < b.getNumSamples(); ++n)
        {
            const auto t = n / sampleRate;
            // The envelope swings between 0.2 and 1.0 twice a second, a range of about 14 dB, so a
            // compressor's gain has to keep moving.
            const auto envelope = 0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 2.0 * t);
            b.setSample (0, n,
                         (float)(envelope * (0.35 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t) +
                                             0.1 * (random.nextDouble() * 2.0 - 1.0))));
            b.setSample (1, n,
                         (float)(envelope * (0.35 * std::sin (2.0 * juce::MathConstants<double>::pi * 165.0 * t) +
                                             0.1 * (random.nextDouble() * 2.0 - 1.0))));
        }

        return b;
    }();
    return signal;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    // The first exact match wins; names are compared up to 100 characters. No match gives null.
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;

    return nullptr;
}

bool setParameter (juce::AudioProcessor& p, const juce::String& name, double value, double minimum, double maximum)
{
    auto* param = findParameter (p, name);

    if (param == nullptr)
        return false;

    // The mapping is linear, so minimum and maximum must be the parameter's own range: -25 within
    // -50 to -10 becomes 0.625.
    param->setValueNotifyingHost ((float)((value - minimum) / (maximum - minimum)));
    return true;
}

// Runs the material once and answers input level minus output level (dB)
// over its second half.
double levelDrop (juce::AudioProcessor& p)
{
    const auto& input = programMaterial();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double inEnergy = 0.0, outEnergy = 0.0;

    // Only whole blocks are run: 96000 samples give 187 blocks, and the last 256 samples are left
    // out.
    for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
    {
        // Processing overwrites the block in place, so it is refilled from the shared material,
        // which must stay unchanged.
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, blockSize);

        p.processBlock (block, midi);

        // The first second only lets the gain settle. Measuring starts with the block at sample
        // 48128, the first block start at or past 48000.
        if (start >= input.getNumSamples() / 2)
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < blockSize; ++n)
                {
                    inEnergy += juce::square ((double)input.getSample (ch, start + n));
                    outEnergy += juce::square ((double)block.getSample (ch, n));
                }
    }

    // Energies are compared, not single samples, so a short delay in the plug-in hardly matters.
    // Four times the energy going in as coming out reads as 6.02 dB; silent output answers 0
    // instead of dividing by zero.
    return outEnergy > 0.0 ? 10.0 * std::log10 (inEnergy / outEnergy) : 0.0;
}

// A null plugin means loading failed; error then goes into the report and dropDb stays 0. The
// unique_ptr makes a Subject movable but not copyable.
struct Subject
{
    juce::String name;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String error;
    double dropDb = 0.0;
};

std::map<std::string, Subject>& subjects()
{
    static std::map<std::string, Subject> all;
    return all;
}

// TORVIK at 4:1, original or reference model, with the threshold that gives
// the material closest to 6 dB of reduction.
Subject loadTorvik (bool reference)
{
    Subject s;
    s.name = juce::String ("VELK TORVIK (reference ") + (reference ? "on" : "off") + ")";
    s.plugin = velktest::loadVst3 (juce::File (TORVIK_BUNDLE), sampleRate, blockSize, s.error);

    if (s.plugin == nullptr)
        return s;

    auto& p = *s.plugin;
    setParameter (p, "Ratio", 1, 0, 2);
    setParameter (p, "Reference Beta", reference ? 1 : 0, 0, 1);
    double bestThreshold = 0.0, bestDistance = 1e9;

    // Tries 56 thresholds in 1 dB steps, each with a full pass over the material. The strict
    // comparison below keeps the lowest threshold when two are equally close to 6 dB.
    for (double threshold = -40.0; threshold <= 15.0; threshold += 1.0)
    {
        setParameter (p, "Threshold", threshold, -40, 15);
        const auto distance = std::abs (levelDrop (p) - 6.0);

        if (distance < bestDistance)
            bestDistance = distance, bestThreshold = threshold;
    }

    // The sweep ends at 15, so the best threshold has to be put back.
    setParameter (p, "Threshold", bestThreshold, -40, 15);
    // This pass is thrown away: it lets the plug-in settle at the restored threshold before the
    // next one is measured.
    levelDrop (p);
    s.dropDb = levelDrop (p);
    return s;
}

// The peers at 4:1 with a threshold near TORVIK's level of work; their level
// drop is reported beside their cost.
Subject loadX42()
{
    Subject s;
    s.name = "x42-comp stereo (LV2)";
    s.plugin = velktest::loadLv2 ("http://gareus.org/oss/lv2/darc#stereo", sampleRate, blockSize, s.error);

    if (s.plugin != nullptr)
    {
        // 4:1 lets 1 dB through for each 4 dB over the threshold, so 3 of 4 are removed: 0.75.
        setParameter (*s.plugin, "Ratio", 0.75, 0, 1); // dB/dB above threshold
        setParameter (*s.plugin, "Threshold", -25, -50, -10);
        s.dropDb = levelDrop (*s.plugin);
    }

    return s;
}

Subject loadLsp()
{
    Subject s;
    s.name = "LSP compressor stereo (LV2)";
    s.plugin = velktest::loadLv2 ("http://lsp-plug.in/plugins/lv2/compressor_stereo", sampleRate, blockSize, s.error);

    if (s.plugin != nullptr)
    {
        setParameter (*s.plugin, "Ratio", 4, 1, 100);
        // This threshold is passed as a linear gain: -25 dB is about 0.056.
        setParameter (*s.plugin, "Attack threshold", std::pow (10.0, -25.0 / 20.0), 0.001, 1.0);
        s.dropDb = levelDrop (*s.plugin);
    }

    return s;
}

void processMaterial (benchmark::State& state, const std::string& key)
{
    // at() throws for an unknown key, so a key registered in main must also be one that main
    // loaded.
    auto& subject = subjects().at (key);

    if (subject.plugin == nullptr)
    {
        state.SkipWithError (("not available: " + subject.error).toRawUTF8());
        return;
    }

    const auto& input = programMaterial();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int start = 0;

    // The copy is timed along with the processing, in the same way for each subject.
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, blockSize);

        subject.plugin->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        // Steps on only if another whole block fits. The last start is 95232; after it the signal
        // begins again at 0.
        start = (start + blockSize + blockSize <= input.getNumSamples()) ? start + blockSize : 0;
    }

    // The inverted rate is time divided by channel samples, 1024 per iteration: 5.12 microseconds
    // per block gives 5 ns. The counter itself holds seconds.
    state.counters["ns_per_sample_channel"] =
        benchmark::Counter ((double)state.iterations() * blockSize * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["level_drop_dB"] = subject.dropDb;
}

// The signal path alone, without any plug-in wrapper.
void processCore (benchmark::State& state, bool reference)
{
    velktorvik::ControlValues values;
    values.reference = reference ? 1.0f : 0.0f;
    values.threshold = -22.0f;
    velktorvik::TorvikCore core;
    // Prepared with the same values that process receives below, so the controls do not change
    // during the timing.
    core.prepare (sampleRate, values);

    const auto& input = programMaterial();
    juce::AudioBuffer<float> block (2, blockSize);
    int start = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, blockSize);

        core.process (block.getArrayOfWritePointers(), 2, blockSize, values);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        start = (start + blockSize + blockSize <= input.getNumSamples()) ? start + blockSize : 0;
    }

    state.counters["ns_per_sample_channel"] =
        benchmark::Counter ((double)state.iterations() * blockSize * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Keeps each repetition's CPU time per sample and channel, so the ratios
// compare medians when the run repeats (the machine is shared and noisy).
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        // Aggregates and failed runs are left out, so the medians rest on single repetitions
        // alone. The time is in seconds: 5.12 s over a million iterations is 5 ns per sample and
        // channel.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                samples[run.run_name.function_name].push_back (run.cpu_accumulated_time / (double)run.iterations / (blockSize * 2) * 1e9);
    }

    std::map<std::string, double> medians() const
    {
        std::map<std::string, double> result;

        // Takes each entry by value, so sorting leaves the stored samples in their order. An entry
        // is created by its first push, so it is never empty here.
        for (auto [name, values] : samples)
        {
            std::sort (values.begin(), values.end());
            const auto middle = values.size() / 2;
            // Three values give the one at index 1; four give the mean of those at 1 and 2.
            result[name] = values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
        }

        return result;
    }

    std::map<std::string, std::vector<double>> samples;
};
} // namespace

int main (int argc, char** argv)
{
    // Must outlive the plug-ins, so it comes before the first load.
    juce::ScopedJuceInitialiser_GUI juce;

    subjects()["torvik_reference_on"] = loadTorvik (true);
    subjects()["torvik_reference_off"] = loadTorvik (false);
    subjects()["x42_comp"] = loadX42();
    subjects()["lsp_compressor"] = loadLsp();

    // The lambda keeps a pointer to a string literal, which stays valid after this loop ends.
    for (const auto& key : {"torvik_reference_on", "torvik_reference_off", "x42_comp", "lsp_compressor"})
        benchmark::RegisterBenchmark (key, [key] (benchmark::State& s) { processMaterial (s, key); });

    benchmark::RegisterBenchmark ("torvik_core_reference_on", [] (benchmark::State& s) { processCore (s, true); });
    benchmark::RegisterBenchmark ("torvik_core_reference_off", [] (benchmark::State& s) { processCore (s, false); });

    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nns per sample per channel (median of each benchmark's repetitions), and TORVIK's cost relative to each peer (below 1 = "
                 "cheaper):\n");

    for (const auto& [key, subject] : subjects())
        if (subject.plugin == nullptr)
            std::printf ("  %-32s not available: %s\n", subject.name.toRawUTF8(), subject.error.toRawUTF8());

    const auto ns = reporter.medians();

    for (const auto* ours : {"torvik_reference_on", "torvik_reference_off"})
    {
        // A subject that failed to load or was filtered out on the command line has no median, and
        // its row is dropped.
        if (!ns.count (ours))
            continue;

        std::printf ("  %-32s %7.2f ns  (level drop %.1f dB)\n", subjects().at (ours).name.toRawUTF8(), ns.at (ours),
                     subjects().at (ours).dropDb);

        for (const auto* peer : {"x42_comp", "lsp_compressor"})
            if (ns.count (peer))
                std::printf ("      / %-28s %7.2f ns  ratio %.2f\n", subjects().at (peer).name.toRawUTF8(), ns.at (peer),
                             ns.at (ours) / ns.at (peer));
    }

    // The map is static and would otherwise outlive the JUCE initialiser in this function;
    // clearing it destroys the plug-ins while JUCE is still up.
    subjects().clear();
    benchmark::Shutdown();
    return 0;
}
