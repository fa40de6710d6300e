#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace velktest
{
// A client of the test JACK server that plays a 1 kHz sine at 0.5 into one
// port and measures the peak arriving from another, so that a test can follow
// a signal through the console's real device.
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
    // The peak heard since the last call (audio thread writes, any thread reads).
    float takePeak() noexcept { return peak.exchange (0.0f); }

private:
    static int process (unsigned int frames, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* tone = nullptr;
    jack_port_t* meter = nullptr;
    double phase = 0.0;
    double sampleRate = 48000.0;
    std::atomic<float> peak{0.0f};
};
} // namespace velktest
