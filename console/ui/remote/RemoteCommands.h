#pragma once

#include <juce_core/juce_core.h>

namespace nativeUI
{
class Console;

// Runs one command that a phone or a second console queued, through the
// console's own operations, so a remote change behaves exactly like the same
// change made on the screen. Every field is checked before anything is
// applied; a refused command is dropped without a trace. Message thread (the
// console's tick), with the server's lock released.
class RemoteCommands final
{
public:
    explicit RemoteCommands (Console& c) : console (c) {}

    void run (const juce::var& command);

private:
    void runHeadAmp (const juce::String& type, const juce::var& command);
    void clearPfl();
    void runStripCommand (const juce::String& type, int stripId, const juce::var& command);
    void bypass (int stripId, const juce::var& command);
    void stripUpdate (int stripId, const juce::var& command);
    void select (int stripId, const juce::var& command);
    void fader (int stripId, const juce::var& command);
    void pan (int stripId, const juce::var& command);
    void send (int stripId, const juce::var& command);
    void parameter (int stripId, const juce::var& command);

    Console& console;

    JUCE_DECLARE_NON_COPYABLE (RemoteCommands)
};

} // namespace nativeUI
