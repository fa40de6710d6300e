#pragma once

#include "ConsoleAudioEngine.h"
#include "RackTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace racktest
{
// The description of the plug-in in a test bundle, as a scan lists it.
inline juce::PluginDescription describeBundle (const juce::String& name)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, testBundle (name).getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

// Plug-in ids of the test bundles, put into the engine's known list.
inline juce::String addToKnownList (ConsoleAudioEngine& engine, const juce::String& bundleName)
{
    const auto d = describeBundle (bundleName);
    const juce::ScopedLock sl (engine.getPluginListLock());
    engine.getKnownPlugins().addType (d);
    return d.createIdentifierString();
}

// Answers of an asynchronous engine call, collected on the message thread.
struct Answers
{
    std::function<void (juce::var)> add()
    {
        return [this] (juce::var v) { values.add (v); };
    }

    bool waitFor (int count, int timeoutMs = 10000)
    {
        return velktest::pumpUntil ([&] { return values.size() >= count; }, timeoutMs);
    }

    juce::String json (int i) const { return juce::JSON::toString (values[i], true); }

    juce::Array<juce::var> values;
};

// Drives the engine's audio callback with known device buffers (48 in and
// out, 48 kHz, 4-sample blocks), with an explicit rack worker count.
class RackRig
{
public:
    static constexpr int blockSize = 4;
    using Block = std::array<float, blockSize>;

    explicit RackRig (int rackWorkers) : engine (std::make_shared<ConsoleAudioEngine> (rackWorkers))
    {
        juce::BigInteger all;
        all.setRange (0, 48, true);
        engine->prepareForDevice (48000.0, blockSize, all, all);

        for (int c = 0; c < 48; ++c)
        {
            inputPointers[c] = inputs[(size_t)c].data();
            outputPointers[c] = outputs[(size_t)c].data();
        }

        for (auto& gain : engine->inputFaderGain)
            gain = 1.0f;

        engine->masterFaderGain = 1.0f;

        for (int o = 0; o < 48; ++o)
            engine->clearOutputPatch (o);
    }

    // Loads a plug-in through the engine's real load path and waits for it.
    juce::var load (const juce::String& bundle, const juce::String& kind, int index, int slot)
    {
        const auto id = addToKnownList (*engine, bundle);
        Answers answers;

        if (kind == "channel")
            engine->loadChannelPlugin (index, slot, id, answers.add());
        else if (kind == "master")
            engine->loadRackPlugin (slot, id, answers.add());
        else
            engine->loadStripPlugin (kind, index, slot, id, answers.add());

        EXPECT_TRUE (answers.waitFor (1)) << bundle;
        return answers.values[0];
    }

    void setInput (int port, const Block& block) { std::copy (block.begin(), block.end(), inputs[(size_t)port].begin()); }

    void run()
    {
        for (auto& channel : outputs)
            channel.fill (99.0f);

        engine->audioDeviceIOCallbackWithContext (inputPointers, 48, outputPointers, 48, blockSize, {});
    }

    Block output (int channel) const
    {
        Block b;
        std::copy_n (outputs[(size_t)channel].begin(), blockSize, b.begin());
        return b;
    }

    void patch (const char* source, int number, int output) { engine->setOutputPatch (source, number, output, true); }

    std::shared_ptr<ConsoleAudioEngine> engine;
    std::array<std::array<float, blockSize>, 48> inputs{};
    std::array<std::array<float, blockSize>, 48> outputs{};
    const float* inputPointers[48]{};
    float* outputPointers[48]{};
};

inline void expectBlock (const RackRig::Block& actual, const RackRig::Block& expected, const juce::String& what)
{
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR (actual[k], expected[k], 1.0e-5f) << what << " sample " << k;
}
} // namespace racktest
