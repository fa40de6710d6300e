#pragma once

#include <juce_core/juce_core.h>

// The texts the server hands out: one line, members in the order they were
// set, numbers with at most 15 decimal places. JUCE's own writer ignores its
// decimal-places argument for doubles (it writes up to 17 significant
// digits), so doubles are written here. Any thread; no state.
namespace RemoteJson
{
juce::String toText (const juce::var& value);
} // namespace RemoteJson
