// One poll of the stereo parameter links with all 24 input pairs linked and
// 8 slots of each channel holding VELK VANTOR (384 instances, about 50
// parameters each): the work the message thread does 20 times a second.
// "of50ms%" is one poll against the 50 ms between polls.

#include "ConsoleAudioEngine.h"
#include "PluginLoading.h"
#include "StereoParameterLinks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
struct LinkedRacks
{
    LinkedRacks()
    {
        for (int c = 0; c < ConsoleAudioEngine::numInputs && failure.isEmpty(); ++c)
        {
            for (int s = 0; s < StereoParameterLinks::numSlots; ++s)
            {
                auto instance = velktest::loadVst3 (juce::File (VELK_VANTOR_BUNDLE), 48000.0, 512, failure);

                if (instance == nullptr)
                    return;

                engine->installInSlot (engine->channelSlots[c][s], std::move (instance));
            }
        }

        for (int p = 0; p < StereoParameterLinks::numPairs; ++p)
            links.resetPair (p, true);

        links.timerCallback(); // the snapshot poll
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine>();
    StereoParameterLinks links{*engine};
    juce::String failure;
};

void linksPoll (benchmark::State& state)
{
    static LinkedRacks racks;

    if (racks.failure.isNotEmpty())
    {
        state.SkipWithError (racks.failure.toRawUTF8());
        return;
    }

    int parameters = 0;
    for (auto* p : racks.engine->channelSlots[0][0].load()->getParameters())
        parameters += p != nullptr ? 1 : 0;

    double total = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        racks.links.timerCallback();
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    state.counters["parametersPerPlugin"] = parameters;
    state.counters["of50ms%"] = state.iterations() > 0 ? 100.0 * total / (double)state.iterations() / 0.05 : 0.0;
}
} // namespace

BENCHMARK (linksPoll)->UseRealTime()->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
