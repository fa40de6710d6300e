#pragma once

#include "lan/LanStreamReceiver.h"
#include "lan/LanStreamSender.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// Two-PC LAN bridge and DAW return: a sending half (48 raw inputs or 48
// processed outputs to the other PC) and a receiving half (48 return channels
// from the other PC or the recording PC's return driver). The audio callback
// calls pushSend and readReturn once per block and reads lanInput, returnPatch
// and the return channels; everything else runs on the message thread.
class LanBridge final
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
    LanStreamReceiver receiver;

    // Message thread: empty on success, else the error text.
    juce::String startSending (const juce::String& localIpv4, const juce::String& peerIpv4, int controlPort, int sampleRate,
                               bool processedOutputs);
    juce::String startReceiving (const juce::String& localIpv4, const juce::String& senderIpv4, int senderControlPort, int sampleRate);
    // Message thread: the page's stop of the sending half.
    void stopSending();
    // Message thread: also makes every input and output port local again.
    void stopReceiving();
    // Message thread: two status lines for the page.
    juce::String statusText() const;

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

    // Timings of the handshake (tests shorten them). Message thread, before a start.
    int handshakeTimeoutMs = 5000;
    int keepaliveMs = 1000;
    int helloIntervalMs = 250;
    double reassemblyWaitMs = LanReassemblyRing::defaultWaitMs;

private:
    std::atomic<uint8_t> txEnabled{0}, rxEnabled{0}, txSource{0};
    std::atomic<uint8_t> returnValid{0};
    std::atomic<int32_t> rxRate{48000}, txRate{48000};
    std::atomic<int32_t> deviceRate{0}, lastBlock{0};
    std::atomic<int64_t> lastCallbackTime{0};
    std::atomic<int64_t> callbackCount{0}, returnReads{0};
    float returnBuffer[numChannels][maxFrames]{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanBridge)
};
