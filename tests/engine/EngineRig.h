/*
 * Feeds hand-written samples to the engine's callback and keeps what it writes, so tests can check
 * the mix sample by sample. A test fills ports with setInput(), routes with patch(), calls run()
 * and compares output() with blocks built by scaled() and sum(). Inputs persist between runs,
 * while outputs are overwritten by each run, so they must be read before the next one.
 */
#pragma once

#include "ConsoleAudioEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace velktest
{
using Block = std::array<float, 4>;

// Drives a real engine's audio callback with known device buffers: 48 device
// inputs and outputs, 48 kHz, 4-sample blocks. Neutral() sets every fader to
// unity and empties the output patch so each test routes only what it checks.
class EngineRig
{
public:
    static constexpr int blockSize = 4;
    // Upper limit for run()'s numSamples: the channel arrays end here, though the engine is
    // prepared for only 4.
    static constexpr int capacity = 16;

    EngineRig()
    {
        juce::BigInteger all;
        all.setRange (0, 48, true);
        engine->prepareForDevice (48000.0, blockSize, all, all);

        for (int c = 0; c < 48; ++c)
        {
            // These pointers lead into this object's own arrays, so a copied rig would still use
            // the buffers of the first.
            inputPointers[c] = inputs[c].data();
            outputPointers[c] = outputs[c].data();
        }
    }

    void neutral()
    {
        for (auto& gain : engine->inputFaderGain)
            gain = 1.0f;

        engine->masterFaderGain = 1.0f;

        for (int o = 0; o < 48; ++o)
            engine->clearOutputPatch (o);
    }

    void setInput (int port, const Block& block) { std::copy (block.begin(), block.end(), inputs[port].begin()); }

    void run (int numSamples = blockSize, int numInputs = 48, int numOutputs = 48)
    {
        for (auto& channel : outputs)
            channel.fill (99.0f); // the callback must overwrite every sample

        engine->audioDeviceIOCallbackWithContext (inputPointers, numInputs, outputPointers, numOutputs, numSamples, {});
    }

    Block output (int channel) const
    {
        Block block;
        std::copy_n (outputs[channel].begin(), blockSize, block.begin());
        return block;
    }

    void patch (const char* source, int number, int output) { engine->setOutputPatch (source, number, output, true); }

    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine>();
    std::array<std::array<float, capacity>, 48> inputs{};
    std::array<std::array<float, capacity>, 48> outputs{};
    const float* inputPointers[48]{};
    float* outputPointers[48]{};
};

inline Block scaled (const Block& block, float gain)
{
    Block result;

    for (size_t k = 0; k < block.size(); ++k)
        result[k] = block[k] * gain;

    return result;
}

inline Block sum (const Block& a, const Block& b)
{
    Block result;

    for (size_t k = 0; k < a.size(); ++k)
        result[k] = a[k] + b[k];

    return result;
}

inline void expectBlock (const Block& actual, const Block& expected, const char* what = "")
{
    // The tolerance is 1e-6 up to an expected size of 1 and grows with it beyond: 4.0 allows 4e-6.
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR (actual[k], expected[k], 1.0e-6f * std::max (1.0f, std::abs (expected[k]))) << what << " sample " << k;
}

constexpr Block silence{0.0f, 0.0f, 0.0f, 0.0f};
} // namespace velktest
