/*
 * Drives the built plug-in as a host would: each test gets a fresh instance, finds parameters by
 * display name and sends them as normalised values, and has its audio processed in place. A test
 * that measures sets its controls, settles, then feeds a signal, because control changes travel
 * with a processed block and settling restarts the plug-in afterwards. Gain reduction is worked
 * out from input and output alone, without a look inside the plug-in.
 */
#include "TorvikBundle.h"

#include "PluginLoading.h"

#include <cmath>
#include <map>

namespace torviktest
{
juce::File bundleFolder()
{
    return juce::File (TORVIK_BUNDLE);
}

void TorvikBundle::SetUp()
{
    juce::String error;
    plugin = velktest::loadVst3 (bundleFolder(), rate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
}

void TorvikBundle::TearDown()
{
    plugin.reset();
}

juce::AudioProcessorParameter& TorvikBundle::parameter (const juce::String& name)
{
    for (auto* p : plugin->getParameters())
        if (p->getName (100) == name)
            return *p;

    ADD_FAILURE() << "no parameter " << name;
    // Static, so the returned reference stays valid while the test carries on after the recorded
    // failure.
    static juce::AudioParameterFloat none ("none", "none", 0.0f, 1.0f, 0.0f);
    return none;
}

void TorvikBundle::set (const juce::String& name, double value)
{
    static const std::map<juce::String, std::pair<double, double>> ranges{
        {"Threshold", {-40.0, 15.0}},  {"Make-up", {0.0, 20.0}},       {"Attack", {0.0, 5.0}}, {"Release", {0.0, 4.0}},
        {"Ratio", {0.0, 2.0}},         {"SC Filter", {0.0, 250.0}},    {"Mix", {0.0, 100.0}},  {"Trim", {-18.0, 18.0}},
        {"Compressor In", {0.0, 1.0}}, {"Reference Beta", {0.0, 1.0}},
    };
    const auto range = ranges.at (name);
    // Maps linearly onto 0 to 1: a Threshold of -22.5 gives (-22.5 + 40) / 55, about 0.318.
    parameter (name).setValueNotifyingHost ((float)((value - range.first) / (range.second - range.first)));
}

void TorvikBundle::settle()
{
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (silence, midi);
    plugin->releaseResources();
    plugin->prepareToPlay (rate, blockSize);
}

void TorvikBundle::process (juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        // Refers to the caller's samples without copying them; 1000 samples make blocks of 512 and
        // 488.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        plugin->processBlock (view, midi);
    }
}

std::vector<double> TorvikBundle::gainReductionFor (const std::function<float (int)>& signal, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int n = 0; n < numSamples; ++n)
        buffer.setSample (0, n, signal (n)), buffer.setSample (1, n, signal (n));

    // A deep copy taken first, because processing overwrites the buffer.
    juce::AudioBuffer<float> input (buffer);
    process (buffer);

    std::vector<double> reduction ((size_t)numSamples);

    for (int n = 0; n < numSamples; ++n)
        reduction[(size_t)n] = -20.0 * std::log10 ((double)buffer.getSample (0, n) / (double)input.getSample (0, n));

    return reduction;
}

std::function<float (int)> dcAt (double levelDb)
{
    const auto value = (float)std::pow (10.0, levelDb / 20.0);
    return [value] (int) { return value; };
}
} // namespace torviktest
