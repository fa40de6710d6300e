#pragma once

#include "PluginSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class ConsoleAudioEngine;

// Slot records: where a plug-in sits, which plug-in it is, its saved state and
// its parameter values ({"kind", "index", "slot"} plus "id", "state" and
// "parameters" for an occupied slot). Message thread.
namespace RackSlotRecords
{
inline constexpr int numStripsTotal = 99;
inline constexpr int numRecordsTotal = numStripsTotal * 8;

// The slot of a strip (kind text, index within the kind, slot 0-7), or null
// when the address names no slot.
PluginSlot* findSlot (ConsoleAudioEngine& engine, const juce::String& kind, int index, int slot);

// A shared copy of the instance in a slot; empty for an empty slot or a bad address.
std::shared_ptr<juce::AudioPluginInstance> slotInstance (ConsoleAudioEngine& engine, const juce::String& kind, int index, int slot);

// A non-empty kind: that strip's 8 records. An empty kind with channel 0-47:
// that input channel's. Otherwise all 99 strips, 792 records, in the order
// channels 0-47, group i and fx i for i = 0-7, buses, matrices, master, mono,
// monitor. Takes each instance's callback lock while its state is saved.
juce::var captureRackStates (ConsoleAudioEngine& engine, int channel, const juce::String& kind, int index);

// Writes a record's "parameters" into an instance: automatable, non-meta
// parameters only, finite values within 0-1 that differ from the current one.
void applyPluginParameters (juce::AudioPluginInstance& instance, const juce::var& record);

// The known plug-in list's identifier for a stored id: an exact or matching
// identifier first, else the one plug-in whose format and name prefix and
// unique id match (a plug-in whose file moved); else the id unchanged.
// Takes the plug-in list lock.
juce::String findPluginDescription (ConsoleAudioEngine& engine, const juce::String& id);

// The known plug-in for a stored id (after findPluginDescription), if any.
std::optional<juce::PluginDescription> findKnownPlugin (ConsoleAudioEngine& engine, const juce::String& id);

// {"name", "manufacturer", "id", "loadable": true} per known plug-in.
juce::var scannedPluginList (ConsoleAudioEngine& engine);

// Whether a stored id resolves to an entry of the known plug-in list.
bool isKnownPlugin (ConsoleAudioEngine& engine, const juce::String& id);
} // namespace RackSlotRecords
