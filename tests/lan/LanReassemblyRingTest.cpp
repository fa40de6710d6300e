/*
 * Drives the reassembly ring with packets built by the real encoder and checks what comes out in
 * blocks of 128 frames by 48 channels. Sample values are computed from channel and frame, so a
 * misplaced sample shows up as a wrong number. A test configures a ring, feeds it packets with a
 * hand-set clock in milliseconds, drains it into a recording sink, then compares samples, counters
 * and positions. Time passes only through the arguments, so no test waits.
 */
#include "lan/LanReassemblyRing.h"
#include "lan/LanPackets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t source = 0x7f4d0301; // 127.77.3.1
constexpr uint32_t stream = 4242;

// Gives a sample a value that tells where it belongs: channel 16, frame 5 is 16005. The largest
// value is 47000 + 4095, which a float holds exactly, so tests can compare with ==. Channels
// cannot be confused within a block, as its 128 frames span less than 1000.
float marked (int ch, uint64_t frame)
{
    return (float)ch * 1000.0f + (float)(frame % 4096);
}

// Keeps every drained block for inspection.
struct BlockRecorder final : LanBlockSink
{
    std::vector<std::vector<float>> channels = std::vector<std::vector<float>> (48);
    int blocks = 0;

    // Appends, so index i of a channel is the i-th frame delivered since the start, across blocks.
    // With origin 0 and no resync that index equals the stream position.
    bool deliverBlock (const float* const* c, int n, int rate) noexcept override
    {
        EXPECT_EQ (n, 128);
        EXPECT_EQ (rate, 48000);
        for (int ch = 0; ch < 48; ++ch)
            channels[(size_t)ch].insert (channels[(size_t)ch].end(), c[ch], c[ch] + n);
        ++blocks;
        return true;
    }
};

// Encodes one group's packet with marked samples. The storage holds just this packet's frames,
// hence the read offset of 0; the position goes into the header and the values. Its size is fixed
// before the pointers are taken, so they stay valid.
std::vector<uint8_t> packet (uint64_t position, int group, int frames = 32, uint32_t id = stream, uint32_t rate = 48000)
{
    std::vector<std::vector<float>> storage (48, std::vector<float> ((size_t)frames));
    std::vector<const float*> ptrs;
    for (int ch = 0; ch < 48; ++ch)
    {
        for (int i = 0; i < frames; ++i)
            storage[(size_t)ch][(size_t)i] = marked (ch, position + (uint64_t)i);
        ptrs.push_back (storage[(size_t)ch].data());
    }
    std::vector<uint8_t> bytes ((size_t)(32 * (frames + 1)));
    writeAudioPacket (bytes.data(), id, rate, position, group, frames, ptrs.data(), 0);
    return bytes;
}

// A ring already configured for the test source and stream, paired with its sink. Tests that need
// another source or an unconfigured ring call LanReassemblyRing directly.
struct Ring
{
    std::unique_ptr<LanReassemblyRing> ring = std::make_unique<LanReassemblyRing>();
    BlockRecorder sink;

    explicit Ring (uint64_t origin = 0) { EXPECT_TRUE (ring->configure (source, stream, 48000, origin)); }

    bool accept (const std::vector<uint8_t>& p, double now = 0.0) { return ring->accept (source, p.data(), (int)p.size(), now); }

    // Sends all six groups of one 32-frame chunk, 48 channels in total. Four consecutive chunks
    // fill a block.
    void acceptChunk (uint64_t position, double now = 0.0)
    {
        for (int g = 0; g < 6; ++g)
            accept (packet (position, g), now);
    }

    const LanReassemblyRing::Counters& counters() const { return ring->getCounters(); }
};
} // namespace

TEST (LanReassemblyRing, PlacesGroupsByPositionInAnyOrder)
{
    // 1000 is not a multiple of 32 or 128, so this also shows that blocks are counted from the
    // origin: the first covers 1000 to 1127.
    Ring r (1000);
    // Four chunks (one 128-frame block from 1000), groups and chunks out of order.
    const uint64_t chunks[] = {1096, 1000, 1064, 1032};
    for (int g : {5, 0, 3, 1, 4, 2})
        for (uint64_t c : chunks)
            ASSERT_TRUE (r.accept (packet (c, g)));

    EXPECT_EQ (r.ring->drain (0.0, r.sink), 1);
    ASSERT_EQ (r.sink.blocks, 1);
    for (int ch = 0; ch < 48; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (r.sink.channels[(size_t)ch][(size_t)i], marked (ch, 1000 + (uint64_t)i)) << ch << " " << i;
    EXPECT_EQ (r.counters().accepted, 24u);
    EXPECT_EQ (r.counters().lostSamples, 0u);
    EXPECT_EQ (r.ring->getReadPosition(), 1128u);
}

TEST (LanReassemblyRing, DuplicatesAreCountedOnceAndNotRewritten)
{
    Ring r;
    r.acceptChunk (0);
    auto copy = packet (0, 2);
    for (size_t at = 32; at < copy.size(); at += 4)
        std::memset (copy.data() + at, 0, 4); // different samples, same place
    // A duplicate still returns true; it is counted, but the samples stored first stay.
    EXPECT_TRUE (r.accept (copy));
    EXPECT_EQ (r.counters().duplicates, 1u);
    for (uint64_t c : {32u, 64u, 96u})
        r.acceptChunk (c);
    ASSERT_EQ (r.ring->drain (0.0, r.sink), 1);
    EXPECT_EQ (r.sink.channels[16][5], marked (16, 5));
}

TEST (LanReassemblyRing, IncompleteBlocksWaitTenMillisecondsThenGoOnWithZeros)
{
    Ring r;
    for (uint64_t c : {0u, 32u, 64u, 96u})
        for (int g = 0; g < 6; ++g)
            if (!(c == 32 && g == 4))
                r.accept (packet (c, g), 100.0);

    // The packets arrived at 100, so at 109 the block is still held and at exactly 10 ms it is
    // released.
    EXPECT_EQ (r.ring->drain (109.0, r.sink), 0);
    EXPECT_EQ (r.ring->drain (110.0, r.sink), 1);
    EXPECT_EQ (r.counters().lostSamples, 32u * 8u);
    // The gap stays confined: channel 31 belongs to group 3 and frame 64 to the next chunk, so
    // both keep their samples.
    EXPECT_EQ (r.sink.channels[32][40], 0.0f);
    EXPECT_EQ (r.sink.channels[31][40], marked (31, 40));
    EXPECT_EQ (r.sink.channels[32][64], marked (32, 64));
}

TEST (LanReassemblyRing, LatePacketsAreCountedApartFromRejects)
{
    Ring r;
    for (uint64_t c : {0u, 32u, 64u, 96u})
        r.acceptChunk (c);
    ASSERT_EQ (r.ring->drain (0.0, r.sink), 1);
    // The drain moved the read position to 128, and this packet ends at frame 127, so nothing in
    // it can be used.
    EXPECT_FALSE (r.accept (packet (96, 0)));
    EXPECT_EQ (r.counters().late, 1u);
    EXPECT_EQ (r.counters().rejected, 0u);
    // Straddling the read position: only the frames from there on are stored.
    EXPECT_TRUE (r.accept (packet (112, 1)));
    EXPECT_EQ (r.counters().late, 1u);
}

TEST (LanReassemblyRing, RefusesForeignStreamsMalformedPacketsAndBadClocks)
{
    Ring r;
    const auto good = packet (0, 0);
    EXPECT_FALSE (r.ring->accept (source + 1, good.data(), (int)good.size(), 0.0));
    EXPECT_FALSE (r.accept (packet (0, 0, 32, stream + 1)));
    EXPECT_FALSE (r.accept (packet (0, 0, 32, stream, 44100)));
    EXPECT_FALSE (r.ring->accept (source, good.data(), (int)good.size() - 1, 0.0));
    EXPECT_FALSE (r.ring->accept (source, nullptr, 64, 0.0));
    EXPECT_FALSE (r.accept (good, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ (r.counters().rejected, 6u);
    EXPECT_EQ (r.counters().accepted, 0u);

    // A ring that was never configured refuses a well-formed packet and counts it as rejected.
    LanReassemblyRing idle;
    EXPECT_FALSE (idle.accept (source, good.data(), (int)good.size(), 0.0));
    EXPECT_EQ (idle.getCounters().rejected, 1u);
}

TEST (LanReassemblyRing, ConfigureRefusesZeroIdsBadRatesAndOriginsNearTheLimit)
{
    LanReassemblyRing ring;
    EXPECT_FALSE (ring.configure (0, stream, 48000, 0));
    EXPECT_FALSE (ring.configure (source, 0, 48000, 0));
    EXPECT_FALSE (ring.configure (source, stream, 32000, 0));
    // The next origin tried on a valid rate, 0xFFFFFFFFFFFFEFFF, is one less and passes, so this
    // value is the first one refused.
    EXPECT_FALSE (ring.configure (source, stream, 48000, 0xFFFFFFFFFFFFF000ull));
    EXPECT_FALSE (ring.isActive());
    EXPECT_TRUE (ring.configure (source, stream, 96000, 0xFFFFFFFFFFFFEFFFull));
    EXPECT_TRUE (ring.isActive());
}

TEST (LanReassemblyRing, NonFiniteSamplesArriveAsZero)
{
    Ring r;
    for (uint64_t c : {0u, 32u, 64u, 96u})
        r.acceptChunk (c);
    auto p = packet (128, 0);
    // Little-endian bytes of a quiet NaN and, below, of negative infinity, patched straight into
    // the encoded packet so that the ring receives them whatever the encoder does.
    const uint8_t nan[4] = {0x00, 0x00, 0xC0, 0x7F};
    const uint8_t inf[4] = {0x00, 0x00, 0x80, 0xFF};
    std::memcpy (p.data() + 32, nan, 4);      // channel 0, frame 128
    // Frame 1, channel 1 of the group lies (1 * 8 + 1) * 4 = 36 bytes into the samples.
    std::memcpy (p.data() + 32 + 36, inf, 4); // channel 1, frame 129
    r.accept (p);
    for (int g = 1; g < 6; ++g)
        r.accept (packet (128, g));
    for (uint64_t c : {160u, 192u, 224u})
        r.acceptChunk (c);
    ASSERT_EQ (r.ring->drain (0.0, r.sink), 2);
    EXPECT_EQ (r.sink.channels[0][128], 0.0f);
    EXPECT_EQ (r.sink.channels[1][129], 0.0f);
    EXPECT_EQ (r.sink.channels[1][128], marked (1, 128));
}

TEST (LanReassemblyRing, ResyncsAfterTwoWholeConsecutiveChunksBeyondTheWindow)
{
    Ring r;
    r.acceptChunk (0);
    const uint64_t jump = 4096; // just beyond the window
    for (int g = 0; g < 6; ++g)
        EXPECT_FALSE (r.accept (packet (jump, g)));
    // Eleven of the twelve packets are not enough; the last group of the second chunk triggers the
    // resync and is itself accepted, which leaves 11 rejects.
    for (int g = 0; g < 5; ++g)
        EXPECT_FALSE (r.accept (packet (jump + 32, g)));
    EXPECT_EQ (r.counters().resyncs, 0u);
    EXPECT_TRUE (r.accept (packet (jump + 32, 5)));
    EXPECT_EQ (r.counters().resyncs, 1u);
    EXPECT_EQ (r.counters().rejected, 11u);
    // The new read position is the second chunk's start rounded down to a multiple of 128: 4128 -
    // 32 = 4096. The high water is that chunk's end, 4160.
    EXPECT_EQ (r.ring->getReadPosition(), jump + 32 - (jump + 32) % 128);
    EXPECT_EQ (r.ring->getHighWater(), jump + 64);
}

TEST (LanReassemblyRing, JumpsBeyondTenSecondsOrOddChunksNeverMoveTheWindow)
{
    Ring r;
    r.acceptChunk (0);
    // 480064 is a multiple of 32, and its two chunks are whole and consecutive, so distance is the
    // sole reason for refusal.
    const uint64_t far = 10u * 48000u + 64u;
    for (uint64_t c : {far, far + 32})
        for (int g = 0; g < 6; ++g)
            EXPECT_FALSE (r.accept (packet (c, g)));
    // Not whole 32-frame chunks on a multiple of 32.
    for (uint64_t c : {5000u, 5032u})
        for (int g = 0; g < 6; ++g)
            EXPECT_FALSE (r.accept (packet (c, g, 16)));
    // Full 32-frame packets this time, but 6001 is off the 32-frame grid.
    for (uint64_t c : {6001u, 6033u})
        for (int g = 0; g < 6; ++g)
            EXPECT_FALSE (r.accept (packet (c, g)));
    // Two chunks that are not consecutive.
    for (uint64_t c : {7040u, 7104u})
        for (int g = 0; g < 6; ++g)
            EXPECT_FALSE (r.accept (packet (c, g)));
    EXPECT_EQ (r.counters().resyncs, 0u);
    EXPECT_EQ (r.ring->getReadPosition(), 0u);
    // Four attempts of two chunks with six groups each. They share one ring, so what an earlier
    // attempt left behind must not help a later one to a resync.
    EXPECT_EQ (r.counters().rejected, 48u);
}
