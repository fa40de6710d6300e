/*
 * Checks the two HTTP routes that send a monitor ring's audio to a phone: single packets from
 * /api/monitor and chunked packets from /api/monitor-stream. The fixture starts a server on the
 * stepped clock, plugs the ring in as its provider and pairs, so that a test only adds a phone id
 * and pushes audio through pushRamp. A lease ties the monitor to one id, so a test takes it with a
 * first packet before it pushes audio. Leases and stream lengths move with advanceClock, while
 * socket waits run in real time.
 */
#include "MonitorStreamRing.h"
#include "ServerFixture.h"

#include <thread>

namespace
{
using namespace remotetest;

const std::string streamHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-store, no-transform\r\n"
                               "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";

// A server whose provider reads a real monitor ring, both on the stepped clock.
class RemoteMonitor : public ServerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (startServer (true));
        // The provider works on the fixture's own ring and flag, which is why a test can change
        // either after SetUp. Both members are destroyed before the base class's server, so the
        // server has to be stopped in TearDown first.
        server->setProvider (RemoteControlServer::makeRingProvider (ring, allowed));
        token = pairToken();
    }

    std::string monitorHeaders (const char* id, const char* bits = nullptr)
    {
        std::string h = bearer (token);

        // Null leaves the header out, while "" sends it with an empty value; the missing-id test
        // needs both forms.
        if (id != nullptr)
            h += std::string ("X-Monitor-Id: ") + id + "\r\n";

        // Without this header packets come in 16 bits, 4 bytes a frame.
        if (bits != nullptr)
            h += std::string ("X-Monitor-Bits: ") + bits + "\r\n";

        return h;
    }

    // Opens a stream and reads its head; the client then holds it.
    std::unique_ptr<RawClient> openStream (const char* id, std::string& received, const char* bits = nullptr)
    {
        // EXPECT instead of ASSERT, because gtest's ASSERT macros only work in functions that
        // return void. Callers therefore check the head themselves, and received may already hold
        // packet bytes behind it.
        auto c = std::make_unique<RawClient>();
        EXPECT_TRUE (c->connect (address, port));
        c->send ("GET /api/monitor-stream HTTP/1.1\r\n" + monitorHeaders (id, bits) + "\r\n");
        c->readAtLeast (received, streamHead.size(), 3000);
        return c;
    }

    // Left sample i is (first + i) / 32768, so it reads back in 16 bits as exactly first + i,
    // which shows lost or shifted frames. Right is a constant 0.25, which tells the channels
    // apart: 8192 in 16 bits, 0x200000 in 24.
    void pushRamp (int first, int frames)
    {
        juce::AudioBuffer<float> b (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            b.setSample (0, i, (float)(first + i) / 32768.0f);
            b.setSample (1, i, 0.25f);
        }

        ring.push (b, frames, 48000.0);
    }

    MonitorStreamRing ring{&fakeClock};
    std::atomic<bool> allowed{true};
    juce::String token;
};

const std::string inUse = R"({"error":"Monitor is in use on another phone"})";

TEST_F (RemoteMonitor, OnePacketCarriesTheRingsAudio)
{
    // The first packet takes the lease; the audio thread then fills the ring.
    auto first = request (address, port, "GET", "/api/monitor", monitorHeaders ("phone-a"));
    EXPECT_EQ (first.status, 200);
    // Nothing was pushed yet, so the packet is its 8-byte header alone.
    EXPECT_EQ (first.body.size(), 8u);

    pushRamp (100, 480);

    // A raw client, so that the whole head can be compared byte for byte, header order included.
    RawClient c;
    ASSERT_TRUE (c.connect (address, port));
    c.send ("GET /api/monitor HTTP/1.1\r\n" + monitorHeaders ("phone-a") + "\r\n");
    std::string raw;
    ASSERT_TRUE (c.readUntilClosed (raw, 3000));

    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-store\r\n"
                             "Connection: close\r\nContent-Length: " +
                             std::to_string (8 + 480 * 4) + "\r\n\r\n";
    ASSERT_EQ (raw.substr (0, head.size()), head);

    const auto* p = reinterpret_cast<const uint8_t*> (raw.data() + head.size());
    ASSERT_EQ (raw.size(), head.size() + 8 + 480 * 4);
    // The packet header is little-endian: the sample rate in bytes 0 to 3, then the frame count,
    // here 480 as E0 01.
    EXPECT_EQ (p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, 48000);
    EXPECT_EQ (p[4] | p[5] << 8, 480);
    // The top bit of this byte would mark a 24-bit packet.
    EXPECT_EQ (p[7], 0);
    EXPECT_EQ ((int16_t)(p[8] | p[9] << 8), 100);    // first left sample
    EXPECT_EQ ((int16_t)(p[10] | p[11] << 8), 8192); // first right sample
    // The last frame, 479, starts at byte 8 + 479 * 4 = 1924 and holds 100 + 479 = 579.
    EXPECT_EQ ((int16_t)(p[8 + 479 * 4] | p[9 + 479 * 4] << 8), 579);
}

// A request without the phone's id is told so on both routes, whoever holds
// the monitor, and takes no lease.
TEST_F (RemoteMonitor, ARequestWithoutAnIdIsToldTheIdIsMissing)
{
    const std::string missing = R"({"error":"Missing X-Monitor-Id"})";

    for (const char* path : {"/api/monitor", "/api/monitor-stream"})
    {
        for (const auto& headers : {monitorHeaders (nullptr), monitorHeaders ("")})
        {
            SCOPED_TRACE (std::string (path) + (headers.find ("X-Monitor-Id") != std::string::npos ? " empty id" : " no id"));
            const auto answer = request (address, port, "GET", path, headers);
            EXPECT_EQ (answer.status, 400);
            EXPECT_EQ (answer.body, missing);
            EXPECT_EQ (answer.header ("Content-Type"), "application/json");
        }
    }

    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders ("a")).status, 200) << "no lease was taken";
    // Phone a holds the lease by now, yet the answer is the missing id and not inUse, so the id is
    // checked first.
    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders (nullptr)).body, missing) << "held by a: still the id";
}

// The lease runs 1500 ms from the holder's last packet. Phone a takes it at 0 and renews at 1499,
// so b is still refused at 2998 and gets it at 2999, exactly 1500 after the renewal. From then on
// a is the one refused.
TEST_F (RemoteMonitor, TheMonitorBelongsToOnePhoneUntilItsLeaseLapses)
{
    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders ("a")).status, 200);
    advanceClock (1499);
    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders ("b")).body, inUse);
    EXPECT_EQ (request (address, port, "GET", "/api/monitor-stream", monitorHeaders ("b")).body, inUse);
    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders ("a")).status, 200); // renews
    advanceClock (1499);
    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders ("b")).status, 400);
    advanceClock (1);
    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders ("b")).status, 200);
    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders ("a")).status, 400);
}

TEST_F (RemoteMonitor, AStreamIsChunkedPacketsAndEndsWhenTheSamePhoneStartsAnother)
{
    std::string firstBytes;
    auto first = openStream ("phone", firstBytes, "24");
    ASSERT_EQ (firstBytes.substr (0, streamHead.size()), streamHead);
    ASSERT_TRUE (first->readAtLeast (firstBytes, 13, 2000)); // the first packet took the ring's lease

    pushRamp (0, 64);
    // All 64 frames in one 24-bit packet are 8 + 64 * 6 = 392 bytes, or 399 as a chunk with its
    // size line and line ends. Waiting for 400 lets the older stream carry them before the second
    // one starts; the frame total below fails if it did not.
    first->readAtLeast (firstBytes, 400, 2000);

    std::string secondBytes;
    auto second = openStream ("phone", secondBytes);

    // The older stream ends with the terminator at its next packet.
    ASSERT_TRUE (first->readUntilClosed (firstBytes, 3000));
    const auto chunks = dechunk (firstBytes.substr (streamHead.size()));
    EXPECT_TRUE (chunks.complete);
    EXPECT_FALSE (chunks.malformed);
    ASSERT_FALSE (chunks.chunks.empty());

    int frames = 0;

    for (auto& chunk : chunks.chunks)
    {
        // Every chunk is exactly one 24-bit packet.
        ASSERT_GE (chunk.size(), 8u);
        const auto* p = reinterpret_cast<const uint8_t*> (chunk.data());
        // The second header word holds the 24-bit flag in its top bit and the frame count in the
        // other 31. A packet of 64 frames reads 0x80000040, an empty one 0x80000000.
        const uint32_t word = p[4] | p[5] << 8 | p[6] << 16 | (uint32_t)p[7] << 24;
        EXPECT_NE (word & 0x80000000u, 0u);
        const auto n = word & 0x7fffffffu;
        EXPECT_EQ (chunk.size(), 8 + n * 6);

        // Only the first packet with audio starts at the ramp's beginning; empty packets may come
        // before it.
        if (n > 0 && frames == 0)
        {
            const int firstLeft = p[8] | p[9] << 8 | p[10] << 16;
            EXPECT_EQ (firstLeft, 0);
            const int firstRight = p[11] | p[12] << 8 | p[13] << 16;
            EXPECT_EQ (firstRight, 0x200000); // 0.25
        }

        frames += (int)n;
    }

    EXPECT_EQ (frames, 64);

    // The newer stream goes on, in 16 bits.
    const auto before = secondBytes.size();
    ASSERT_TRUE (second->readAtLeast (secondBytes, 100, 2000));
    EXPECT_GT (secondBytes.size(), before);
    // Only malformed is checked, because this stream is still running and has sent no terminator.
    EXPECT_FALSE (dechunk (secondBytes.substr (streamHead.size())).malformed);
}

TEST_F (RemoteMonitor, AStreamEndsAfterThirtySecondsAndWhenAnotherPhoneTakesOver)
{
    std::string bytes;
    auto stream = openStream ("a", bytes);
    ASSERT_EQ (bytes.substr (0, streamHead.size()), streamHead);
    ASSERT_TRUE (stream->readAtLeast (bytes, 13, 2000)); // the stream's clock has started

    // This jump is far longer than the lease too, but no other phone asks meanwhile, so the stream
    // goes on. The next millisecond makes the full 30000.
    advanceClock (29999);
    ASSERT_TRUE (stream->readAtLeast (bytes, 40, 2000)); // still running
    advanceClock (1);
    ASSERT_TRUE (stream->readUntilClosed (bytes, 3000));
    EXPECT_TRUE (dechunk (bytes.substr (streamHead.size())).complete);

    // A new stream of phone a; phone b is refused while a's lease runs.
    bytes.clear();
    stream = openStream ("a", bytes);
    EXPECT_EQ (request (address, port, "GET", "/api/monitor-stream", monitorHeaders ("b")).status, 400);

    // Phone a vanishes: 1.5 s after its last packet phone b may take over,
    // and a is refused from then on.
    stream->abort();
    // A real wait, since the server notices the broken connection in real time. If the clock were
    // stepped while the old stream still ran, its next packet could renew a's lease and b would be
    // refused.
    juce::Thread::sleep (100);
    advanceClock (1500);

    std::string bBytes;
    auto b = openStream ("b", bBytes);
    EXPECT_EQ (bBytes.substr (0, streamHead.size()), streamHead);
    EXPECT_EQ (request (address, port, "GET", "/api/monitor", monitorHeaders ("a")).status, 400);
}

TEST_F (RemoteMonitor, WithoutRemoteAudioEveryChunkIsAnEmptyPacket)
{
    allowed = false;

    for (auto bits : {"16", "24"})
    {
        std::string bytes;
        auto stream = openStream ("a", bytes, bits);
        pushRamp (0, 256);
        // An empty packet takes at least 13 bytes as a chunk: the size 8, a line end, 8 bytes and
        // another line end. So 120 bytes hold several whole chunks.
        ASSERT_TRUE (stream->readAtLeast (bytes, 120, 2000));
        stream->close();

        const auto chunks = dechunk (bytes.substr (streamHead.size()));
        ASSERT_GE (chunks.chunks.size(), 3u);

        // bits is a C string, so it is wrapped in std::string to compare the text and not the
        // pointers.
        const auto expected = MonitorStreamRing::emptyPacket (bits == std::string ("24") ? 24 : 16);

        for (auto& chunk : chunks.chunks)
            EXPECT_EQ (chunk, std::string (static_cast<const char*> (expected.getData()), expected.getSize()));
    }
}

TEST_F (RemoteMonitor, StopEndsARunningStreamWithTheTerminator)
{
    std::string bytes;
    auto stream = openStream ("a", bytes);
    ASSERT_EQ (bytes.substr (0, streamHead.size()), streamHead);

    // TearDown will call stop once more, on a server that is already stopped.
    server->stop();
    stream->readUntilClosed (bytes, 3000);
    EXPECT_FALSE (dechunk (bytes.substr (streamHead.size())).malformed);
    EXPECT_FALSE (server->isRunning());
}
} // namespace
