// 48 channel racks, each holding its own instance of the CPU-heavy test
// plug-in, processed serially on one thread and with 1 to 4 rack workers
// helping it. "speedup" is the serial block time over this block time;
// "load%" is the block time against a 512-sample block at 48 kHz.

#include "AudioRackWorkers.h"
#include "ConsoleAudioEngine.h"
#include "PluginLoading.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
// Times one block of work over plug-in instances that are built once and shared by every run. Each
// run hands the same job function either to a plain loop or to a worker pool, then turns the
// elapsed wall time into counters. The serial run leaves its block time in a global that the
// pooled runs divide by, so it has to come first.
constexpr int racks = 48;
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

struct ChannelRacks
{
    ChannelRacks()
    {
        const auto bundle = juce::File (VELK_TEST_PLUGIN_DIR).getChildFile ("VelkTestHeavy.vst3");

        for (int i = 0; i < racks; ++i)
        {
            // The first failed load ends the constructor with fewer than 48 instances, so failure
            // must be checked before job() indexes them.
            juce::String error;
            auto instance = velktest::loadVst3 (bundle, sampleRate, blockSize, error);

            if (instance == nullptr)
            {
                failure = error;
                return;
            }

            instances.push_back (std::move (instance));
            buffers[(size_t)i].setSize (2, blockSize);
        }

        refill();
    }

    void refill()
    {
        // The fixed seed gives the same noise in every process; nextFloat() in 0 to 1 is stretched
        // to -1 to 1.
        juce::Random random (1);

        for (auto& b : buffers)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < blockSize; ++k)
                    b.setSample (c, k, random.nextFloat() * 2.0f - 1.0f);
    }

    // One rack job, as the engine runs it: the instance under its callback lock.
    static void job (void* data, int k) noexcept
    {
        auto& self = *static_cast<ChannelRacks*> (data);
        // The index picks both the instance and its buffer, so jobs with different indices share
        // neither.
        auto& instance = *self.instances[(size_t)k];
        juce::MidiBuffer midi;
        const juce::ScopedLock sl (instance.getCallbackLock());
        processPluginBlock (instance, self.buffers[(size_t)k], midi, blockSize);
    }

    // Declared first so that JUCE is up before the instances load and is shut down after they are
    // destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::array<juce::AudioBuffer<float>, racks> buffers;
    juce::String failure;
};

ChannelRacks& channelRacks()
{
    static ChannelRacks r;
    return r;
}

// Stays 0 until a serial run has finished, and speedup then reports 0 instead of dividing.
double serialBlockSeconds = 0.0;

void channelRacksOnWorkers (benchmark::State& state)
{
    auto& r = channelRacks();

    if (r.failure.isNotEmpty())
    {
        state.SkipWithError (r.failure.toRawUTF8());
        return;
    }

    const auto workers = (int)state.range (0); // -1: serial, no pool
    std::unique_ptr<AudioRackWorkers> pool;

    if (workers >= 0)
        pool = std::make_unique<AudioRackWorkers> (workers);

    const juce::ScopedNoDenormals noDenormals;
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        if (pool == nullptr)
            for (int k = 0; k < racks; ++k)
                ChannelRacks::job (&r, k);
        else
            pool->dispatch (racks, &ChannelRacks::job, &r);

        benchmark::ClobberMemory();
    }

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto perBlock = seconds / (double)juce::jmax<int64_t> (1, state.iterations());

    if (workers < 0)
        serialBlockSeconds = perBlock;

    state.counters["workers"] = pool != nullptr ? pool->getNumStarted() : 0;
    state.counters["speedup"] = serialBlockSeconds > 0.0 ? serialBlockSeconds / perBlock : 0.0;
    // 512 / 48000 is 10.67 ms, so a block taking 2.67 ms reads as about 25.
    state.counters["load%"] = perBlock / (blockSize / sampleRate) * 100.0;
}
} // namespace

// Wall time is used because CPU time of this thread would miss what the workers do. The -1 run is
// registered first to supply the speedup baseline.
BENCHMARK (channelRacksOnWorkers)->Arg (-1)->Arg (1)->Arg (2)->Arg (3)->Arg (4)->UseRealTime()->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
