// One audio callback of the whole console at 48 kHz / 512 samples with all 48
// inputs active: every send on and everything routed, then every send off.
// "blockRatio" is the callback's share of the block period (10.67 ms). Each
// runs at the widest vector set of this processor, then capped at narrower
// ones (the label names the set that ran).

#include "ConsoleAudioEngine.h"
#include "io/VectorWidth.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Times the engine by calling its audio callback directly, with no audio device. A Device owns the
// engine and 48 noise inputs and 48 outputs, and routeEverything() writes gains and patches
// straight into the engine's state. runBlocks() first caps the vector width, then builds and
// routes a Device, runs one untimed callback and times the rest. Both benchmarks share that path
// and differ only in whether the sends are 0.5 or 0.
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

struct Device
{
    Device()
    {
        juce::BigInteger all;
        all.setRange (0, 48, true);
        // The same 48-bit set serves as active inputs and active outputs.
        engine->prepareForDevice (rate, blockSize, all, all);

        juce::Random random (1);

        for (int c = 0; c < 48; ++c)
        {
            inputs[(size_t)c].resize (blockSize);
            outputs[(size_t)c].resize (blockSize);

            for (auto& sample : inputs[(size_t)c])
                sample = random.nextFloat() * 2.0f - 1.0f;

            // The pointers are taken after resizing, and the vectors are not resized again, so
            // they stay valid for each callback.
            inputPointers[c] = inputs[(size_t)c].data();
            outputPointers[c] = outputs[(size_t)c].data();
        }
    }

    void routeEverything (bool sendsOn)
    {
        auto& e = *engine;
        auto& mix = e.mixState;
        // Only gains set from this value change between the two cases. Input faders, the feed to
        // the master, delay and pan stay the same, so the sends-off case still has signal to
        // process.
        const auto send = sendsOn ? 0.5f : 0.0f;

        for (int i = 0; i < 48; ++i)
        {
            e.inputFaderGain[i] = 0.5f;
            e.inputStereo[i] = i % 2 == 0;
            mix.inputToMaster[i] = 1.0f;
            mix.inputToMono[i] = send;
            mix.delayMs[i] = 2.5f;
            mix.pan[i] = 0.25f;

            for (auto& gain : e.busSendGain[i])
                gain = send;

            for (auto& gain : e.groupAssignGain[i])
                gain = send;

            for (auto& gain : mix.inputToFx[i])
                gain = send;

            for (auto& gain : e.matrixSendDirect[i])
                gain = send;
        }

        for (int k = 0; k < 8; ++k)
        {
            mix.groupStereo[k] = true;
            mix.groupToMaster[k] = send;
            mix.fxStereo[k] = true;
            mix.fxToMaster[k] = send;

            for (int b = 0; b < 20; ++b)
            {
                mix.groupToBus[k][b] = send;
                mix.fxToBus[k][b] = send;
            }

            for (int m = 0; m < 12; ++m)
            {
                e.matrixSendGroup[k][m] = send;
                mix.fxToMatrix[k][m] = send;
            }
        }

        for (int b = 0; b < 20; ++b)
        {
            mix.busStereo[b] = b % 2 == 0;

            for (int m = 0; m < 12; ++m)
                e.matrixSendBus[b][m] = send;
        }

        for (int m = 0; m < 12; ++m)
        {
            mix.matrixStereo[m] = true;
            e.matrixSendMaster[m] = send;
            e.matrixSendMono[m] = send;
        }

        // Each output takes its own strip, as a show would patch them.
        for (int o = 0; o < 48; ++o)
            e.clearOutputPatch (o);

        // Outputs 0 to 19 take buses 0 to 19, outputs 20 to 31 take matrices 0 to 11, and outputs
        // 32 to 47 take rows 0 to 15. Output 25 gets matrix 5, output 40 gets row 8. Old patches
        // are cleared first so that each output has just this one.
        for (int o = 0; o < 48; ++o)
            e.outputPatch[o < 20 ? patchRows::bus + o : o < 32 ? patchRows::matrix + (o - 20) : o - 32][o] = true;

        mix.monitorOn = true;
        mix.monitorOutL = 46;
        mix.monitorOutR = 47;
    }

    void run() { engine->audioDeviceIOCallbackWithContext (inputPointers, 48, outputPointers, 48, blockSize, {}); }

    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine>();
    std::vector<float> inputs[48], outputs[48];
    const float* inputPointers[48]{};
    float* outputPointers[48]{};
};

const char* nameOf (VectorWidth width)
{
    switch (width)
    {
    case VectorWidth::avx512:
        return "avx512";
    case VectorWidth::avx2:
        return "avx2";
    case VectorWidth::sse2:
        break;
    }

    return "sse2";
}

void runBlocks (benchmark::State& state, bool sendsOn)
{
    const auto cap = (VectorWidth)state.range (0);

    // Compares the enum values as numbers, so they have to grow with the width.
    if ((int)cap > (int)vectorWidth::supported())
    {
        state.SkipWithError ("this processor lacks the vector set");
        return;
    }

    // Set before the engine is built, so its preparation already runs under the cap. The label
    // below reads the width back instead of repeating the request.
    vectorWidth::limitTo (cap);
    Device device;
    state.SetLabel (nameOf (vectorWidth::current()));
    device.routeEverything (sendsOn);
    // One callback outside the timing takes the first-run work after the routing change.
    device.run();

    for (auto _ : state)
    {
        device.run();
        benchmark::ClobberMemory();
    }

    // 512 / 48000 s is 10.67 ms; a callback of 1.067 ms therefore reports 0.1.
    const auto period = blockSize / rate;
    // (elapsed / iterations) / period: a rate of iterations x period, inverted.
    state.counters["blockRatio"] =
        benchmark::Counter ((double)state.iterations() * period, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void allSendsOn (benchmark::State& state)
{
    runBlocks (state, true);
}

void allSendsOff (benchmark::State& state)
{
    runBlocks (state, false);
}

// The widest set first: the figure that counts.
void everyWidth (benchmark::internal::Benchmark* benchmark)
{
    // Real time, because the counter is a share of a deadline on the wall clock; it also becomes
    // the time base of the rate.
    benchmark->Unit (benchmark::kMicrosecond)->UseRealTime();

    // The width travels as an integer argument, which runBlocks() casts back.
    for (const auto width : {VectorWidth::avx512, VectorWidth::avx2, VectorWidth::sse2})
        benchmark->Arg ((int)width);
}
} // namespace

BENCHMARK (allSendsOn)->Apply (everyWidth);
BENCHMARK (allSendsOff)->Apply (everyWidth);

BENCHMARK_MAIN();
