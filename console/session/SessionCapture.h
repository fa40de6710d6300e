#pragma once

#include <juce_core/juce_core.h>

namespace nativeUI
{
class Console;
}

// The session document writer: the whole mix as one JSON object, keys in a
// fixed order. Message thread; reads the console's model and the engine and
// changes nothing.
namespace SessionCapture
{
// A new document from the live console; "plugins" (792 slot records) only
// when withPlugins, with the held-back slots written back (below).
juce::var captureSession (nativeUI::Console& console, bool withPlugins);

// A start-up resume that brought the mix back without some of its plug-ins
// keeps their saved slot records here (those of the list with a plug-in):
// every later capture with plug-ins puts each record in place of its slot
// while nobody changed that slot since (a load, remove, move, paste or
// recall into it), so no save drops them. Replaces what was held before.
// Call it once the racks are built: the slots' change counts are read now.
void holdBackSlots (nativeUI::Console& console, const juce::var& records);

// The record a capture puts back for a slot, or void when the slot holds
// none (never held back, or changed since).
juce::var heldBackRecord (nativeUI::Console& console, const juce::String& kind, int index, int slot);

// Every record a capture still puts back, in the order they were held back.
juce::Array<juce::var> heldBackRecords (nativeUI::Console& console);

// After a channel's 8 slots were copied onto another channel (the linked
// stereo partner): the target's held-back slots become the source's, as the
// source's rack is what was copied. sourceRecords holds heldBackRecord of the
// source's slots 0-7 when the copy was taken. Call it once the copy is
// installed: the target's change counts are read now.
void copyHeldBackSlots (nativeUI::Console& console, const juce::Array<juce::var>& sourceRecords, int targetChannel);

// The scene bank as [{"name", "data"}], data being the very objects the bank holds.
juce::var captureSceneBank (const nativeUI::Console& console);

// "haPreset": per input channel {"target", "gainKnown", "gain", "phantom"}.
juce::var captureHeadAmpPreset (nativeUI::Console& console);

// Key order helper: an object with properties set in call order.
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties);
} // namespace SessionCapture
