#pragma once

#include "ChildProcessRunner.h"

#include <juce_core/juce_core.h>

typedef struct _jack_client jack_client_t;

namespace velktest
{
struct JackToneShared;

// A client of the test JACK server that plays a 1 kHz sine at 0.5 into one
// port and measures the peak arriving from another, so that a test can follow
// a signal through the console's real device. The client runs in a process of
// its own (velk_jack_tone): the port buffers it reads and writes are the
// console's, and JACK orders the two clients through its server, which no race
// detector inside this process can see. Message thread.
class JackToneClient
{
public:
    JackToneClient();
    ~JackToneClient();

    bool isOpen() const noexcept { return client != nullptr; }
    // The full name of the console's port with this short name ("in_1", "out_7"), or empty.
    juce::String consolePort (const juce::String& shortName, bool input) const;
    // Connects the tone to a destination port and a source port to the meter.
    bool connect (const juce::String& toneDestination, const juce::String& meterSource);
    // The peak heard since the last call.
    float takePeak() noexcept;

private:
    ChildProcessRunner toneProcess;
    juce::File sharedFile;
    JackToneShared* shared = nullptr;
    juce::String toneClient;
    // This process's own client, without ports: it finds and connects them.
    jack_client_t* client = nullptr;

    JUCE_DECLARE_NON_COPYABLE (JackToneClient)
};
} // namespace velktest
