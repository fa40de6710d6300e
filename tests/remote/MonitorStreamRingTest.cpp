/*
 * Checks the packets a reader gets from the monitor ring: their layout, sample rounding, the lease
 * that lets audio in, which frames survive a slow reader, and that pushing does not allocate. The
 * helpers push stereo buffers, and decode() turns packet bytes back into integers for comparison.
 * Reading takes the lease, so a test reads once before the pushes that are meant to count. The
 * lease tests move time by hand with advanceClock().
 */
#include "MonitorStreamRing.h"
#include "AllocationCounter.h"
#include "FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using remotetest::advanceClock;

struct Packet
{
    uint32_t rate = 0, word = 0;
    std::vector<int> left, right;
};

// The packet starts with two little-endian words: the rate, then the frame count with bit 31 set
// for 24-bit samples. Left and right samples alternate after that, so 3 frames of 16 bits take 8 +
// 3 * 2 * 2 = 20 bytes.
Packet decode (const juce::MemoryBlock& block)
{
    Packet p;
    const auto* b = static_cast<const uint8_t*> (block.getData());
    auto u32 = [&] (size_t at)
    { return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; };

    p.rate = u32 (0);
    p.word = u32 (4);
    const bool wide = (p.word & 0x80000000u) != 0;
    const auto frames = p.word & 0x7fffffffu;
    const size_t width = wide ? 3 : 2;
    EXPECT_EQ (block.getSize(), 8 + frames * 2 * width);

    for (size_t i = 0; i < frames * 2; ++i)
    {
        const auto* s = b + 8 + i * width;
        int v = wide ? (int)((uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16) : (int)((uint32_t)s[0] | (uint32_t)s[1] << 8);

        // Extends the sign by hand: 0xffffff is read as 16777215, and taking off 16777216 gives
        // -1.
        if (wide && (v & 0x800000))
            v -= 0x1000000;
        if (!wide && (v & 0x8000))
            v -= 0x10000;

        (i % 2 == 0 ? p.left : p.right).push_back (v);
    }

    return p;
}

void pushValues (MonitorStreamRing& ring, const std::vector<float>& left, const std::vector<float>& right, double rate = 48000.0)
{
    juce::AudioBuffer<float> buffer (2, (int)left.size());

    for (int i = 0; i < (int)left.size(); ++i)
    {
        buffer.setSample (0, i, left[(size_t)i]);
        buffer.setSample (1, i, right[(size_t)i]);
    }

    ring.push (buffer, (int)left.size(), rate);
}

// Frame n is written as n / 32768, so a 16-bit packet reads back n on the left and -n on the
// right. Each value thus tells which frame arrived, as long as n stays below 32768.
void pushRamp (MonitorStreamRing& ring, int firstFrame, int frames)
{
    juce::AudioBuffer<float> buffer (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample (0, i, (float)(firstFrame + i) / 32768.0f);
        buffer.setSample (1, i, -(float)(firstFrame + i) / 32768.0f);
    }

    ring.push (buffer, frames, 48000.0);
}

TEST (MonitorStreamRing, SamplesEncodeAs16And24BitLittleEndian)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        float x;
        int sixteen, twentyFour;
    };

    // Full scale is not symmetric: 1.0 would be 32768, which does not fit, and is held at 32767.
    // NaN and both infinities become silence, not full scale.
    const Case cases[] = {
        {1.0f, 32767, 8388607},
        {-1.0f, -32768, -8388608},
        {0.0f, 0, 0},
        {0.5f, 16384, 4194304},
        {2.0f, 32767, 8388607},
        {-3.0f, -32768, -8388608},
        {1.0f / 65536.0f, 1, 128}, // half a 16-bit step rounds away from zero
        {-1.0f / 65536.0f, -1, -128},
        {1.0f / 16777216.0f, 0, 1}, // half a 24-bit step
        {-1.0f / 16777216.0f, 0, -1},
        {nan, 0, 0},
        {inf, 0, 0},
        {-inf, 0, 0},
    };

    for (int bits : {16, 24})
    {
        MonitorStreamRing ring (&remotetest::fakeClock);
        ring.readPacket (bits); // takes the lease

        std::vector<float> left, right;

        for (auto& c : cases)
        {
            left.push_back (c.x);
            right.push_back (-c.x);
        }

        // The fraction in the rate shows that the packet carries whole hertz, cut off and not
        // rounded: 44100.
        pushValues (ring, left, right, 44100.9);
        const auto p = decode (ring.readPacket (bits));

        EXPECT_EQ (p.rate, 44100u);
        EXPECT_EQ (p.word, (uint32_t)std::size (cases) | (bits == 24 ? 0x80000000u : 0u));
        ASSERT_EQ (p.left.size(), std::size (cases));

        for (size_t i = 0; i < std::size (cases); ++i)
        {
            const auto expected = bits == 24 ? cases[i].twentyFour : cases[i].sixteen;
            EXPECT_EQ (p.left[i], expected) << "bits " << bits << " x " << cases[i].x;
        }

        // The right channel is its own stream: -1.0 on the right of 1.0 on the left.
        EXPECT_EQ (p.right[0], bits == 24 ? -8388608 : -32768);
    }
}

TEST (MonitorStreamRing, FillsOnlyWhileLeasedAndEmptiesAfterAPause)
{
    MonitorStreamRing ring (&remotetest::fakeClock);

    pushRamp (ring, 0, 256); // never leased: ignored
    auto p = decode (ring.readPacket (16));
    EXPECT_EQ (p.word, 0u);
    EXPECT_EQ (p.rate, 48000u);

    pushRamp (ring, 0, 300);
    advanceClock (1000);
    pushRamp (ring, 300, 300);
    p = decode (ring.readPacket (16)); // lease still valid: both blocks arrive in order
    ASSERT_EQ (p.left.size(), 600u);
    EXPECT_EQ (p.left[599], 599);
    EXPECT_EQ (p.right[599], -599);

    pushRamp (ring, 600, 200);
    advanceClock (1500);               // lease ran out
    pushRamp (ring, 800, 200);         // ignored
    p = decode (ring.readPacket (16)); // stale frames are thrown away
    EXPECT_EQ (p.left.size(), 0u);

    // The read above threw its frames away but took the lease again, so this push is accepted.
    pushRamp (ring, 1000, 100);
    p = decode (ring.readPacket (16));
    ASSERT_EQ (p.left.size(), 100u);
    EXPECT_EQ (p.left[0], 1000);
}

TEST (MonitorStreamRing, ASlowReaderGetsTheNewestAudioAndAFullRingDropsTheBlocksTail)
{
    MonitorStreamRing ring (&remotetest::fakeClock);
    ring.readPacket (16);

    pushRamp (ring, 0, 8192); // exactly the backlog limit: nothing cut
    auto p = decode (ring.readPacket (16));
    ASSERT_EQ (p.left.size(), 4096u);
    EXPECT_EQ (p.left[0], 0);

    ring.readPacket (16); // the rest
    // 10000 waiting frames exceed the limit of 8192, so the reader skips to the newest packet's
    // worth, starting at 10000 - 4096 = 5904.
    pushRamp (ring, 0, 10000);
    p = decode (ring.readPacket (16));
    ASSERT_EQ (p.left.size(), 4096u);
    EXPECT_EQ (p.left[0], 10000 - 4096);
    EXPECT_EQ (p.left[4095], 9999);
    EXPECT_EQ (decode (ring.readPacket (16)).left.size(), 0u);

    // Fill past capacity: the ring keeps its oldest frames.
    for (int start = 0; start < 40000; start += 1000)
        pushRamp (ring, start % 30000, 1000);

    // The pushed values restart after 30 blocks to stay within 16 bits. Block 32 therefore starts
    // at 2000, and its 767 kept frames end at 2000 + 766 = 2766.
    p = decode (ring.readPacket (16));
    ASSERT_EQ (p.left.size(), 4096u);
    // 32767 frames fit: block 32 (values from 2000) keeps 767 frames.
    EXPECT_EQ (p.left.back(), 2766);
}

TEST (MonitorStreamRing, PushNeverAllocates)
{
    MonitorStreamRing ring; // the real clock
    // Takes the lease before counting starts, so the pushes really store audio. 100 blocks of 512
    // are 51200 frames, more than the ring holds, so pushing into a full ring is covered too.
    ring.readPacket (24);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    velktest::ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
        ring.push (buffer, 512, 48000.0);

    EXPECT_EQ (counter.count(), 0u);
}

TEST (MonitorStreamRing, EmptyPacketsCarryNoFrames)
{
    const auto sixteen = MonitorStreamRing::emptyPacket (16);
    const auto wide = MonitorStreamRing::emptyPacket (24);
    const uint8_t expected16[] = {0x80, 0xbb, 0, 0, 0, 0, 0, 0};
    // Differs from the 16-bit packet in the last byte alone, where decode() finds the mark for
    // 24-bit samples.
    const uint8_t expected24[] = {0x80, 0xbb, 0, 0, 0, 0, 0, 0x80};

    ASSERT_EQ (sixteen.getSize(), 8u);
    ASSERT_EQ (wide.getSize(), 8u);
    EXPECT_EQ (std::memcmp (sixteen.getData(), expected16, 8), 0);
    EXPECT_EQ (std::memcmp (wide.getData(), expected24, 8), 0);
}
} // namespace
