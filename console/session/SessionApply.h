#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace nativeUI
{
class Console;
}

// Putting a validated session document back: the racks first, strip by strip
// through the engine's staging, then everything else in one pass.
// Message thread only.
namespace SessionApply
{
using Completion = std::function<void (juce::var)>;

// Applies everything but the plug-ins. Expects a document the validator accepted.
void applySessionState (nativeUI::Console& console, const juce::var& document);

// Rebuilds the racks from a "plugins" list, one strip's 8 slots at a time in
// strip id order, each strip on a fresh turn of the message loop. completion
// gets true or an error text; it is never called once the console is gone.
// skipSafe leaves the racks of recall-safe strips untouched. Callers pass start 0.
void restoreLiveRacks (nativeUI::Console& console, juce::var plugins, int start, Completion completion, bool skipSafe);

// A strip is recall-safe by its own flag, or as an input whose pair is linked
// now and whose partner's flag is on.
bool isRecallSafe (const nativeUI::Console& console, int stripId);
} // namespace SessionApply
