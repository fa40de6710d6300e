#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace nativeUI
{
// The console's rack clipboards, each a JSON deep copy independent of the
// live racks; a copy overwrites only its own kind. Shared by both consoles
// through the model. Message thread.
struct RackClipboards
{
    juce::var channel; // {"controls", "rack"}
    juce::String channelKind;
    juce::var preset; // one slot record
    bool presetBypass = false;
    juce::var plugin; // one slot record plus "copiedBypass"
    juce::var rack;   // 8 slot records
    std::array<bool, 8> rackBypass{};
    juce::var sends; // [{"kind", "index", "db", "on", "pre"}]

    // A tree written as JSON and parsed back: nothing shared with the original.
    static juce::var deepCopy (const juce::var& tree);
};
} // namespace nativeUI
