/*
 * Packs and unpacks the LAN packets byte by byte at fixed offsets, so neither struct layout nor
 * the host's byte order reaches the wire. The decoders check the length before touching the data,
 * then the magic, version and field ranges. LanReassemblyRing indexes its slots with the decoded
 * group and frame count and depends on those ranges. The encoders check nothing, so their callers
 * must pass valid fields and a large enough buffer.
 */
#include "lan/LanPackets.h"

#include <cstring>

namespace
{
constexpr uint8_t controlMagic[4] = {'K', 'T', 'P', '2'};
constexpr uint8_t audioMagic[4] = {'K', 'T', 'P', 'X'};

void writeFloatLE (uint8_t* dst, float value) noexcept
{
    uint32_t bits;
    // Copying the bits avoids reading a float through an integer pointer. For example, 1.0f is
    // 0x3f800000 and goes out as 00 00 80 3f.
    std::memcpy (&bits, &value, 4);
    dst[0] = (uint8_t)bits;
    dst[1] = (uint8_t)(bits >> 8);
    dst[2] = (uint8_t)(bits >> 16);
    dst[3] = (uint8_t)(bits >> 24);
}
} // namespace

bool isLanSampleRate (int rate) noexcept
{
    return rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000;
}

void writeBigEndian64 (uint8_t* dst, uint64_t value) noexcept
{
    for (int i = 7; i >= 0; --i)
    {
        dst[i] = (uint8_t)value;
        value >>= 8;
    }
}

void writeBigEndian32 (uint8_t* dst, uint32_t value) noexcept
{
    dst[0] = (uint8_t)(value >> 24);
    dst[1] = (uint8_t)(value >> 16);
    dst[2] = (uint8_t)(value >> 8);
    dst[3] = (uint8_t)value;
}

uint64_t readBigEndian64 (const uint8_t* src) noexcept
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | src[i];
    return v;
}

uint32_t readBigEndian32 (const uint8_t* src) noexcept
{
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return ((uint32_t)src[0] << 24) | ((uint32_t)src[1] << 16) | ((uint32_t)src[2] << 8) | (uint32_t)src[3];
}

void encodeControlPacket (uint8_t out[lan::controlPacketSize], const LanControlPacket& fields) noexcept
{
    // Also zeroes bytes 40 to 47, which no field covers and which decodeControlPacket requires to
    // be zero.
    std::memset (out, 0, lan::controlPacketSize);
    std::memcpy (out, controlMagic, 4);
    writeBigEndian32 (out + 4, lan::protocolVersion);
    writeBigEndian32 (out + 8, fields.type);
    writeBigEndian64 (out + 12, fields.sessionNonce);
    writeBigEndian32 (out + 20, fields.sampleRate);
    writeBigEndian32 (out + 24, fields.streamId);
    writeBigEndian64 (out + 28, fields.origin);
    writeBigEndian32 (out + 36, lan::controlChannelCount);
}

bool decodeControlPacket (const uint8_t* data, int length, LanControlPacket& out) noexcept
{
    if (data == nullptr || length != lan::controlPacketSize)
        return false;
    if (std::memcmp (data, controlMagic, 4) != 0)
        return false;
    if (readBigEndian32 (data + 4) != lan::protocolVersion || readBigEndian32 (data + 36) != lan::controlChannelCount)
        return false;
    for (int i = 40; i < 48; ++i)
        if (data[i] != 0)
            return false;

    out.type = readBigEndian32 (data + 8);
    out.sessionNonce = readBigEndian64 (data + 12);
    out.sampleRate = readBigEndian32 (data + 20);
    out.streamId = readBigEndian32 (data + 24);
    out.origin = readBigEndian64 (data + 28);

    if (out.type < lan::hello || out.type > lan::ack)
        return false;
    if (out.sessionNonce == 0)
        return false;
    // The first test keeps the cast to int within range.
    if (out.sampleRate > 0x7fffffffu || !isLanSampleRate ((int)out.sampleRate))
        return false;
    if (out.origin >= lan::positionLimit)
        return false;
    // A hello comes before any stream exists, so its stream id and origin must be 0. An offer or
    // ack must name a stream, so there an id of 0 is refused.
    if (out.type == lan::hello)
        return out.streamId == 0 && out.origin == 0;
    return out.streamId != 0;
}

bool decodeAudioPacketHeader (const uint8_t* data, int length, LanAudioHeader& out) noexcept
{
    if (data == nullptr || length < lan::audioHeaderSize)
        return false;
    if (std::memcmp (data, audioMagic, 4) != 0 || readBigEndian32 (data + 4) != lan::protocolVersion)
        return false;

    out.streamId = readBigEndian32 (data + 8);
    out.sampleRate = readBigEndian32 (data + 12);
    out.framePosition = readBigEndian64 (data + 16);
    const uint32_t group = readBigEndian32 (data + 24);
    out.channelGroup = (int32_t)group;
    out.frameCount = (int32_t)readBigEndian32 (data + 28);

    if (out.streamId == 0)
        return false;
    if (out.sampleRate > 0x7fffffffu || !isLanSampleRate ((int)out.sampleRate))
        return false;
    // Compared as unsigned, so a wire value of 0xffffffff is refused instead of passing as group
    // -1.
    if (group > 5)
        return false;
    // Counts above 0x7fffffff turn negative in the cast and fail the lower bound.
    if (out.frameCount < 1 || out.frameCount > lan::maxFramesPerPacket)
        return false;
    // With this bound, position plus frame count cannot wrap around 64 bits, so callers may add
    // them freely.
    if (out.framePosition >= lan::positionLimit)
        return false;
    // One frame is 8 samples of 4 bytes, the same 32 bytes as the header. Ten frames therefore
    // need exactly 352 bytes, and a truncated or padded datagram is refused.
    return length == lan::audioHeaderSize * (out.frameCount + 1);
}

int writeAudioPacket (uint8_t* out, uint32_t streamId, uint32_t sampleRate, uint64_t framePosition, int group, int frameCount,
                      const float* const* channels, int firstFrame) noexcept
{
    // The caller provides the space: 32 frames take 1056 bytes, which is maxAudioPacketSize.
    std::memcpy (out, audioMagic, 4);
    writeBigEndian32 (out + 4, lan::protocolVersion);
    writeBigEndian32 (out + 8, streamId);
    writeBigEndian32 (out + 12, sampleRate);
    writeBigEndian64 (out + 16, framePosition);
    writeBigEndian32 (out + 24, (uint32_t)group);
    writeBigEndian32 (out + 28, (uint32_t)frameCount);

    uint8_t* p = out + lan::audioHeaderSize;
    const int firstChannel = group * lan::channelsPerGroup;
    // Planar input becomes interleaved output: channel c of frame i lands at byte 32 + 32 * i + 4
    // * c. Group 2 takes channels 16 to 23. A null channel table sends silence for the whole
    // group.
    for (int i = 0; i < frameCount; ++i)
        for (int c = 0; c < lan::channelsPerGroup; ++c, p += 4)
        {
            const float* ch = channels != nullptr ? channels[firstChannel + c] : nullptr;
            writeFloatLE (p, ch != nullptr ? ch[firstFrame + i] : 0.0f);
        }
    return lan::audioHeaderSize * (frameCount + 1);
}
