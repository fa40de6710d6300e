/*
 * Pins down the byte layout of control and audio packets and checks which bytes the two decoders
 * refuse. The layout tests encode a packet, compare it with literal bytes or field reads, then
 * decode it again. The refusal tests start from a packet that decodes, change one field or the
 * length, and expect false, so a refusal can be traced to that change. The tests share no state
 * and can run in any order.
 */
#include "lan/LanPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Builds a packet that the decoder accepts, for a test to damage. A hello is valid with stream id
// 0 and origin 0, while an offer or ack needs a nonzero stream id, so both fields follow the type.
std::vector<uint8_t> validControl (uint32_t type = lan::offer)
{
    LanControlPacket p;
    p.type = type;
    p.sessionNonce = 0x0102030405060708ull;
    p.sampleRate = 48000;
    p.streamId = type == lan::hello ? 0 : 77;
    p.origin = type == lan::hello ? 0 : 1000;
    std::vector<uint8_t> bytes (48);
    encodeControlPacket (bytes.data(), p);
    return bytes;
}

// A valid one-frame audio packet (64 bytes) of group 0 at position 0.
std::vector<uint8_t> validAudio (int frames = 1)
{
    // A 32-byte header plus 32 bytes per frame (8 channels of 4-byte floats): 64 bytes for one
    // frame, 1056 for 32.
    std::vector<uint8_t> bytes ((size_t)(32 * (frames + 1)));
    writeAudioPacket (bytes.data(), 9, 48000, 0, 0, frames, nullptr, 0);
    return bytes;
}
} // namespace

TEST (LanPackets, AcceptedRatesAreExactlyTheFourLanRates)
{
    for (int rate : {44100, 48000, 88200, 96000})
        EXPECT_TRUE (isLanSampleRate (rate)) << rate;
    // 47999 and 48001 show that there is no tolerance around a valid rate.
    for (int rate : {0, -48000, 32000, 47999, 48001, 176400, 192000})
        EXPECT_FALSE (isLanSampleRate (rate)) << rate;
}

TEST (LanPackets, AudioPacketMatchesTheWorkedExampleByteForByte)
{
    // Stream 7 at 48000 Hz, frames 64 to 95 of channels 16 to 23 (group 2).
    std::vector<std::vector<float>> storage (48, std::vector<float> (128, 0.0f));
    std::vector<const float*> channels;
    for (auto& c : storage)
        channels.push_back (c.data());
    // These become the first and last samples of the packet: group 2 starts at channel 16, and 32
    // frames read from index 64 end at 95.
    storage[16][64] = 0.5f;
    storage[23][95] = -2.0f;

    uint8_t packet[lan::maxAudioPacketSize];
    const int length = writeAudioPacket (packet, 7, 48000, 64, 2, 32, channels.data(), 64);
    ASSERT_EQ (length, 1056);

    const uint8_t header[32] = {'K', 'T', 'P', 'X', 0, 0, 0, 1,    0, 0, 0, 7, 0, 0, 0xBB, 0x80,
                                0,   0,   0,   0,   0, 0, 0, 0x40, 0, 0, 0, 2, 0, 0, 0,    0x20};
    EXPECT_EQ (std::memcmp (packet, header, 32), 0);

    // Unlike the big-endian header fields, samples travel as little-endian floats.
    const uint8_t half[4] = {0x00, 0x00, 0x00, 0x3F};     // 0.5f little-endian
    const uint8_t minusTwo[4] = {0x00, 0x00, 0x00, 0xC0}; // -2.0f little-endian
    EXPECT_EQ (std::memcmp (packet + 32, half, 4), 0);
    // Samples are interleaved by frame, so a sample starts at 32 + (frame * 8 + channel in group)
    // * 4. Frame 31, channel 7 gives 32 + 255 * 4 = 1052, the last float of the 1056 bytes.
    EXPECT_EQ (std::memcmp (packet + 1052, minusTwo, 4), 0);

    LanAudioHeader h;
    ASSERT_TRUE (decodeAudioPacketHeader (packet, length, h));
    EXPECT_EQ (h.streamId, 7u);
    EXPECT_EQ (h.sampleRate, 48000u);
    EXPECT_EQ (h.framePosition, 64u);
    EXPECT_EQ (h.channelGroup, 2);
    EXPECT_EQ (h.frameCount, 32);
}

TEST (LanPackets, BigEndianHelpersStoreMostSignificantFirst)
{
    uint8_t b[8];
    writeBigEndian64 (b, 0x0102030405060708ull);
    const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ (std::memcmp (b, expected, 8), 0);
    EXPECT_EQ (readBigEndian64 (b), 0x0102030405060708ull);
}

TEST (LanPackets, ControlPacketRoundTripsAndHasTheWireLayout)
{
    for (uint32_t type : {(uint32_t)lan::hello, (uint32_t)lan::offer, (uint32_t)lan::ack})
    {
        LanControlPacket in;
        in.type = type;
        in.sessionNonce = 0xFEDCBA9876543210ull;
        in.sampleRate = 96000;
        // A stream id with its top bit set and the highest allowed origin would expose a signed or
        // truncated conversion on the way through.
        in.streamId = type == lan::hello ? 0 : 0xDEADBEEF;
        in.origin = type == lan::hello ? 0 : lan::positionLimit - 1;
        uint8_t bytes[48];
        // Filled with a nonzero pattern so that the zeros expected at 40 to 47 prove the encoder
        // writes the reserved bytes itself.
        std::memset (bytes, 0xAA, sizeof (bytes));
        encodeControlPacket (bytes, in);

        EXPECT_EQ (std::memcmp (bytes, "KTP2", 4), 0);
        EXPECT_EQ (readBigEndian32 (bytes + 4), 1u);
        EXPECT_EQ (readBigEndian32 (bytes + 8), type);
        EXPECT_EQ (readBigEndian64 (bytes + 12), in.sessionNonce);
        EXPECT_EQ (readBigEndian32 (bytes + 36), 48u);
        for (int i = 40; i < 48; ++i)
            EXPECT_EQ (bytes[i], 0) << i;

        LanControlPacket out;
        ASSERT_TRUE (decodeControlPacket (bytes, 48, out)) << type;
        EXPECT_EQ (out, in);
    }
}

// One change to a valid control packet of the given type. A width of 1 or 4 stores value32, 8
// stores value64, and 0 leaves the bytes alone so that only the length is wrong.
struct MalformedControl
{
    const char* what;
    int length;
    int offset;       // byte to change, or -1
    uint32_t value32; // written big-endian at offset when width is 4
    int width;        // 1, 4 or 8
    uint64_t value64 = 0;
    uint32_t type = lan::offer;
};

TEST (LanPackets, MalformedControlPacketsAreRefused)
{
    // The magic row turns KTP2 into KTPX, the audio magic, so an audio packet's first bytes must
    // not pass as control. 0x8000BB80 is 48000 with the top bit set, which a check that drops that
    // bit would accept.
    const MalformedControl cases[] = {
        {"47 bytes", 47, -1, 0, 0},
        {"49 bytes", 49, -1, 0, 0},
        {"0 bytes", 0, -1, 0, 0},
        {"magic", 48, 3, 'X', 1},
        {"version 0", 48, 4, 0, 4},
        {"version 2", 48, 4, 2, 4},
        {"channel count 47", 48, 36, 47, 4},
        {"reserved byte 40", 48, 40, 1, 1},
        {"reserved byte 47", 48, 47, 0x80, 1},
        {"type 0", 48, 8, 0, 4},
        {"type 4", 48, 8, 4, 4},
        {"nonce 0", 48, 12, 0, 8, 0},
        {"rate 32000", 48, 20, 32000, 4},
        {"rate with top bit", 48, 20, 0x8000BB80u, 4},
        {"origin at the limit", 48, 28, 0, 8, lan::positionLimit},
        {"offer with stream id 0", 48, 24, 0, 4},
        {"ack with stream id 0", 48, 24, 0, 4, 0, lan::ack},
        {"hello with stream id", 48, 24, 5, 4, 0, lan::hello},
        {"hello with origin", 48, 28, 0, 8, 1, lan::hello},
    };

    for (const auto& c : cases)
    {
        auto bytes = validControl (c.type);
        LanControlPacket out;
        // Decoding the untouched bytes first shows that the refusal below comes from the change
        // and not from a bad starting packet.
        ASSERT_TRUE (decodeControlPacket (bytes.data(), 48, out)) << c.what;
        // Grows but never shrinks: the 49-byte case gets a real extra byte to read, while shorter
        // cases keep all 48 bytes and just pass a smaller length.
        bytes.resize (std::max<size_t> (bytes.size(), (size_t)c.length));
        if (c.width == 1)
            bytes[(size_t)c.offset] = (uint8_t)c.value32;
        else if (c.width == 4)
            writeBigEndian32 (bytes.data() + c.offset, c.value32);
        else if (c.width == 8)
            writeBigEndian64 (bytes.data() + c.offset, c.value64);
        EXPECT_FALSE (decodeControlPacket (bytes.data(), c.length, out)) << c.what;
    }
    LanControlPacket out;
    EXPECT_FALSE (decodeControlPacket (nullptr, 48, out));
}

TEST (LanPackets, ControlOriginJustBelowTheLimitPasses)
{
    auto bytes = validControl (lan::ack);
    writeBigEndian64 (bytes.data() + 28, lan::positionLimit - 1);
    LanControlPacket out;
    EXPECT_TRUE (decodeControlPacket (bytes.data(), 48, out));
    EXPECT_EQ (out.origin, lan::positionLimit - 1);
}

// One change to a valid audio packet. The offset alone decides the width of the write, and
// lengthDelta is added to the true packet length.
struct MalformedAudio
{
    const char* what;
    int offset; // field changed (4 bytes BE, or 8 at 16), -1 none
    uint64_t value;
    int lengthDelta = 0;
    int frames = 1;
};

TEST (LanPackets, MalformedAudioPacketsAreRefused)
{
    // The frame count 0x80000001 guards against overflow: 32 * (0x80000001 + 1) wraps to 64 in 32
    // bits, exactly the length of the one-frame packet, so a wrapped length check alone would let
    // it through.
    const MalformedAudio cases[] = {
        {"65 bytes for one frame", -1, 0, +1},
        {"63 bytes for one frame", -1, 0, -1},
        {"1055 bytes for 32 frames", -1, 0, -1, 32},
        {"magic", 0, 0x4B545058u + 1},
        {"version 2", 4, 2},
        {"stream id 0", 8, 0},
        {"rate 32000", 12, 32000},
        {"rate with top bit", 12, 0x8000BB80u},
        {"group 6", 24, 6},
        {"group with top bit", 24, 0x80000000u},
        {"frame count 0", 28, 0},
        {"frame count 33", 28, 33},
        {"frame count with top bit", 28, 0x80000001u},
        {"position at the limit", 16, lan::positionLimit},
    };

    for (const auto& c : cases)
    {
        auto bytes = validAudio (c.frames);
        LanAudioHeader h;
        ASSERT_TRUE (decodeAudioPacketHeader (bytes.data(), (int)bytes.size(), h)) << c.what;
        if (c.offset == 16)
            writeBigEndian64 (bytes.data() + 16, c.value);
        else if (c.offset >= 0)
            writeBigEndian32 (bytes.data() + c.offset, (uint32_t)c.value);
        // The spare byte keeps the 65-byte case inside the vector. The length passed below takes
        // it off again before adding lengthDelta.
        bytes.resize (bytes.size() + 1);
        EXPECT_FALSE (decodeAudioPacketHeader (bytes.data(), (int)bytes.size() - 1 + c.lengthDelta, h)) << c.what;
    }

    LanAudioHeader h;
    auto bytes = validAudio();
    // One byte short of a full header.
    EXPECT_FALSE (decodeAudioPacketHeader (bytes.data(), 31, h));
    EXPECT_FALSE (decodeAudioPacketHeader (nullptr, 64, h));
}

TEST (LanPackets, AudioPositionJustBelowTheLimitPasses)
{
    auto bytes = validAudio();
    // Together with the refused row at the limit itself, this fixes the bound as exclusive.
    writeBigEndian64 (bytes.data() + 16, lan::positionLimit - 1);
    LanAudioHeader h;
    EXPECT_TRUE (decodeAudioPacketHeader (bytes.data(), 64, h));
}
