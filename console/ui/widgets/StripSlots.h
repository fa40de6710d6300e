#pragma once

#include "engine/PluginSlot.h"

class ConsoleAudioEngine;

namespace nativeUI
{
struct StripState;

// The eight insert slots behind a strip: an input's channel slots, the master
// slots, or the rack of its kind and index; nullptr when the strip has none.
// Message thread (the slots themselves are read through their atomics).
PluginSlot* slotsForStrip (ConsoleAudioEngine& engine, const StripState& strip, int stripId) noexcept;

// Text of the console's rack button for slot i: its number, two blanks and
// the plug-in's name; for an empty slot the held-back plug-in's name marked
// "(ditahan)" when the slot keeps one, else "+ ADD PLUGIN".
juce::String consoleRackButtonText (int slot, const juce::AudioPluginInstance* instance, const juce::String& heldBack = {});

// A strip's rack button: the plug-in's name, the held-back one's marked, or "+".
juce::String stripRackButtonText (const juce::AudioPluginInstance* instance, const juce::String& heldBack);
} // namespace nativeUI
