#include "lan/LanAudioSender.h"
#include "RawUdpPeer.h"
#include "lan/Ipv4Address.h"

#include <AllocationCounter.h>
#include <TestSupport.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
// Channel c, stream frame f carries c * 10000 + f: every sample says where it belongs.
juce::AudioBuffer<float> markedBlock (int frames, int64_t firstFrame, int channels = 48)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float)(c * 10000 + (firstFrame + i)));
    return b;
}

int64_t statistic (const LanAudioSender& s, const char* name)
{
    return (int64_t)(juce::int64)s.statistics().getProperty (name, -1);
}

// Checks one received datagram against the marking of markedBlock.
void expectMarkedPacket (const RawUdpPeer::Datagram& d, uint32_t streamId, uint32_t rate, uint64_t position, int group, int frames)
{
    ASSERT_EQ (d.bytes.size(), (size_t)(32 * (frames + 1)));
    EXPECT_EQ (std::memcmp (d.bytes.data(), "KTPX", 4), 0);
    EXPECT_EQ (be32 (d.bytes, 4), 1u);
    EXPECT_EQ (be32 (d.bytes, 8), streamId);
    EXPECT_EQ (be32 (d.bytes, 12), rate);
    EXPECT_EQ (be64 (d.bytes, 16), position);
    EXPECT_EQ (be32 (d.bytes, 24), (uint32_t)group);
    EXPECT_EQ (be32 (d.bytes, 28), (uint32_t)frames);
    for (int f : {0, frames - 1})
        for (int c : {0, 7})
            EXPECT_EQ (leFloat (d.bytes, (size_t)(32 + f * 32 + c * 4)), (float)((group * 8 + c) * 10000 + (int64_t)position + f));
}
} // namespace

TEST (LanAudioSender, SendsA100FrameBlockAsFourChunksOfSixGroups)
{
    RawUdpPeer recorder ("127.77.1.2");
    LanAudioSender sender;
    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.2", recorder.port(), "127.77.1.1"));

    auto block = markedBlock (100, 0);
    sender.pushBlock (block, 100, 48000);
    const auto got = recorder.receiveAll();

    ASSERT_EQ (got.size(), 24u);
    const int chunkFrames[] = {32, 32, 32, 4};
    for (size_t i = 0; i < got.size(); ++i)
    {
        const int chunk = (int)i / 6;
        expectMarkedPacket (got[i], sender.currentStreamId(), 48000, (uint64_t)chunk * 32, (int)i % 6, chunkFrames[chunk]);
        EXPECT_EQ (got[i].fromAddress, "127.77.1.1");
    }
    EXPECT_EQ (got.back().bytes.size(), 160u);
    EXPECT_EQ (statistic (sender, "packets"), 24);
    EXPECT_EQ (statistic (sender, "errors"), 0);
    EXPECT_EQ (statistic (sender, "dropped"), 0);
    EXPECT_TRUE ((bool)sender.statistics().getProperty ("enabled", false));
}

TEST (LanAudioSender, SplitsLongBlocksInto2048FrameSlots)
{
    struct Case
    {
        int frames;
        std::vector<uint64_t> slotStarts;
        int lastChunkFrames;
    };
    const Case cases[] = {{4096, {0, 2048}, 32}, {4097, {0, 2048, 4096}, 1}};

    for (const auto& c : cases)
    {
        RawUdpPeer recorder ("127.77.1.3");
        LanAudioSender sender;
        ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.3", recorder.port(), ""));
        auto block = markedBlock (c.frames, 0);
        sender.pushBlock (block, c.frames, 96000);
        const auto got = recorder.receiveAll();

        const size_t expected = (size_t)((c.frames + 31) / 32) * 6;
        ASSERT_EQ (got.size(), expected) << c.frames;
        for (size_t s = 0; s < c.slotStarts.size(); ++s)
            expectMarkedPacket (got[s * 384], sender.currentStreamId(), 96000, c.slotStarts[s], 0,
                                s + 1 < c.slotStarts.size() ? 32 : c.lastChunkFrames);
        expectMarkedPacket (got.back(), sender.currentStreamId(), 96000, (uint64_t)((c.frames - 1) / 32 * 32), 5, c.lastChunkFrames);
    }
}

TEST (LanAudioSender, DestinationErrorsAreReportedAndLeaveTheSenderDisabled)
{
    const juce::String invalid ("IP IPv4 / port tidak valid.");
    const juce::String broadcast ("Gunakan IP unicast komputer Cubase, bukan broadcast/multicast.");
    const juce::String bindFailed ("Tidak dapat bind interface LAN pengirim.");
    struct Case
    {
        const char* address;
        int port;
        const char* bind;
        juce::String expected;
    };
    const Case cases[] = {
        {"192.168.1.255", 40448, "", broadcast},
        {"224.0.0.1", 40448, "", broadcast},
        {"239.255.255.250", 40448, "", broadcast},
        {"0.1.2.3", 40448, "", broadcast},
        // Leading zeros cannot slip past the checks.
        {"192.168.1.0255", 40448, "", broadcast},
        {"0224.0.0.1", 40448, "", broadcast},
        {"00.1.2.3", 40448, "", broadcast},
        {"192.168.1.256", 40448, "", invalid},
        {"192.168.1", 40448, "", invalid},
        {"192.168..1", 40448, "", invalid},
        {"192.168.1.1.", 40448, "", invalid},
        {" 192.168.1.1", 40448, "", invalid},
        {"192.168.1.-1", 40448, "", invalid},
        {"", 40448, "", invalid},
        {"127.77.1.4", 1023, "", invalid},
        {"127.77.1.4", 65536, "", invalid},
        {"127.77.1.4", 40448, "10.0.0", invalid},
        {"127.77.1.4", 40448, "127.0.0.1x", invalid},
        // A documentation address that no interface here carries.
        {"127.77.1.4", 40448, "192.0.2.1", bindFailed},
    };

    LanAudioSender sender;
    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.4", 40448, ""));
    const uint32_t id = sender.currentStreamId();
    for (const auto& c : cases)
    {
        const auto result = sender.setDestination (true, c.address, c.port, c.bind);
        EXPECT_EQ (result.toString(), c.expected) << c.address << " port " << c.port << " bind " << c.bind;
        EXPECT_FALSE ((bool)sender.statistics().getProperty ("enabled", true)) << c.address;
    }
    EXPECT_EQ (sender.currentStreamId(), id);
}

TEST (LanAudioSender, StrictParserReadsLeadingZerosAsDecimal)
{
    uint32_t a = 0;
    ASSERT_TRUE (lan::parseDottedQuad ("010.001.0.0255", a));
    EXPECT_EQ (a, (10u << 24) | (1u << 16) | 255u);
    EXPECT_TRUE (lan::isBroadcastOrMulticast (a));
    ASSERT_TRUE (lan::parseDottedQuad ("127.0.0.1", a));
    EXPECT_FALSE (lan::isBroadcastOrMulticast (a));
    EXPECT_FALSE (lan::parseDottedQuad ("99999999999999999999.1.1.1", a));
    EXPECT_FALSE (lan::parseDottedQuad ("1.2.3.4.5", a));
}

TEST (LanAudioSender, StreamIdIsOddAtStartAndGrowsWithEachNewDestination)
{
    RawUdpPeer first ("127.77.1.5"), second ("127.77.1.6");
    LanAudioSender sender;
    const uint32_t initial = sender.currentStreamId();
    EXPECT_EQ (initial & 1u, 1u);

    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.5", first.port(), ""));
    EXPECT_EQ (sender.currentStreamId(), initial + 1);
    ASSERT_TRUE ((bool)sender.setDestination (false, "", 0, ""));
    EXPECT_EQ (sender.currentStreamId(), initial + 1);
    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.5", first.port(), ""));
    const uint32_t firstId = sender.currentStreamId();
    EXPECT_EQ (firstId, initial + 2);

    // Blocks still queued for the first destination are never sent to the second.
    auto block = markedBlock (2048, 0);
    for (int i = 0; i < 20; ++i)
        sender.pushBlock (block, 2048, 48000);
    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.6", second.port(), ""));
    const uint32_t secondId = sender.currentStreamId();
    sender.pushBlock (block, 64, 48000);

    for (const auto& d : first.receiveAll())
        EXPECT_EQ (be32 (d.bytes, 8), firstId);
    const auto atSecond = second.receiveAll();
    ASSERT_FALSE (atSecond.empty());
    for (const auto& d : atSecond)
        EXPECT_EQ (be32 (d.bytes, 8), secondId);
    // The position kept counting through the change: 20 blocks of 2048 came first.
    EXPECT_EQ (be64 (atSecond.front().bytes, 16), 20u * 2048u);
}

TEST (LanAudioSender, PositionAdvancesWhileDisabledAndUnsupportedRatesAreCounted)
{
    RawUdpPeer recorder ("127.77.1.7");
    LanAudioSender sender;
    auto block = markedBlock (1000, 0);
    sender.pushBlock (block, 1000, 48000); // disabled: counted into the position only
    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.7", recorder.port(), ""));

    sender.pushBlock (block, 500, 32000);
    sender.pushBlock (block, 500, 32000);
    EXPECT_EQ (statistic (sender, "unsupported"), 2);

    auto next = markedBlock (32, 2000);
    sender.pushBlock (next, 32, 44100);
    const auto got = recorder.receiveAll();
    ASSERT_EQ (got.size(), 6u);
    expectMarkedPacket (got[0], sender.currentStreamId(), 44100, 2000, 0, 32);
    EXPECT_EQ (statistic (sender, "packets"), 6);
}

TEST (LanAudioSender, AFullQueueDropsWholePiecesAndNeverWaits)
{
    RawUdpPeer recorder ("127.77.1.8");
    LanAudioSender sender;
    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.8", recorder.port(), ""));
    auto block = markedBlock (2048 * 48, 0);
    // 48 pieces at once: more than the 32 slots can hold before the thread drains them.
    sender.pushBlock (block, 2048 * 48, 48000);
    recorder.receiveAll (300);

    const int64_t dropped = statistic (sender, "dropped");
    const int64_t sent = statistic (sender, "packets") + statistic (sender, "errors");
    EXPECT_GT (dropped, 0);
    EXPECT_EQ (sent % 384, 0);
    EXPECT_EQ (sent / 384 + dropped, 48);
}

TEST (LanAudioSender, PushBlockNeitherAllocatesNorReadsPastShortBuffers)
{
    RawUdpPeer recorder ("127.77.1.9");
    LanAudioSender sender;
    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.1.9", recorder.port(), ""));
    auto block = markedBlock (512, 0);
    juce::AudioBuffer<float> narrow (2, 512);
    {
        velktest::ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i)
            sender.pushBlock (block, 512, 48000);
        sender.pushBlock (narrow, 512, 48000); // fewer than 48 channels: ignored
        sender.pushBlock (block, 1024, 48000); // longer than the buffer: ignored
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_EQ (recorder.receiveAll().size(), 8u * 16u * 6u);
}
