#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// One insert slot. The audio thread takes the instance with an atomic load, so
// an instance stays alive for the pass that processes it; the message thread
// installs and removes instances with atomic exchanges.
using PluginSlot = std::atomic<std::shared_ptr<juce::AudioPluginInstance>>;
