#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class ConsoleAudioEngine;

// Staging of up to 8 slot records of one strip into new plug-in instances,
// installed together only when every record was built. Message thread: the
// instances are created one after the other through JUCE's asynchronous
// creation and the slots change only at the end, by atomic exchanges that the
// audio thread picks up at its next block.
namespace RackStaging
{
using Completion = std::function<void (juce::var)>;

// completion gets var(true) or an error text, at most once, on the message
// thread: before this returns for a malformed batch ("Invalid rack copy",
// "Invalid rack destination"), later for the rest. Nothing is answered once
// the engine is gone. A failure installs nothing of the batch.
void stageRackCopy (ConsoleAudioEngine& engine, const juce::var& records, Completion completion);

} // namespace RackStaging
