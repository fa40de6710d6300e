#include "lan/LanBridge.h"
#include "RawUdpPeer.h"

#include <AllocationCounter.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace
{
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

// Bridges are large (their return buffers); keep them on the heap with short time-outs.
std::unique_ptr<LanBridge> makeBridge()
{
    auto b = std::make_unique<LanBridge>();
    b->handshakeTimeoutMs = 400;
    b->keepaliveMs = 100;
    b->helloIntervalMs = 50;
    // A loaded test machine can stall a thread longer than the 10 ms a block waits for its packets.
    b->reassemblyWaitMs = 2000.0;
    return b;
}

float marked (int ch, uint64_t frame)
{
    return (float)(ch + 1) * 0.01f + (float)(frame % 100) * 0.0001f;
}

// One raw "KTPX" packet of 32 frames, built without the codec under test.
std::vector<uint8_t> rawAudio (uint32_t streamId, uint64_t position, int group, const std::function<float (int, uint64_t)>& sample = marked)
{
    std::vector<uint8_t> b (32 * 33, 0);
    std::memcpy (b.data(), "KTPX", 4);
    putBe32 (b, 4, 1);
    putBe32 (b, 8, streamId);
    putBe32 (b, 12, 48000);
    putBe64 (b, 16, position);
    putBe32 (b, 24, (uint32_t)group);
    putBe32 (b, 28, 32);
    for (int f = 0; f < 32; ++f)
        for (int c = 0; c < 8; ++c)
            putLeFloat (b, (size_t)(32 + f * 32 + c * 4), sample (group * 8 + c, position + (uint64_t)f));
    return b;
}

const char* const initialStatus = "TX OFF / RX OFF / RX blocks 0 lost samples 0 underrun 0 / TX drops 0\n"
                                  "Audio NO CALLBACK device=0Hz return=48000Hz block=0 / render calls=0 overflow=0 / "
                                  "packets=0 rejected=0 socket errors=0";
} // namespace

TEST (LanBridge, TwoBridgesHandshakeAndCarry48ChannelsIntact)
{
    auto pc1 = makeBridge();
    auto pc2 = makeBridge();
    EXPECT_EQ (pc1->statusText(), initialStatus);
    ASSERT_EQ (pc1->startSending ("127.77.4.1", "127.77.4.2", 40449, 48000, false), "");
    ASSERT_EQ (pc2->startReceiving ("127.77.4.2", "127.77.4.1", 40449, 48000), "");
    ASSERT_TRUE (waitFor ([&] { return pc1->sender.isConnected() && pc2->receiver.isConnected(); }));
    EXPECT_TRUE (pc1->statusText().startsWith ("TX CONNECTED / RX OFF"));
    EXPECT_TRUE (pc2->statusText().startsWith ("TX OFF / RX CONNECTED"));

    // 12 blocks of 512 frames (6144, below the return ring's 8192), each channel its own level.
    juce::AudioBuffer<float> block (48, 512);
    for (int ch = 0; ch < 48; ++ch)
        for (int s = 0; s < 512; ++s)
            block.setSample (ch, s, (float)(ch + 1) / 64.0f);
    size_t allocations = 0;
    for (int i = 0; i < 12; ++i)
    {
        velktest::ScopedAllocationCounter counter;
        pc1->pushSend (block, 512, 48000, 1); // another source: not sent
        pc1->pushSend (block, 512, 48000, 0);
        allocations += counter.count();
    }
    ASSERT_TRUE (waitFor ([&] { return pc2->receiver.getBlocksDelivered() == 48; }));

    for (int i = 0; i < 4; ++i)
    {
        velktest::ScopedAllocationCounter counter;
        pc2->readReturn (512, 48000);
        allocations += counter.count();
        ASSERT_TRUE (pc2->isReturnValid());
    }
    EXPECT_EQ (allocations, 0u);
    for (int ch = 0; ch < 48; ++ch)
        for (int s = 0; s < 512; s += 37)
            ASSERT_NEAR (pc2->getReturnChannel (ch)[s], (float)(ch + 1) / 64.0f, 1e-5f) << "channel " << ch;

    EXPECT_EQ (pc2->receiver.getLostSamples(), 0u);
    EXPECT_EQ (pc2->receiver.getRejected(), 0u);
    const auto status = pc2->statusText();
    EXPECT_TRUE (status.contains ("\nAudio RUNNING device=48000Hz return=48000Hz block=512 / render calls=")) << status;
    EXPECT_FALSE (pc1->sendsProcessedOutputs());
}

TEST (LanBridge, SenderAnswersARawReceiverAndRejectsEveryStranger)
{
    auto bridge = makeBridge();
    ASSERT_EQ (bridge->startSending ("127.77.5.1", "127.77.5.2", 40449, 48000, true), "");
    EXPECT_TRUE (bridge->sendsProcessedOutputs());
    EXPECT_TRUE (bridge->statusText().startsWith ("TX WAITING ACK / RX OFF"));

    RawUdpPeer peer ("127.77.5.2"), otherPort ("127.77.5.2"), stranger ("127.77.5.9");
    const uint64_t nonce = 0x1122334455667788ull;
    auto isOffer = [] (const RawUdpPeer::Datagram& d) { return isRawControl (d.bytes, 2); };

    // A stranger's hello is neither answered nor adopted.
    stranger.sendTo (rawControl (1, 99, 48000, 0, 0), "127.77.5.1", 40449);
    EXPECT_FALSE (stranger.receive (150).has_value());
    EXPECT_TRUE (waitFor ([&] { return bridge->sender.getRejected() == 1; }));

    peer.sendTo (rawControl (1, nonce, 48000, 0, 0), "127.77.5.1", 40449);
    auto offer = peer.receiveMatching (isOffer, 1000);
    ASSERT_TRUE (offer.has_value());
    EXPECT_EQ (be64 (offer->bytes, 12), nonce);
    EXPECT_EQ (be32 (offer->bytes, 20), 48000u);
    const uint32_t streamId = be32 (offer->bytes, 24);
    EXPECT_NE (streamId, 0u);
    EXPECT_EQ (be64 (offer->bytes, 28), 0u);
    EXPECT_EQ (be32 (offer->bytes, 36), 48u);

    // Once the nonce is fixed: another port, another nonce or another rate is refused.
    otherPort.sendTo (rawControl (1, nonce, 48000, 0, 0), "127.77.5.1", 40449);
    otherPort.sendTo (rawControl (1, nonce + 1, 48000, 0, 0), "127.77.5.1", 40449);
    peer.sendTo (rawControl (1, nonce + 1, 48000, 0, 0), "127.77.5.1", 40449);
    peer.sendTo (rawControl (1, nonce, 44100, 0, 0), "127.77.5.1", 40449);
    peer.sendTo (rawControl (3, nonce, 48000, streamId + 1, 0), "127.77.5.1", 40449); // ack of another stream
    peer.sendTo (rawControl (3, nonce, 48000, streamId, 5), "127.77.5.1", 40449);     // ack with an origin
    auto short49 = rawControl (3, nonce, 48000, streamId, 0);
    short49.push_back (0);
    peer.sendTo (short49, "127.77.5.1", 40449);
    EXPECT_TRUE (waitFor ([&] { return bridge->sender.getRejected() == 8; }));
    EXPECT_FALSE (otherPort.receive (100).has_value());
    EXPECT_FALSE (bridge->sender.isConnected());

    // Longer than the 49-byte control buffer: a socket error, not a reject.
    peer.sendTo (std::vector<uint8_t> (100, 'K'), "127.77.5.1", 40449);
    EXPECT_TRUE (waitFor ([&] { return bridge->sender.getSocketErrors() == 1; }));
    EXPECT_EQ (bridge->sender.getRejected(), 8u);

    peer.sendTo (rawControl (3, nonce, 48000, streamId, 0), "127.77.5.1", 40449);
    ASSERT_TRUE (waitFor ([&] { return bridge->sender.isConnected(); }));
    EXPECT_TRUE (bridge->statusText().startsWith ("TX CONNECTED / RX OFF"));

    // Audio at another rate is not queued; audio at the started rate is, from position 0.
    juce::AudioBuffer<float> block (48, 100);
    for (int ch = 0; ch < 48; ++ch)
        for (int s = 0; s < 100; ++s)
            block.setSample (ch, s, marked (ch, (uint64_t)s));
    bridge->pushSend (block, 100, 44100, 1);
    bridge->pushSend (block, 100, 48000, 0); // raw inputs: not this sender's source
    bridge->pushSend (block, 100, 48000, 1);

    std::vector<RawUdpPeer::Datagram> audio;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1000);
    int offers = 0;
    while (std::chrono::steady_clock::now() < until && (audio.size() < 24 || offers < 2))
        if (auto d = peer.receive (50))
        {
            if (isRawControl (d->bytes, 2))
            {
                ++offers; // keepalive offers
                peer.sendTo (rawControl (3, nonce, 48000, streamId, 0), "127.77.5.1", 40449);
            }
            else
                audio.push_back (*d);
        }
    EXPECT_GE (offers, 2);
    ASSERT_EQ (audio.size(), 24u);
    for (size_t i = 0; i < audio.size(); ++i)
    {
        const auto& b = audio[i].bytes;
        const int group = (int)(i % 6);
        const uint64_t position = (i / 6) * 32;
        EXPECT_EQ (std::memcmp (b.data(), "KTPX", 4), 0);
        EXPECT_EQ (be32 (b, 8), streamId);
        EXPECT_EQ (be64 (b, 16), position);
        EXPECT_EQ (be32 (b, 24), (uint32_t)group);
        EXPECT_EQ (leFloat (b, 32 + 4 * 3), marked (group * 8 + 3, position));
    }
    EXPECT_EQ (audio.back().bytes.size(), 160u);

    // Silence from the receiver: disconnected after the ack time-out, until stopped.
    ASSERT_TRUE (waitFor ([&] { return bridge->sender.hasTimedOut(); }, 2000));
    EXPECT_TRUE (bridge->statusText().startsWith ("TX DISCONNECTED - STOP/RESTART / RX OFF"));
    EXPECT_EQ (bridge->startSending ("127.77.5.1", "127.77.5.2", 40449, 48000, true), "Stop sender before reconfiguring");
    bridge->stopSending();
    EXPECT_TRUE (bridge->statusText().startsWith ("TX OFF / RX OFF"));
    EXPECT_EQ (bridge->startSending ("127.77.5.1", "127.77.5.2", 40449, 48000, false), "");
}

TEST (LanBridge, ReceiverTakesADawReturnFromARawSender)
{
    RawUdpPeer daw ("127.77.6.1"), dawOtherPort ("127.77.6.1"), stranger ("127.77.6.3");
    auto bridge = makeBridge();
    ASSERT_EQ (bridge->startReceiving ("127.77.6.2", "127.77.6.1", daw.port(), 48000), "");
    EXPECT_TRUE (bridge->statusText().startsWith ("TX OFF / RX WAITING OFFER"));

    auto hello = daw.receiveMatching ([] (const RawUdpPeer::Datagram& d) { return isRawControl (d.bytes, 1); }, 1000);
    ASSERT_TRUE (hello.has_value());
    const uint64_t nonce = be64 (hello->bytes, 12);
    EXPECT_NE (nonce, 0u);
    EXPECT_EQ (be32 (hello->bytes, 24), 0u);
    EXPECT_EQ (be64 (hello->bytes, 28), 0u);
    const uint16_t receiverPort = hello->fromPort;
    EXPECT_EQ (hello->fromAddress, "127.77.6.2");

    // Offers that must not be taken, and audio before any offer.
    const uint32_t streamId = 5;
    const uint64_t origin = 1000;
    daw.sendTo (rawControl (2, nonce + 1, 48000, streamId, origin), "127.77.6.2", receiverPort);
    daw.sendTo (rawControl (2, nonce, 44100, streamId, origin), "127.77.6.2", receiverPort);
    daw.sendTo (rawControl (3, nonce, 48000, streamId, origin), "127.77.6.2", receiverPort);
    dawOtherPort.sendTo (rawControl (2, nonce, 48000, streamId, origin), "127.77.6.2", receiverPort);
    stranger.sendTo (rawControl (2, nonce, 48000, streamId, origin), "127.77.6.2", receiverPort);
    daw.sendTo (rawAudio (streamId, origin, 0), "127.77.6.2", receiverPort);
    EXPECT_TRUE (waitFor ([&] { return bridge->receiver.getRejected() == 6; }));
    EXPECT_FALSE (bridge->receiver.isConnected());

    daw.sendTo (rawControl (2, nonce, 48000, streamId, origin), "127.77.6.2", receiverPort);
    auto ack = daw.receiveMatching ([] (const RawUdpPeer::Datagram& d) { return isRawControl (d.bytes, 3); }, 1000);
    ASSERT_TRUE (ack.has_value());
    EXPECT_EQ (be64 (ack->bytes, 12), nonce);
    EXPECT_EQ (be32 (ack->bytes, 24), streamId);
    EXPECT_EQ (be64 (ack->bytes, 28), origin);
    ASSERT_TRUE (bridge->receiver.isConnected());
    // A second offer of another stream is refused while connected.
    daw.sendTo (rawControl (2, nonce, 48000, streamId + 1, origin), "127.77.6.2", receiverPort);
    EXPECT_TRUE (waitFor ([&] { return bridge->receiver.getRejected() == 7; }));

    // 2560 frames from the origin, and one packet from an address that is not the sender.
    for (uint64_t p = origin; p < origin + 2560; p += 32)
        for (int g = 0; g < 6; ++g)
            daw.sendTo (rawAudio (streamId, p, g), "127.77.6.2", receiverPort);
    stranger.sendTo (rawAudio (streamId, origin + 2560, 0), "127.77.6.2", receiverPort);
    daw.sendTo (std::vector<uint8_t> (1100, 0), "127.77.6.2", receiverPort); // longer than any packet
    ASSERT_TRUE (waitFor ([&] { return bridge->receiver.getBlocksDelivered() == 20; }));
    EXPECT_TRUE (waitFor ([&] { return bridge->receiver.getRejected() == 8 && bridge->receiver.getSocketErrors() == 1; }));
    EXPECT_EQ (bridge->receiver.getPacketsAccepted(), 480u);
    EXPECT_EQ (bridge->receiver.getLostSamples(), 0u);

    bridge->returnPatch[3].store (7);
    bridge->lanInput[9].store (1);
    bridge->readReturn (256, 48000);
    ASSERT_TRUE (bridge->isReturnValid());
    // The first frame is the stream's frame 31, faded in by 1/128, bit for bit.
    for (int ch = 0; ch < 48; ++ch)
        ASSERT_EQ (bridge->getReturnChannel (ch)[0], marked (ch, origin + 31) * (1.0f / 128.0f)) << ch;

    // The sender falls silent: time-out, a second start refused, stop makes every port local.
    ASSERT_TRUE (waitFor ([&] { return bridge->receiver.hasTimedOut(); }, 2000));
    EXPECT_TRUE (bridge->statusText().startsWith ("TX OFF / RX TIMEOUT - STOP/RESTART / RX blocks 20 lost samples 0"));
    EXPECT_EQ (bridge->startReceiving ("127.77.6.2", "127.77.6.1", daw.port(), 48000),
               "Receiver already started; stop audio and receiver first");
    bridge->stopReceiving();
    EXPECT_EQ (bridge->returnPatch[3].load(), -1);
    EXPECT_EQ (bridge->lanInput[9].load(), 0);
    bridge->readReturn (256, 48000);
    EXPECT_FALSE (bridge->isReturnValid());
    EXPECT_TRUE (bridge->statusText().startsWith ("TX OFF / RX OFF"));
}

TEST (LanBridge, ReceiverTimesOutWhenNoSenderAnswers)
{
    RawUdpPeer silent ("127.77.8.1");
    auto bridge = makeBridge();
    ASSERT_EQ (bridge->startReceiving ("127.77.8.2", "127.77.8.1", silent.port(), 96000), "");
    ASSERT_TRUE (waitFor ([&] { return bridge->receiver.hasTimedOut(); }, 2000));
    EXPECT_TRUE (bridge->statusText().startsWith ("TX OFF / RX TIMEOUT - STOP/RESTART"));
    // Hellos were sent every interval until then.
    const auto hellos = silent.receiveAll (50);
    EXPECT_GE (hellos.size(), 4u);
    for (const auto& h : hellos)
        EXPECT_EQ (be32 (h.bytes, 20), 96000u);
}

TEST (LanBridge, StartErrorsAreReportedAndLeaveTheHalfStopped)
{
    RawUdpPeer occupier ("127.77.9.1", 40449);
    ASSERT_TRUE (occupier.isBound());
    auto bridge = makeBridge();

    struct SendCase
    {
        const char* local;
        const char* peer;
        int port;
        int rate;
        const char* expected;
    };
    const SendCase sends[] = {
        {"127.77.9.1", "127.77.9.2", 1023, 48000, "Control port must be 1024-65535"},
        {"127.77.9.1", "127.77.9.2", 65536, 48000, "Control port must be 1024-65535"},
        {"127.77.9.1", "0.0.0.0", 40449, 48000, "Invalid sender address/rate"},
        {"127.77.9.1", "239.1.1.1", 40449, 48000, "Invalid sender address/rate"},
        {"127.77.9.1", "127.77.9.2", 40449, 32000, "Invalid sender address/rate"},
        {"127.77.9", "127.77.9.2", 40449, 48000, "Invalid sender address/rate"},
        {"127.77.9.1", "", 40449, 48000, "Invalid sender address/rate"},
        {"127.77.9.1", "127.77.9.2", 40449, 48000, "Sender port occupied / bind address unavailable"},
        {"192.0.2.1", "127.77.9.2", 40450, 48000, "Sender port occupied / bind address unavailable"},
    };
    for (const auto& c : sends)
    {
        EXPECT_EQ (bridge->startSending (c.local, c.peer, c.port, c.rate, false), c.expected) << c.local << " " << c.peer;
        EXPECT_EQ (bridge->sender.getLocalPort(), 0);
        EXPECT_TRUE (bridge->statusText().startsWith ("TX OFF"));
    }

    struct ReceiveCase
    {
        const char* local;
        const char* peer;
        int port;
        int rate;
        const char* expected;
    };
    const ReceiveCase receives[] = {
        {"127.77.9.3", "127.77.9.1", 1023, 48000, "Peer control port must be 1024-65535"},
        {"127.77.9.3", "0.0.0.0", 40449, 48000, "Invalid IPv4 peer, session or sample rate"},
        {"127.77.9.3", "239.1.1.1", 40449, 48000, "Invalid IPv4 peer, session or sample rate"},
        {"127.77.9.3", "127.77.9.1", 40449, 88201, "Invalid IPv4 peer, session or sample rate"},
        {"localhost", "127.77.9.1", 40449, 48000, "Invalid IPv4 peer, session or sample rate"},
        {"192.0.2.1", "127.77.9.1", 40449, 48000, "Bind failed: address unavailable or port occupied"},
    };
    for (const auto& c : receives)
    {
        EXPECT_EQ (bridge->startReceiving (c.local, c.peer, c.port, c.rate), c.expected) << c.local << " " << c.peer;
        EXPECT_EQ (bridge->receiver.getLocalPort(), 0);
        EXPECT_TRUE (bridge->statusText().startsWith ("TX OFF / RX OFF"));
    }
}

TEST (LanBridge, StatusReportsRateMismatchAndOversizeBlocksAndTheReturnStaysSilent)
{
    RawUdpPeer peer ("127.77.10.1");
    auto bridge = makeBridge();
    bridge->handshakeTimeoutMs = 60000;
    ASSERT_EQ (bridge->startReceiving ("127.77.10.2", "127.77.10.1", peer.port(), 48000), "");

    bridge->readReturn (512, 96000);
    EXPECT_FALSE (bridge->isReturnValid());
    EXPECT_TRUE (bridge->statusText().startsWith ("DEVICE RATE MISMATCH / TX OFF / RX WAITING OFFER")) << bridge->statusText();
    EXPECT_TRUE (bridge->statusText().contains ("\nAudio RUNNING device=96000Hz return=48000Hz block=512 / render calls=0"));

    bridge->readReturn (4096, 48000);
    EXPECT_FALSE (bridge->isReturnValid());
    EXPECT_TRUE (bridge->statusText().startsWith ("BLOCK >2048 UNSUPPORTED / TX OFF"));

    bridge->readReturn (512, 48000);
    EXPECT_TRUE (bridge->isReturnValid()); // read, but silent until the ring has filled
    EXPECT_TRUE (bridge->statusText().startsWith ("TX OFF / RX WAITING OFFER"));
    EXPECT_TRUE (bridge->statusText().contains ("render calls=1 "));
    for (int ch = 0; ch < 48; ++ch)
        EXPECT_EQ (bridge->getReturnChannel (ch)[100], 0.0f);
}

TEST (LanBridge, EverySampleOfThePeerReachesTheMixFiniteAndWithinPlusMinus64)
{
    // What the peer sends on a channel, and what the engine reads there.
    struct BoundCase
    {
        float sent, read;
        const char* what;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const BoundCase cases[] = {
        {1e30f, 64.0f, "1e30"},
        {-1e30f, -64.0f, "-1e30"},
        {std::numeric_limits<float>::max(), 64.0f, "the largest float"},
        {std::numeric_limits<float>::lowest(), -64.0f, "the lowest float"},
        {65.0f, 64.0f, "65"},
        {-65.0f, -64.0f, "-65"},
        {64.0f, 64.0f, "64, the bound itself"},
        {-64.0f, -64.0f, "-64"},
        {63.5f, 63.5f, "63.5, just inside"},
        {1.5f, 1.5f, "1.5, above 0 dBFS"},
        {-7.25f, -7.25f, "-7.25"},
        {0.25f, 0.25f, "0.25"},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, "NaN"},
        {inf, 0.0f, "Inf"},
        {-inf, 0.0f, "-Inf"},
    };
    const int numCases = (int)std::size (cases);
    // Every case lands in several channel groups.
    auto caseOf = [numCases] (int ch) { return ch % numCases; };

    RawUdpPeer daw ("127.0.0.1");
    auto bridge = makeBridge();
    bridge->handshakeTimeoutMs = 60000;
    ASSERT_EQ (bridge->startReceiving ("127.0.0.1", "127.0.0.1", daw.port(), 48000), "");
    auto hello = daw.receiveMatching ([] (const RawUdpPeer::Datagram& d) { return isRawControl (d.bytes, 1); }, 3000);
    ASSERT_TRUE (hello.has_value());
    const uint64_t nonce = be64 (hello->bytes, 12);
    const uint16_t receiverPort = hello->fromPort;

    const uint32_t streamId = 9;
    daw.sendTo (rawControl (2, nonce, 48000, streamId, 0), "127.0.0.1", receiverPort);
    ASSERT_TRUE (daw.receiveMatching ([] (const RawUdpPeer::Datagram& d) { return isRawControl (d.bytes, 3); }, 3000).has_value());

    // A constant per channel: the resampler passes a constant through unchanged.
    for (uint64_t p = 0; p < 2560; p += 32)
        for (int g = 0; g < 6; ++g)
            daw.sendTo (rawAudio (streamId, p, g, [&] (int ch, uint64_t) { return cases[caseOf (ch)].sent; }), "127.0.0.1", receiverPort);
    ASSERT_TRUE (waitFor ([&] { return bridge->receiver.getBlocksDelivered() == 20; }, 10000))
        << bridge->receiver.getBlocksDelivered() << " blocks, " << bridge->receiver.getPacketsAccepted() << " packets";

    // The first frame is the stream's own sample faded in by 1/128, bit for bit.
    bridge->readReturn (256, 48000);
    ASSERT_TRUE (bridge->isReturnValid());
    for (int ch = 0; ch < 48; ++ch)
        EXPECT_EQ (bridge->getReturnChannel (ch)[0], cases[caseOf (ch)].read / 128.0f) << cases[caseOf (ch)].what << " on channel " << ch;

    // None of the frames ever leaves +-64; past the fade-in (the second read)
    // every frame reads the bounded value.
    for (const bool fadedIn : {false, true})
    {
        if (fadedIn)
        {
            bridge->readReturn (256, 48000);
            ASSERT_TRUE (bridge->isReturnValid());
        }
        for (int ch = 0; ch < 48; ++ch)
        {
            const auto& c = cases[caseOf (ch)];
            const float* samples = bridge->getReturnChannel (ch);
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_TRUE (std::isfinite (samples[i]) && std::abs (samples[i]) <= 64.0f)
                    << c.what << " on channel " << ch << " frame " << i << ": " << samples[i];
                if (fadedIn)
                {
                    ASSERT_NEAR (samples[i], c.read, 1e-5f * std::max (1.0f, std::abs (c.read))) << c.what << " on channel " << ch;
                }
            }
        }
    }
    bridge->stopReceiving();
}
