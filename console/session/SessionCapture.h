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
// when withPlugins, with the held-back racks written back (below).
juce::var captureSession (nativeUI::Console& console, bool withPlugins);

// A start-up resume that brought the mix back without its plug-ins keeps the
// saved racks here: every later capture with plug-ins puts their records in
// place of the empty slots of each strip whose rack nobody changed since (a
// load, remove, move, paste or recall), so no save drops them.
void holdBackRacks (nativeUI::Console& console, const juce::var& plugins);

// The scene bank as [{"name", "data"}], data being the very objects the bank holds.
juce::var captureSceneBank (const nativeUI::Console& console);

// "haPreset": per input channel {"target", "gainKnown", "gain", "phantom"}.
juce::var captureHeadAmpPreset (nativeUI::Console& console);

// Key order helper: an object with properties set in call order.
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties);
} // namespace SessionCapture
