#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// Sends 48 channels of audio to the LAN stream receiver of another PC.
// Placeholder until LAN audio lands: never connected, pushes nothing.
class LanStreamSender
{
public:
    // Audio thread: queues one block of planar channels. Never blocks.
    bool push (const float* const* channels, int numChannels, int numFrames, int sampleRate) noexcept;
};

// Two-PC LAN bridge and DAW return. The audio callback calls pushSend and
// readReturn once per block and reads lanInput, returnPatch and the return
// channels; everything else runs on the message thread.
class LanBridge
{
public:
    static constexpr int numChannels = 48;
    static constexpr int maxFrames = 2048;

    LanBridge();
    ~LanBridge();

    // Non-zero entry p: device input port p takes return channel p.
    std::atomic<uint8_t> lanInput[numChannels];
    // Entry o >= 0 replaces physical output o with return channel returnPatch[o].
    std::atomic<int32_t> returnPatch[numChannels];

    LanStreamSender sender;

    // Audio thread: pushes the 48 channels when sending is on with this source
    // (0 raw inputs, 1 processed outputs).
    void pushSend (const juce::AudioBuffer<float>& buffer, int numFrames, int sampleRate, int source) noexcept;

    // Audio thread: true when sending is on with the processed outputs as source.
    bool sendsProcessedOutputs() const noexcept;

    // Audio thread: fills the return channels for this block and sets returnValid.
    void readReturn (int numFrames, int deviceRate) noexcept;

    // Audio thread, after readReturn: the current block's return channels hold data.
    bool isReturnValid() const noexcept { return returnValid.load (std::memory_order_relaxed) != 0; }

    // Audio thread, after readReturn: return channel ch (0-47) of this block.
    const float* getReturnChannel (int ch) const noexcept;

private:
    std::atomic<uint8_t> returnValid { 0 };
    float returnBuffer[numChannels][maxFrames] {};
};
