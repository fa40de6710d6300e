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

// The "Audio" alert's text when it does not.
juce::String missingText();
} // namespace jackServer
