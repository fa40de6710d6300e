#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velktest
{
// Loads the first plug-in of a VST3 bundle folder (not the .so inside it)
// through JUCE's VST3 hosting, as any host would, and prepares it. Message
// thread. Answers null and sets error when anything fails.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

// Loads an LV2 plug-in by URI through JUCE's LV2 hosting and prepares it
// (benchmark peers from Debian's packages). Message thread.
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::String& uri, double sampleRate, int blockSize,
                                                    juce::String& error);
} // namespace velktest
