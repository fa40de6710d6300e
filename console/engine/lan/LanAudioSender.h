#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// LAN recording stream: sends the 48 raw inputs to a recording PC.
// Placeholder until LAN audio lands: off, sends nothing.
class LanAudioSender
{
public:
    LanAudioSender();
    ~LanAudioSender();

    // Audio thread: queues one block of the record bus (at least 48 channels).
    // No allocation, no lock, no system call.
    void pushBlock (const juce::AudioBuffer<float>& recordBus, int numFrames, int sampleRate) noexcept;
};
