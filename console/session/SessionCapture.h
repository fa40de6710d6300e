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

// The scene bank as [{"name", "data"}], data being the very objects the bank holds.
juce::var captureSceneBank (const nativeUI::Console& console);

// "haPreset": per input channel {"target", "gainKnown", "gain", "phantom"}.
juce::var captureHeadAmpPreset (nativeUI::Console& console);

// Key order helper: an object with properties set in call order.
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties);
} // namespace SessionCapture
