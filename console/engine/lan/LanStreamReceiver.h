#pragma once

#include "lan/LanPackets.h"
#include "lan/LanReassemblyRing.h"
#include "lan/LanReturnRing.h"
#include "lan/UdpSocket.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// Receiving half of the two-PC LAN bridge (and the DAW return): says hello to
// a sender's control port, accepts its offer, acknowledges it, and feeds the
// arriving audio packets through the reassembly ring into the return ring
// that the audio thread reads. The worker thread owns the socket.
class LanStreamReceiver final : private LanBlockSink
{
public:
    struct Config
    {
        juce::String bindAddress{"0.0.0.0"};
        juce::String peerAddress{"127.0.0.1"};
        int peerControlPort = 40449;
        int sampleRate = 48000;
        uint64_t sessionNonce = 0;
        // Handshake timings (tests shorten them).
        int timeoutMs = 5000;
        int keepaliveMs = 1000;
        int helloIntervalMs = 250;
        double reassemblyWaitMs = LanReassemblyRing::defaultWaitMs;
    };

    LanStreamReceiver();
    ~LanStreamReceiver();

    // Message thread: opens a socket on any free port and starts the worker.
    // On failure answers false with the error text, and nothing stays open.
    bool start (const Config& config, juce::String& error);
    // Message thread: ends the worker and closes the socket. The time-out flag
    // stays until the next start.
    void stop();

    // The audio thread reads this ring; the worker fills it.
    LanReturnRing& getReturnRing() noexcept { return *returnRing; }
    const LanReturnRing& getReturnRing() const noexcept { return *returnRing; }

    // Any thread.
    bool isConnected() const noexcept { return connected.load(); }
    bool hasTimedOut() const noexcept { return timedOut.load(); }
    bool isRunning() const noexcept { return running.load(); }
    int getLocalPort() const noexcept { return localPort.load(); }
    uint64_t getPacketsAccepted() const noexcept { return packetsAccepted.load(); }
    uint64_t getRejected() const noexcept { return rejected.load(); }
    uint64_t getLatePackets() const noexcept { return latePackets.load(); }
    uint64_t getLostSamples() const noexcept { return lostSamples.load(); }
    uint64_t getBlocksDelivered() const noexcept { return blocksDelivered.load(); }
    uint64_t getSocketErrors() const noexcept { return socketErrors.load(); }

private:
    // Worker (through the reassembly drain): one block into the return ring.
    bool deliverBlock (const float* const* channels, int numFrames, int sampleRate) noexcept override;
    void run();
    void handleDatagram (const uint8_t* data, int length, uint32_t from, uint16_t fromPort, int64_t now);
    void sendControl (uint32_t type, const LanControlPacket& fields, uint32_t address, uint16_t port);

    std::unique_ptr<LanReassemblyRing> reassembly;
    std::unique_ptr<LanReturnRing> returnRing;
    UdpSocket socket;
    std::atomic<int> localPort{0};
    std::thread worker;
    std::atomic<bool> running{false}, connected{false}, timedOut{false};

    // Set by start while the worker is stopped; then the worker's own.
    Config config;
    uint32_t peerAddress = 0;
    uint16_t peerControlPort = 0;
    LanControlPacket acceptedOffer;
    uint64_t rejectedCount = 0;
    int64_t lastOffer = 0;
    uint8_t buffer[lan::maxAudioPacketSize + 1];

    std::atomic<uint64_t> packetsAccepted{0}, rejected{0}, latePackets{0}, lostSamples{0}, blocksDelivered{0}, socketErrors{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanStreamReceiver)
};
