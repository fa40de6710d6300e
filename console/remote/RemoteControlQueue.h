#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <vector>

// The commands phones send, waiting for the console's tick. A continuous
// control (fader, pan, parameter, pointer move, send level) keeps only its
// newest position while nothing else stands between, so a slow tick never
// replays stale moves. Not locked itself: the server holds its main lock
// around every call.
class RemoteControlQueue final
{
public:
    static constexpr size_t capacity = 128;
    static constexpr int maxBatch = 32;

    static bool isContinuousCommand (const juce::var& command);

    // The list of commands a request carries: the body itself for a single
    // command, the array's elements for a batch. Empty when the request is
    // not 1 to maxBatch objects (answered 400).
    static juce::Array<juce::var> commandsOfRequest (const juce::var& parsedBody, bool isBatch);

    // Coalesces and appends the commands in order; when the result would hold
    // more than capacity nothing changes and false is answered.
    bool accept (const juce::Array<juce::var>& commands);

    // The tick's drain: every command, front to back; the queue is left empty.
    std::vector<juce::var> takeAll();

    void clear() noexcept { commands.clear(); }
    size_t size() const noexcept { return commands.size(); }
    const std::deque<juce::var>& getCommands() const noexcept { return commands; }

private:
    std::deque<juce::var> commands;
};
