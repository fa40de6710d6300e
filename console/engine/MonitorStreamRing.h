#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The phones bus for a listening phone: the audio thread appends to this
// single-producer single-consumer ring while a listener's lease is valid; the
// remote server reads packets from it.
// Placeholder until the monitor stream lands: holds no audio.
class MonitorStreamRing
{
public:
    MonitorStreamRing();

    // Audio thread, once per block after the phones level: appends the first
    // two channels while leased. Never blocks, never allocates.
    void push (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate) noexcept;

    // Request thread (one reader at a time): one packet of up to 4096 frames
    // as 16- or 24-bit samples; renews the lease.
    juce::MemoryBlock readPacket (int bits);
};
