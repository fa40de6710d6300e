/*
 * Passes stereo audio from a real-time writer to a polling reader through a lock-free ring.
 * Control runs the other way: each readPacket call extends a lease, and push returns early unless
 * that lease is still running, so audio starts to collect only after a first read. Samples are
 * limited on the way in and turned into integers on the way out. A packet is two 32-bit integers,
 * the rate and the frame count with a format bit, followed by interleaved samples.
 */
#include "MonitorStreamRing.h"

#include <chrono>
#include <cmath>

namespace
{
float cleanSample (float x) noexcept
{
    // Tested before the clamp because comparisons with NaN are false and jlimit would let it
    // through. Infinities become silence too, not full scale.
    if (!std::isfinite (x))
        return 0.0f;

    return juce::jlimit (-1.0f, 1.0f, x);
}

// Rounded half away from zero, then clamped to the sample width.
int quantise (float x, double scale, int lowest, int highest) noexcept
{
    // At 16 bits, 1.0 gives 32768 and is clamped to 32767, while -1.0 gives -32768 and fits.
    const auto v = std::round ((double)cleanSample (x) * scale);
    return (int)juce::jlimit ((double)lowest, (double)highest, v);
}
} // namespace

juce::int64 MonitorStreamRing::monotonicMilliseconds() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

MonitorStreamRing::MonitorStreamRing() : MonitorStreamRing (&MonitorStreamRing::monotonicMilliseconds) {}

MonitorStreamRing::MonitorStreamRing (Clock clockToUse) : clock (clockToUse), samples ((size_t)capacityFrames * 2, 0.0f) {}

void MonitorStreamRing::push (const juce::AudioBuffer<float>& buffer, int numSamples, double rate) noexcept
{
    // Zero means that no packet was ever requested; that case returns without reading the clock.
    const auto lease = leaseUntil.load (std::memory_order_acquire);

    if (lease == 0 || lease <= clock())
        return;

    sampleRate.store ((int)rate, std::memory_order_relaxed);

    const auto frames = juce::jmin (numSamples, buffer.getNumSamples());

    if (frames <= 0 || buffer.getNumChannels() <= 0)
        return;

    const auto* left = buffer.getReadPointer (0);
    // A mono buffer feeds its one channel to both sides.
    const auto* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);

    // A full ring keeps its oldest frames; the rest of this block is dropped.
    const auto scope = fifo.write (frames);
    // Runs on across both copies, because the free region can wrap. Writing 512 frames at position
    // 32700 puts 68 at the end of the ring and 444 at its start.
    int source = 0;

    auto copy = [&] (int start, int count)
    {
        for (int i = 0; i < count; ++i, ++source)
        {
            samples[(size_t)(start + i) * 2] = cleanSample (left[source]);
            samples[(size_t)(start + i) * 2 + 1] = cleanSample (right[source]);
        }
    };

    copy (scope.startIndex1, scope.blockSize1);
    copy (scope.startIndex2, scope.blockSize2);
}

juce::MemoryBlock MonitorStreamRing::readPacket (int bits)
{
    const auto now = clock();
    // The exchange renews the lease and returns the old one in a single step; the old value shows
    // whether the reader had been away.
    const auto oldLease = leaseUntil.exchange (now + leaseMilliseconds, std::memory_order_acq_rel);

    // Frames are dropped here, on the reader's side, because only the consumer may advance the
    // read position. With 10000 frames ready, 5904 are skipped and the newest 4096 remain, one
    // full packet.
    auto ready = fifo.getNumReady();

    if (oldLease - now <= 0)
        fifo.finishedRead (ready); // stale frames from before the pause
    else if (ready > backlogLimitFrames)
        fifo.finishedRead (ready - maxPacketFrames); // a slow phone hears the newest audio

    const bool wide = bits == 24;
    const auto scope = fifo.read (juce::jmin (fifo.getNumReady(), maxPacketFrames));
    const auto frames = scope.blockSize1 + scope.blockSize2;

    juce::MemoryOutputStream out ((size_t)(8 + frames * (wide ? 6 : 4)));
    out.writeInt (sampleRate.load (std::memory_order_relaxed));
    // A packet holds at most 4096 frames, so the count never reaches the top bit, which marks
    // 24-bit samples.
    out.writeInt ((int)((uint32_t)frames | (wide ? 0x80000000u : 0u)));

    auto write = [&] (int start, int count)
    {
        for (int i = start * 2, end = (start + count) * 2; i < end; ++i)
        {
            const auto x = samples[(size_t)i];

            if (wide)
            {
                const auto v = quantise (x, 8388608.0, -8388608, 8388607);
                // Lowest byte first, the same little-endian order that writeInt and writeShort
                // use.
                const char threeBytes[] = {(char)(v & 0xff), (char)((v >> 8) & 0xff), (char)((v >> 16) & 0xff)};
                out.write (threeBytes, 3);
            }
            else
            {
                out.writeShort ((short)quantise (x, 32768.0, -32768, 32767));
            }
        }
    };

    // The scope object frees the frames when it goes out of scope, after they were copied.
    write (scope.startIndex1, scope.blockSize1);
    write (scope.startIndex2, scope.blockSize2);

    return out.getMemoryBlock();
}

// Has the same header as readPacket, with a fixed rate and zero frames. Being static, it renews no
// lease and so does not start the flow of audio.
juce::MemoryBlock MonitorStreamRing::emptyPacket (int bits)
{
    juce::MemoryOutputStream out (8);
    out.writeInt (48000);
    out.writeInt (bits == 24 ? (int)0x80000000u : 0);
    return out.getMemoryBlock();
}
