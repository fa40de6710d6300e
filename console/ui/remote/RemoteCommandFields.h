#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeUI
{

// The value rules of remote commands. A field that fails its rule drops the
// whole command, so each answers an empty optional instead of a fallback.
// Any thread; no state.
namespace RemoteCommandFields
{
// A JSON number (never a boolean or a text), finite, within [min, max].
std::optional<double> number (const juce::var& v, double min, double max);

// As number, and equal to its value truncated to a 32-bit integer (3.0 passes, 3.5 does not).
std::optional<int> whole (const juce::var& v, int min, int max);

// As whole, truncated to a 64-bit integer ("serial").
std::optional<juce::int64> whole64 (const juce::var& v, juce::int64 min, juce::int64 max);

// A JSON boolean; numbers and texts are refused.
std::optional<bool> boolean (const juce::var& v);

// The member is present in the command object.
bool has (const juce::var& command, const juce::Identifier& name);
} // namespace RemoteCommandFields

} // namespace nativeUI
