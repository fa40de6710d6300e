// A second console's peer actions and the peer part of the published state.
// Message thread.

#include "ui/Console.h"

namespace nativeUI
{

void Console::runPeerAction (const juce::var& command)
{
    juce::ignoreUnused (command);
}

void Console::addPeerState (juce::DynamicObject& state)
{
    juce::ignoreUnused (state);
}

} // namespace nativeUI
