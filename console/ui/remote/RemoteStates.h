#pragma once

#include "ui/remote/RemoteTickState.h"

#include <juce_core/juce_core.h>

class EngineMixState;

namespace nativeUI
{
class Console;

// The state objects that phones and a second console poll: the full state,
// the fast state every 80 ms and the head-amp state inside the full one.
// Built from the console's model and the engine's flags, meters and slots;
// keys are set in the order clients read them. Message thread.
class RemoteStates final
{
public:
    explicit RemoteStates (Console& c) : console (c) {}

    juce::var state (int revision, RemoteSelection selection);
    juce::var fastState (int revision, RemoteSelection selection);
    juce::var headAmpState();

    // Every meter as the engine holds it (linear peak), unconverted.
    static juce::var meters (const EngineMixState& mix);

private:
    juce::var strips();
    juce::var stripRecord (int stripId, const juce::var& sends);
    juce::var sendRoutes (RemoteSelection selection);
    juce::var inputSends();
    juce::var parameters (RemoteSelection selection);

    Console& console;

    JUCE_DECLARE_NON_COPYABLE (RemoteStates)
};

} // namespace nativeUI
