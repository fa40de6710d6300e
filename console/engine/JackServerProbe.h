#pragma once

#include <juce_core/juce_core.h>

// The JACK server a JACK device of the console reaches: JACK_DEFAULT_SERVER's,
// as libjack picks it. Message thread.
namespace jackServer
{
// The server's name for the user: JACK_DEFAULT_SERVER's value, or "default".
juce::String name();

// Whether that server answers a client now; never starts one.
bool answers();

// Whether a client may reach that server: false only for a server whose
// socket nobody takes (one that is gone). Asks no client.
bool mayAnswer();

// The "Audio" alert's text when it does not.
juce::String missingText();
} // namespace jackServer
