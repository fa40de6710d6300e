#pragma once

#include <cstdint>

// Where drained blocks go: the bridge receiver's return ring. Receiver's worker.
class LanBlockSink
{
public:
    virtual ~LanBlockSink() = default;
    virtual bool deliverBlock (const float* const* channels, int numFrames, int sampleRate) noexcept = 0;
};

// A window of 4096 frames on the bridge receiver's worker thread: places each
// group packet by frame position and group, survives loss, duplicates,
// reordering and jumps of the sender's position, and drains 128-frame blocks
// (holes as zeros after a 10 ms wait) into the receiver's return ring.
// Used by the receiver's worker only.
class LanReassemblyRing final
{
public:
    static constexpr int windowFrames = 4096;
    static constexpr int blockFrames = 128;
    static constexpr int numChannels = 48;
    static constexpr double defaultWaitMs = 10.0;

    struct Counters
    {
        uint64_t accepted = 0, rejected = 0, late = 0, duplicates = 0, lostSamples = 0, resyncs = 0;
    };

    LanReassemblyRing();

    // On an accepted offer. False (nothing changes) for a zero source or stream
    // id, an unaccepted rate or an origin too close to the position limit.
    bool configure (uint32_t sourceIpv4, uint32_t streamId, int sampleRate, uint64_t origin) noexcept;

    // Places one datagram from sourceIpv4. False when it was refused or late.
    bool accept (uint32_t sourceIpv4, const uint8_t* data, int length, double nowMs) noexcept;

    // Moves ready blocks into the receiver's return ring; answers how many.
    int drain (double nowMs, LanBlockSink& receiver) noexcept;

    // How long an incomplete block waits for its missing packets (tests lengthen it).
    void setWaitMs (double milliseconds) noexcept { waitMs = milliseconds; }

    const Counters& getCounters() const noexcept { return counters; }
    uint64_t getReadPosition() const noexcept { return readPosition; }
    uint64_t getHighWater() const noexcept { return highWater; }
    bool isActive() const noexcept { return active; }

private:
    struct Slot
    {
        uint64_t frame;
        uint8_t mask;
        float samples[numChannels];
    };

    static constexpr uint64_t noCandidate = ~0ull;
    static constexpr uint8_t allGroups = 0x3f;

    void clearSlots() noexcept;
    bool isBlockComplete() const noexcept;

    Counters counters;
    uint64_t candidatePosition = noCandidate;
    uint8_t candidateMask = 0;
    bool candidateConfirmed = false;
    Slot slots[windowFrames];
    float scratch[numChannels][blockFrames];
    uint32_t sourceAddress = 0, streamId = 0, sampleRate = 48000;
    uint64_t readPosition = 0, highWater = 0;
    double deadline = 0.0;
    double waitMs = defaultWaitMs;
    bool active = false, primed = false;
};
