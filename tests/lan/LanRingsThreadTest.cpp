// Built with ThreadSanitizer: the single-producer single-consumer rings
// between the network or capture threads and the audio thread, run for real
// on two threads. A data race fails the test.

#include "capture/PlaybackCaptureRing.h"
#include "lan/LanPackets.h"
#include "lan/LanReassemblyRing.h"
#include "lan/LanReturnRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Forwards each block that a drain delivers straight into the return ring, on the draining thread,
// and passes the ring's verdict back. It holds only a reference, so the ring must outlive it.
struct RingSink final : LanBlockSink
{
    LanReturnRing& ring;
    explicit RingSink (LanReturnRing& r) : ring (r) {}
    bool deliverBlock (const float* const* c, int n, int rate) noexcept override { return ring.push (c, n, rate); }
};

// The audio side: reads until told to stop, checking every sample is finite.
void readUntil (LanReturnRing& ring, const std::atomic<bool>& done, std::atomic<int>& bad)
{
    std::vector<std::vector<float>> out (48, std::vector<float> (256));
    std::vector<float*> ptr;
    for (auto& c : out)
        ptr.push_back (c.data());
    // The flag is checked once per block, so the thread ends after at most one more read. The test
    // must set it before joining, or the join never returns.
    while (!done.load())
    {
        // The result is not needed: silence before the start fill, the fade-in and the tail after
        // an underrun all have to pass the same check. The tests push constants of 0.5 or 0.25, so
        // anything beyond 1 means torn or foreign data.
        ring.read (ptr.data(), 256);
        for (auto& c : out)
            for (float v : c)
                if (!std::isfinite (v) || std::abs (v) > 1.0f)
                    ++bad;
        std::this_thread::yield();
    }
}
} // namespace

TEST (LanRingsOnTwoThreads, ReturnRingPushAndReadRace)
{
    auto ring = std::make_unique<LanReturnRing>();
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    // From here on this thread is the only reader and the test's own thread the only pusher, which
    // is the split the ring is built for.
    std::thread audio ([&] { readUntil (*ring, done, bad); });

    std::vector<std::vector<float>> in (48, std::vector<float> (128, 0.5f));
    std::vector<const float*> ptr;
    for (auto& c : in)
        ptr.push_back (c.data());
    // The pusher is not paced and the ring holds 8192 frames, or 64 of these blocks, so refused
    // pushes are normal here. Only the existence of accepted ones can be asserted.
    int pushed = 0;
    for (int i = 0; i < 3000; ++i)
    {
        pushed += ring->push (ptr.data(), 128, 48000) ? 1 : 0;
        if (i % 4 == 0)
            std::this_thread::yield();
    }
    done.store (true);
    audio.join();
    // Checked after the join, when the reader can no longer change the counter.
    EXPECT_GT (pushed, 0);
    EXPECT_EQ (bad.load(), 0);
}

TEST (LanRingsOnTwoThreads, ReassemblyDrainFeedsTheReaderWithoutRaces)
{
    auto ring = std::make_unique<LanReturnRing>();
    auto window = std::make_unique<LanReassemblyRing>();
    // The window is touched by the pushing thread alone; the return ring behind the sink is what
    // both threads share.
    RingSink sink (*ring);
    // Address, the number 9 and the rate 48000 are repeated in the packets below; they have to
    // agree for the packets to be accepted.
    ASSERT_TRUE (window->configure (0x7f000001, 9, 48000, 0));

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread audio ([&] { readUntil (*ring, done, bad); });

    std::vector<std::vector<float>> storage (48, std::vector<float> (32, 0.25f));
    std::vector<const float*> ptr;
    for (auto& c : storage)
        ptr.push_back (c.data());
    uint8_t packet[lan::maxAudioPacketSize];
    double now = 0.0;
    for (uint64_t position = 0; position < 32 * 2000; position += 32)
    {
        // One packet per channel group; all six together make up the 48 channels of a 32-frame
        // block.
        for (int g = 0; g < 6; ++g)
        {
            const int length = writeAudioPacket (packet, 9, 48000, position, g, 32, ptr.data(), 0);
            window->accept (0x7f000001, packet, length, now);
        }
        window->drain (now, sink);
        // Simulated milliseconds: 32 frames at 48 kHz last about 0.667 ms, so the window sees
        // packets arriving at their natural pace however fast the loop runs.
        now += 0.67;
    }
    done.store (true);
    audio.join();
    // 2000 positions x 6 groups. This counts packets entering the window, so it is exact even when
    // the return ring refuses a block because the reader lags.
    EXPECT_EQ (window->getCounters().accepted, 12000u);
    EXPECT_EQ (bad.load(), 0);
}

TEST (LanRingsOnTwoThreads, PlaybackCaptureRingWriteAndReadRace)
{
    PlaybackCaptureRing ring;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread audio (
        [&]
        {
            std::vector<float> l (480), r (480);
            while (!done.load())
            {
                // 480 output frames at 48 kHz use up 441 capture frames, the same amount as one
                // write below.
                ring.read (l.data(), r.data(), 480, 44100.0, 48000.0, false);
                // Resampling a constant 0.5 gives exactly 0.5, and priming or running dry gives
                // exactly 0. Any value in between would come from a half-written frame.
                for (size_t i = 0; i < l.size(); ++i)
                    if (l[i] != 0.0f && l[i] != 0.5f)
                        ++bad;
                std::this_thread::yield();
            }
        });
    std::vector<float> l (441, 0.5f), r (441, 0.5f);
    for (int i = 0; i < 5000; ++i)
    {
        ring.write (l.data(), r.data(), 441);
        std::this_thread::yield();
    }
    done.store (true);
    audio.join();
    EXPECT_EQ (bad.load(), 0);
}

// The two sending queues, with their real threads and sockets on loopback.
#include "RawUdpPeer.h"
#include "lan/LanAudioSender.h"
#include "lan/LanStreamSender.h"

TEST (LanRingsOnTwoThreads, BridgeSenderRingPushAndWorkerRace)
{
    LanStreamSender sender;
    LanStreamSender::Config config;
    config.bindAddress = "127.77.11.1";
    config.peerAddress = "127.77.11.2";
    config.controlPort = 40449;
    juce::String error;
    ASSERT_TRUE (sender.start (config, error)) << error;

    RawUdpPeer peer ("127.77.11.2");
    // First step of a three-way handshake: the peer opens with type 1, the sender answers with
    // type 2, and the peer confirms with type 3. Blocks are pushed only after that.
    peer.sendTo (rawControl (1, 77, 48000, 0, 0), "127.77.11.1", 40449);
    auto offer = peer.receiveMatching ([] (const RawUdpPeer::Datagram& d) { return isRawControl (d.bytes, 2); }, 2000);
    ASSERT_TRUE (offer.has_value());
    // The confirmation has to echo the 32-bit value found at byte 24 of the offer, so it cannot be
    // built before the offer has arrived.
    peer.sendTo (rawControl (3, 77, 48000, be32 (offer->bytes, 24), 0), "127.77.11.1", 40449);
    // A deadline turns a failed handshake into a test failure instead of an endless wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (!sender.isConnected() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (sender.isConnected());

    std::vector<std::vector<float>> in (48, std::vector<float> (64, 0.5f));
    std::vector<const float*> ptr;
    for (auto& c : in)
        ptr.push_back (c.data());
    // A block lasts 1.33 ms but one is pushed about every 0.2 ms, so the queue may refuse some.
    // Only accepted blocks enter the expected packet count.
    int pushed = 0;
    for (int i = 0; i < 400; ++i)
    {
        pushed += sender.push (ptr.data(), 48, 64, 48000) ? 1 : 0;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    // Every queued block of 64 frames goes out as 2 chunks of 6 groups.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    // The worker sends behind the pushes, so wait for it before stopping. With all 400 blocks
    // accepted that is 4800 packets.
    while (sender.getPacketsSent() < (uint64_t) pushed * 12u && std::chrono::steady_clock::now() < drained)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    sender.stop();
    EXPECT_GT (pushed, 0);
    // Equality also catches packets sent twice, which the wait above would let through.
    EXPECT_EQ (sender.getPacketsSent(), (uint64_t)pushed * 12u);
}

TEST (LanRingsOnTwoThreads, RecordingSenderQueueAndThreadRace)
{
    // Declared before the sender, so the receiving socket stays open until the sender has been
    // destroyed.
    RawUdpPeer recorder ("127.77.11.3");
    LanAudioSender sender;
    ASSERT_TRUE ((bool)sender.setDestination (true, "127.77.11.3", recorder.port(), ""));
    juce::AudioBuffer<float> block (48, 64);
    block.clear();
    for (int i = 0; i < 400; ++i)
    {
        sender.pushBlock (block, 64, 48000);
        if (i == 200)
            sender.setDestination (true, "127.77.11.3", recorder.port(), ""); // a change while blocks are queued
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    const auto stats = sender.statistics();
    // How many packets get out depends on timing and on the change of destination, so any number
    // above zero will do. A missing property reads as 0 and fails.
    EXPECT_GT ((juce::int64)stats.getProperty ("packets", 0), 0);
}
