/*
 * Finds the plug-ins behind a file path or URI in one hosting format, creates an instance of the
 * first and prepares it at the given rate and block size. The VST3 and LV2 loaders differ only in
 * the format object and the identifier they hand to the shared helper.
 */
#include "PluginLoading.h"

namespace velktest
{
namespace
{
std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                        double sampleRate, int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);

    // Checked before getFirst, which gives null for an empty array and is dereferenced below.
    if (found.isEmpty())
    {
        error = "no plug-in found in " + identifier;
        return {};
    }

    auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);

    if (instance != nullptr)
        instance->prepareToPlay (sampleRate, blockSize);

    return instance;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error)
{
    juce::VST3PluginFormat format;
    return instantiate (format, bundle.getFullPathName(), sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::String& uri, double sampleRate, int blockSize,
                                                    juce::String& error)
{
    juce::LV2PluginFormat format;
    return instantiate (format, uri, sampleRate, blockSize, error);
}
} // namespace velktest
