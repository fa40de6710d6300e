#pragma once

#include <cstdint>
#include <cstring>

// Wire formats of all LAN audio: the 48-byte "KTP2" control packet of the
// bridge handshake and the "KTPX" audio packet (32-byte header, 1 to 32 frames
// of 8 channels). Header integers are big-endian, samples little-endian.
// Pure functions, callable from any thread (the audio thread included).

namespace lan
{
constexpr int controlPacketSize = 48;
constexpr int audioHeaderSize = 32;
constexpr int channelsPerGroup = 8;
constexpr int numGroups = 6;
constexpr int maxFramesPerPacket = 32;
constexpr int maxAudioPacketSize = audioHeaderSize * (maxFramesPerPacket + 1);
constexpr uint32_t protocolVersion = 1;
constexpr uint32_t controlChannelCount = 48;
// Every position and origin on the wire stays below this (2^64 - 65537).
constexpr uint64_t positionLimit = 0xFFFFFFFFFFFEFFFFull;
// Largest sample magnitude a peer may put into the mix: +36 dBFS, far above
// any real signal. Beyond it a peer's value would reach the outputs as
// full-scale noise and overflow the plug-ins' filter states to Inf or NaN.
constexpr float maxSampleMagnitude = 64.0f;

// A received sample as the mix may take it: NaN and infinity become 0, finite
// values beyond the bound are held at it, everything else passes unchanged.
// The exponent test holds whatever the floating-point flags of the caller.
inline float boundedSample (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));

    if ((bits & 0x7f800000u) == 0x7f800000u)
        return 0.0f;

    return v > maxSampleMagnitude ? maxSampleMagnitude : (v < -maxSampleMagnitude ? -maxSampleMagnitude : v);
}

enum ControlType : uint32_t
{
    hello = 1,
    offer = 2,
    ack = 3
};
} // namespace lan

struct LanControlPacket
{
    uint32_t type = lan::hello;
    uint64_t sessionNonce = 0;
    uint32_t sampleRate = 48000;
    uint32_t streamId = 0;
    uint64_t origin = 0;

    bool operator== (const LanControlPacket&) const = default;
};

struct LanAudioHeader
{
    uint32_t streamId = 0;
    uint32_t sampleRate = 0;
    uint64_t framePosition = 0;
    int32_t channelGroup = 0;
    int32_t frameCount = 0;
};

bool isLanSampleRate (int rate) noexcept;

void writeBigEndian64 (uint8_t* dst, uint64_t value) noexcept;
void writeBigEndian32 (uint8_t* dst, uint32_t value) noexcept;
uint64_t readBigEndian64 (const uint8_t* src) noexcept;
uint32_t readBigEndian32 (const uint8_t* src) noexcept;

// Writes nothing but the 48 bytes; does not validate the record.
void encodeControlPacket (uint8_t out[lan::controlPacketSize], const LanControlPacket& fields) noexcept;

// False for anything but a well-formed control packet. On false, out may be
// partly filled and must not be used.
bool decodeControlPacket (const uint8_t* data, int length, LanControlPacket& out) noexcept;

// False for anything but a well-formed audio datagram of exactly
// 32 x (frames + 1) bytes. The payload starts at byte 32.
bool decodeAudioPacketHeader (const uint8_t* data, int length, LanAudioHeader& out) noexcept;

// Builds one audio datagram: the header, then frameCount frames of the group's
// 8 channels taken from planar buffers starting at frame firstFrame. A null
// channel pointer sends zeros. Answers the datagram length.
int writeAudioPacket (uint8_t* out, uint32_t streamId, uint32_t sampleRate, uint64_t framePosition, int group, int frameCount,
                      const float* const* channels, int firstFrame) noexcept;
