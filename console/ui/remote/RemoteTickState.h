#pragma once

#include <juce_core/juce_core.h>

namespace nativeUI
{

// The strip and slot whose sends and plug-in parameters the published states
// carry; changed only by the remote command "select", never by the console's
// own selection.
struct RemoteSelection
{
    int strip = 0;
    int slot = 0;
};

// What the primary console's remote tick keeps between ticks. Message thread.
struct RemoteTickState
{
    RemoteSelection selection;
    // +1 on every tick that finds the server running; never reset. Published
    // as "revision" in both states.
    int counter = 0;
    // The last full state built; survives server stops.
    juce::var cachedState;
    // Longest texts published (characters); a longer one keeps the previous.
    int fastTextLimit = 131072;
    int stateTextLimit = 524288;
};

} // namespace nativeUI
