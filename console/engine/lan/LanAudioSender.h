#pragma once

#include "lan/UdpSocket.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

// LAN recording stream: sends the engine's 48-channel record bus one way to a
// recording PC ("VELK LAN ASIO") as LanAudioPackets. The audio thread queues
// blocks into a 32-slot single-producer single-consumer queue; the thread
// "VELK LAN recording" sends them, so the audio thread never waits on the network.
class LanAudioSender final : private juce::Thread
{
public:
    static constexpr int numChannels = 48;
    static constexpr int slotFrames = 2048;
    static constexpr int numSlots = 32;
    static constexpr int defaultPort = 40448;

    // Message thread. Starts the sending thread, which idles while nothing is queued.
    LanAudioSender();
    // Message thread. Stops the thread and closes the socket.
    ~LanAudioSender() override;

    // Message thread: true, or an error text as a string var. Disabling or a
    // new destination discards blocks still queued for the old one.
    juce::var setDestination (bool enabled, const juce::String& ipv4, int port, const juce::String& bindIpv4);

    // Audio thread: queues one block of the record bus (at least 48 channels).
    // No allocation, no lock, no system call.
    void pushBlock (const juce::AudioBuffer<float>& recordBus, int numFrames, int sampleRate) noexcept;

    // Message thread: {"enabled", "packets", "dropped", "errors", "unsupported"}.
    juce::var statistics() const;

    // Any thread: the stream id that new blocks are queued under.
    uint32_t currentStreamId() const noexcept { return streamId.load(); }

private:
    struct Slot
    {
        float samples[numChannels][slotFrames];
        uint64_t position;
        uint32_t streamId;
        uint32_t frames;
        uint32_t sampleRate;
    };

    void run() override;
    void sendSlot (const Slot& slot);

    std::unique_ptr<Slot[]> slots;
    std::atomic<int32_t> readIndex{0}, writeIndex{0};
    int64_t framePosition = 0; // audio thread only
    std::atomic<bool> enabled{false};
    std::atomic<uint32_t> streamId;
    std::atomic<uint64_t> packets{0}, dropped{0}, errors{0}, unsupported{0};

    juce::CriticalSection lock; // socket, address and port
    std::unique_ptr<UdpSocket> socket;
    uint32_t destinationAddress = 0;
    juce::String destinationText;
    int destinationPort = defaultPort;

    uint8_t datagram[1056];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanAudioSender)
};
