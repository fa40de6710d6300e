#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace torviktest
{
juce::File bundleFolder();

// One instance of the built bundle, loaded through JUCE's VST3 hosting at
// 48 kHz with 512-sample blocks. Message thread (the test's own thread).
class TorvikBundle : public ::testing::Test
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override;
    void TearDown() override;

    // Host parameter by its display name ("Threshold", "Ratio" ...).
    juce::AudioProcessorParameter& parameter (const juce::String& name);

    // Sets a parameter in its own units (dB, Hz, %, choice index, 0/1).
    void set (const juce::String& name, double value);

    // Delivers pending parameter changes with a silent block, then restarts
    // the plug-in so every control sits on its value and all detector state
    // is clear.
    void settle();

    // Runs a stereo buffer through the plug-in in host-sized blocks.
    void process (juce::AudioBuffer<float>& buffer);

    // Feeds the given signal (the same in both channels) for numSamples and
    // answers the gain reduction in dB that each output sample shows against
    // its input. Samples at exactly 0 give NaN.
    std::vector<double> gainReductionFor (const std::function<float (int)>& signal, int numSamples);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// DC at a level in dBFS, as a signal for gainReductionFor.
std::function<float (int)> dcAt (double levelDb);
} // namespace torviktest
