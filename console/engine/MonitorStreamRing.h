#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

// The phones bus for a listening phone: the audio thread appends to this
// single-producer single-consumer ring while a listener's lease is valid; the
// remote server reads packets from it. Leases use a 64-bit monotonic
// millisecond clock, so they never wrap during a long run.
class MonitorStreamRing
{
public:
    using Clock = juce::int64 (*)() noexcept;

    static constexpr int capacityFrames = 32768;
    static constexpr int maxPacketFrames = 4096;
    static constexpr int backlogLimitFrames = 8192;
    static constexpr juce::int64 leaseMilliseconds = 1500;

    // Message thread, with the engine. A clock may be given for tests.
    MonitorStreamRing();
    explicit MonitorStreamRing (Clock clockToUse);

    // Audio thread, once per block after the phones level: appends the first
    // two channels while leased. Never blocks, never allocates.
    void push (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate) noexcept;

    // Request thread (one reader at a time): one packet of up to 4096 frames
    // as 16- or 24-bit samples; renews the lease.
    juce::MemoryBlock readPacket (int bits);

    // A packet without frames: what a phone gets while remote audio is not allowed.
    static juce::MemoryBlock emptyPacket (int bits);

    // The default clock: monotonic milliseconds, 64 bits.
    static juce::int64 monotonicMilliseconds() noexcept;

private:
    Clock clock;
    juce::AbstractFifo fifo{capacityFrames};
    std::vector<float> samples; // interleaved left/right, capacityFrames pairs
    std::atomic<juce::int64> leaseUntil{0};
    std::atomic<int> sampleRate{48000};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorStreamRing)
};
