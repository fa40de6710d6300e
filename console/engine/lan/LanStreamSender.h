#pragma once

#include "lan/UdpSocket.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// Sending half of the two-PC LAN bridge. Waits on its UDP control port for the
// configured peer's hello, answers with an offer, and once acknowledged streams
// 48 channels as LanAudioPackets. The audio thread fills a 16-slot
// single-producer single-consumer ring through push; the worker thread owns the
// socket and sends.
class LanStreamSender final
{
public:
    static constexpr int numChannels = 48;
    static constexpr int maxFrames = 2048;
    static constexpr int numSlots = 16;

    struct Config
    {
        juce::String bindAddress{"0.0.0.0"};
        juce::String peerAddress;
        int controlPort = 40449;
        int sampleRate = 48000;
        // Handshake timings (tests shorten them).
        int ackTimeoutMs = 5000;
        int keepaliveMs = 1000;
    };

    LanStreamSender();
    ~LanStreamSender();

    // Message thread: opens the control port and starts the worker. On failure
    // answers false with the error text, and nothing stays open.
    bool start (const Config& config, juce::String& error);
    // Message thread: ends the worker and closes the socket. The time-out flag
    // stays until the next start.
    void stop();

    // Audio thread: queues one block of planar channels; never blocks. False
    // when not connected, at another rate, malformed, or the ring is full.
    bool push (const float* const* channels, int numChannels, int numFrames, int sampleRate) noexcept;

    // Any thread.
    bool isConnected() const noexcept { return connected.load(); }
    bool hasTimedOut() const noexcept { return timedOut.load(); }
    bool isRunning() const noexcept { return running.load(); }
    int getLocalPort() const noexcept { return localPort.load(); }
    uint32_t getStreamId() const noexcept { return streamId.load(); }
    uint64_t getOverflows() const noexcept { return overflows.load(); }
    uint64_t getPacketsSent() const noexcept { return packetsSent.load(); }
    uint64_t getSocketErrors() const noexcept { return socketErrors.load(); }
    uint64_t getRejected() const noexcept { return rejected.load(); }

private:
    struct alignas (64) Slot
    {
        uint64_t position;
        uint32_t sampleRate;
        uint32_t streamId;
        uint32_t frames;
        float samples[numChannels][maxFrames];
    };

    void run();
    void receiveControl (int64_t now);
    void sendControl (uint32_t type);
    void sendBlock (const Slot& slot);

    std::unique_ptr<Slot[]> ring;
    std::atomic<uint64_t> writeIndex{0}, readIndex{0};
    std::atomic<uint64_t> overflows{0};
    uint64_t runningPosition = 0; // audio thread while connected; reset by start

    UdpSocket socket;
    std::thread worker;

    // Worker state, set by start before the worker runs.
    uint32_t peerAddress = 0;
    uint32_t destinationAddress = 0;
    uint16_t destinationPort = 0;
    uint64_t sessionNonce = 0;
    uint64_t startPosition = 0;
    bool startFixed = false;
    int ackTimeoutMs = 5000, keepaliveMs = 1000;
    int64_t lastAck = 0, lastKeepalive = 0;
    uint8_t controlBuffer[49];
    uint8_t datagram[1056];

    std::atomic<int> localPort{0};
    std::atomic<uint32_t> sampleRate{0}, streamId{0};
    std::atomic<bool> running{false}, connected{false}, timedOut{false};
    std::atomic<uint64_t> packetsSent{0}, socketErrors{0}, rejected{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanStreamSender)
};
