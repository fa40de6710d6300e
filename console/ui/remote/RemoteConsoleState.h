#pragma once

#include "ui/remote/RemoteTickState.h"

#include <juce_core/juce_core.h>

#include <map>
#include <utility>

namespace nativeUI
{

// A phone's view of one plug-in window; strip -1 means none. Times are
// milliseconds of the console's clock. Primary only.
struct RemoteGuiSession
{
    juce::String owner;
    int strip = -1;
    int slot = -1;
    int generation = 0;
    double expiresAt = 0.0;
    double lastFrame = 0.0;
    double lastPointer = 0.0;
};

// The remote console side of the primary: the tick's state, the phone's
// plug-in window, peer answers and scene tokens. A cached token keeps its
// data object alive, so a new scene can never take over a forgotten one's
// identity and token. Message thread.
struct RemoteConsoleState
{
    struct SceneTokenEntry
    {
        juce::var data;
        juce::String token;
    };

    RemoteTickState tick;
    RemoteGuiSession gui;
    // Peer action answers, oldest first.
    juce::Array<juce::var> actionResults;
    std::map<std::pair<const juce::DynamicObject*, juce::String>, SceneTokenEntry> sceneTokens;
};

} // namespace nativeUI
