#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class ConsoleAudioEngine;

// The console's tempo handed to hosted plug-ins: delays known by name get
// their tempo parameter set, any other plug-in with a "tap" or "tap tempo"
// parameter gets a 40 ms pulse on it. Message thread.
namespace DelayPluginTempo
{
// Visits channels, master and the other racks; answers how many tempo
// settings and pulses were made. bpm is clamped to 30-300.
int tapDelayPlugins (ConsoleAudioEngine& engine, double bpm);

// Sets the tempo of one plug-in known by name; false when it is not one or
// has no tempo parameter. Holds the instance's callback lock meanwhile.
bool setDelayPluginBpm (juce::AudioPluginInstance& instance, double bpm);

// True during the first 100 ms of every beat counted from startMs.
bool tempoBeatLit (double nowMs, double startMs, double bpm);

// The tempo dialog's text: digits and dots only, else nothing.
std::optional<double> parseTempoText (const juce::String& text);
} // namespace DelayPluginTempo
