// The whole console at 48 kHz / 512 with every kind of route set at random:
// the mix's exact bits are pinned, so a faster loop that changes the order or
// the rounding of any sum shows up here first.

#include "ConsoleAudioEngine.h"
#include "io/VectorWidth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int maxBlock = 512;
constexpr int numPorts = 48;

// A real engine driven with a long random signal in blocks of any size.
struct WholeConsole
{
    // length sizes both signal and result, so every later call to run must stay inside it.
    explicit WholeConsole (int length)
        : signal ((size_t)numPorts, std::vector<float> ((size_t)length)), result ((size_t)numPorts, std::vector<float> ((size_t)length))
    {
        juce::BigInteger all;
        all.setRange (0, numPorts, true);
        engine->prepareForDevice (48000.0, maxBlock, all, all);

        // The fixed seed makes the signal repeatable. It is drawn channel after channel, so a
        // sample's value depends on length too: with 1061 samples, channel 1 starts at draw 1061.
        // Consoles must be built with the same length to hear the same signal.
        juce::Random random (3);

        for (auto& channel : signal)
            for (auto& sample : channel)
                sample = random.nextFloat() * 2.0f - 1.0f;
    }

    // Every route of the console, each gain off with the given chance.
    void route (int seed, float offChance, bool talkback)
    {
        auto& e = *engine;
        auto& mix = e.mixState;
        // One generator serves the whole method, so the settings depend on the order of the draws.
        // Adding, removing or moving a single draw shifts the ones after it and changes the
        // recorded fingerprints.
        juce::Random random (seed);

        auto chance = [&] (float p) { return random.nextFloat() < p; };
        // A gain that is off takes one draw and one that is on takes two, so offChance also shifts
        // what follows. With 0 the comparison is never true and gains lie from 0.05 up to 1.55;
        // with 0.6 about three in five are exactly zero.
        auto gain = [&] { return chance (offChance) ? 0.0f : 0.05f + 1.5f * random.nextFloat(); };
        auto pan = [&]
        {
            const float fixed[]{-1.0f, 0.0f, 1.0f};
            // Three pans in ten land exactly on an end or the centre, which a continuous draw
            // would hardly ever hit.
            return chance (0.3f) ? fixed[random.nextInt (3)] : random.nextFloat() * 2.0f - 1.0f;
        };

        for (int i = 0; i < 48; ++i)
        {
            // Three entries in six give the channel its own port. Of the rest, 47 is the last port
            // index, while -1 and 48 lie just outside 0 to 47, so indexes with no port behind them
            // are tried too.
            const int sources[]{i, i, i, -1, 47, 48};
            e.inputSource[i] = sources[random.nextInt (6)];
            e.inputStereo[i] = chance (0.5f);
            e.inputFaderGain[i] = chance (0.1f) ? 0.0f : gain();
            e.inputMute[i] = chance (0.1f);
            mix.pan[i] = pan();
            mix.trimDb[i] = chance (0.5f) ? 0.0f : 6.0f;
            mix.delayMs[i] = chance (0.3f) ? 0.0f : 3.0f * random.nextFloat();
            mix.polarity[i] = chance (0.2f);
            mix.inputToMaster[i] = gain();
            mix.inputToMono[i] = gain();
            mix.inputPfl[i] = chance (0.05f);

            for (int b = 0; b < 20; ++b)
            {
                e.busSendGain[i][b] = gain();
                e.busSendPre[i][b] = chance (0.3f);
            }

            for (auto& g : e.groupAssignGain[i])
                g = gain();

            for (auto& g : mix.inputToFx[i])
                g = gain();

            for (auto& g : e.matrixSendDirect[i])
                g = gain();
        }

        for (auto& linked : mix.pairLinked)
            linked = chance (0.3f);

        for (int k = 0; k < 8; ++k)
        {
            mix.groupStereo[k] = chance (0.5f);
            mix.groupLevel[k] = gain();
            mix.groupMute[k] = chance (0.1f);
            mix.groupPfl[k] = chance (0.1f);
            mix.groupToMaster[k] = gain();
            mix.fxStereo[k] = chance (0.5f);
            mix.fxLevel[k] = gain();
            mix.fxMute[k] = chance (0.1f);
            mix.fxToMaster[k] = gain();

            for (int b = 0; b < 20; ++b)
            {
                mix.groupToBus[k][b] = gain();
                mix.fxToBus[k][b] = gain();
                mix.fxToBusPre[k][b] = chance (0.3f);
            }

            for (int m = 0; m < 12; ++m)
            {
                e.matrixSendGroup[k][m] = gain();
                mix.fxToMatrix[k][m] = gain();
            }
        }

        for (int b = 0; b < 20; ++b)
        {
            mix.busStereo[b] = chance (0.5f);
            mix.busLevel[b] = gain();
            mix.busMute[b] = chance (0.1f);
            mix.busPfl[b] = chance (0.05f);

            for (int m = 0; m < 12; ++m)
                e.matrixSendBus[b][m] = gain();
        }

        for (int m = 0; m < 12; ++m)
        {
            mix.matrixStereo[m] = chance (0.5f);
            mix.matrixLevel[m] = gain();
            mix.matrixMute[m] = chance (0.1f);
            mix.matrixPfl[m] = chance (0.05f);
            e.matrixSendMaster[m] = gain();
            e.matrixSendMono[m] = gain();
        }

        for (int d = 0; d < 8; ++d)
        {
            mix.dcaLevel[d] = gain();
            mix.dcaMute[d] = chance (0.1f);

            for (auto& member : mix.dcaMember[d])
                member = chance (0.2f);
        }

        e.masterFaderGain = gain();
        mix.masterPan = pan();
        mix.masterMute = chance (0.1f);
        mix.monoLevel = gain();
        mix.monoMute = chance (0.1f);
        mix.monitorOn = true;
        mix.monitorOutL = 46;
        mix.monitorOutR = 47;
        mix.monitorDb = -6.0f;

        for (int o = 0; o < numPorts; ++o)
        {
            e.clearOutputPatch (o);

            // Zero to three rows per output, drawn once before the loop. The same source may come
            // up twice, which just sets its flag again.
            for (int rows = random.nextInt (4); rows > 0; --rows)
                e.outputPatch[random.nextInt (patchRows::numSources)][o] = true;
        }

        e.talkActive = talkback;
        e.talkChannel = 5;
        e.talkGain = 0.5f;

        for (int o = 0; o < numPorts; ++o)
            e.talkOutputs[o] = talkback && o % 4 == 0;
    }

    // Calls must follow on from one another, with start moving by the previous n, because one
    // engine hears the blocks as a continuous signal. The pointers are offset without a check, so
    // keep start + n within length.
    void run (int start, int n)
    {
        const float* in[numPorts];
        float* out[numPorts];

        for (size_t c = 0; c < (size_t)numPorts; ++c)
        {
            in[c] = signal[c].data() + start;
            out[c] = result[c].data() + start;
        }

        engine->audioDeviceIOCallbackWithContext (in, numPorts, out, numPorts, n, {});
    }

    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine> (0);
    std::vector<std::vector<float>> signal, result;
};

// Folds floats into one 64-bit number. Each byte is xored in and the value then multiplied,
// wrapping as unsigned arithmetic does, so the result depends on the order of the samples as well
// as on their bits.
struct Fingerprint
{
    uint64_t value = 1469598103934665603ull;

    void add (float sample)
    {
        uint32_t bits;
        // Taking the bits keeps differences that == hides, such as -0 against +0 in an output
        // sample.
        std::memcpy (&bits, &sample, sizeof bits);

        for (int byte = 0; byte < 4; ++byte)
        {
            // Shifting takes the lowest byte first whatever the machine's byte order.
            value ^= (bits >> (8 * byte)) & 0xffu;
            value *= 1099511628211ull;
        }
    }

    // A meter is a magnitude: the sign of a zero peak carries nothing.
    void addMeter (float peak) { add (peak == 0.0f ? 0.0f : peak); }

    template <size_t size> void add (const std::atomic<float> (&meters)[size])
    {
        for (const auto& meter : meters)
            addMeter (meter.load());
    }
};

// The order of the adds is part of the fingerprint. A braced list needs one pointer type, and an
// array's length belongs to that type, so arrays of different lengths cannot share a loop.
void addMeters (Fingerprint& print, const EngineMixState& mix)
{
    for (const auto* meters : {&mix.inputMeterL, &mix.inputMeterR})
        print.add (*meters);

    for (const auto* meters : {&mix.fxMeterL, &mix.fxMeterR, &mix.groupMeterL, &mix.groupMeterR})
        print.add (*meters);

    print.add (mix.busMeterL);
    print.add (mix.busMeterR);
    print.add (mix.matrixMeterL);
    print.add (mix.matrixMeterR);

    for (const auto* meter : {&mix.masterMeterL, &mix.masterMeterR, &mix.monoMeter, &mix.monitorMeterL, &mix.monitorMeterR})
        print.addMeter (meter->load());
}
} // namespace

TEST (WholeMix, everyRouteKeepsTheExactBitsOfTheMix)
{
    struct Case
    {
        int seed;
        float offChance;
        uint64_t expected;
    };

    // Recorded from the straightforward per-route loops; a change here means a
    // changed sum order or rounding, not just a faster loop.
    const Case cases[]{
        {7, 0.0f, 0xfebf3dfcb4a10d80ull},
        {11, 0.6f, 0x9223f83e74ba9fbfull},
    };

    // The same bits from the baseline and from every wider vector set here.
    for (const auto width : {VectorWidth::sse2, VectorWidth::avx2, VectorWidth::avx512})
    {
        if ((int)width > (int)vectorWidth::supported())
            continue;

        for (const auto& c : cases)
        {
            // The limit is in force only while the console is built and prepared, and is raised to
            // AVX-512 before route and run. The engine must settle its width during construction
            // for this loop to test the width it names.
            vectorWidth::limitTo (width);
            WholeConsole console (maxBlock * 2 + 37);
            vectorWidth::limitTo (VectorWidth::avx512);
            console.route (c.seed, c.offChance, true);
            Fingerprint print;
            int start = 0;

            // 37 is no multiple of 4, 8 or 16, so the last block leaves a remainder at each vector
            // width.
            for (const auto n : {maxBlock, maxBlock, 37})
            {
                console.run (start, n);

                for (const auto& channel : console.result)
                    for (int k = start; k < start + n; ++k)
                        print.add (channel[(size_t)k]);

                addMeters (print, console.engine->mixState);
                start += n;
            }

            EXPECT_EQ (print.value, c.expected)
                << "vector set " << (int)width << ", seed " << c.seed << std::hex << " got 0x" << print.value;
        }
    }
}

TEST (WholeMix, blockBoundariesChangeNoOutputBit)
{
    constexpr int length = 2 * maxBlock;
    // Equal lengths and seeds give both consoles the same signal and routes, leaving the block
    // sizes as the one difference.
    WholeConsole whole (length), pieces (length);
    whole.route (5, 0.3f, false);
    pieces.route (5, 0.3f, false);

    whole.run (0, maxBlock);
    whole.run (maxBlock, maxBlock);

    int start = 0;

    // The sizes add up to 1024. The 257-sample piece runs from 264 to 521 and so crosses the other
    // console's block boundary at 512.
    for (const auto n : {1, 63, 200, 257, 3, 500})
    {
        pieces.run (start, n);
        start += n;
    }

    ASSERT_EQ (start, length);

    for (size_t c = 0; c < (size_t)numPorts; ++c)
        EXPECT_EQ (std::memcmp (whole.result[c].data(), pieces.result[c].data(), sizeof (float) * length), 0) << "output " << c;
}
