// A run of datagrams on the LAN bridge's port, as the receiver's worker sees
// them: each is tried as a control packet and as an audio packet, and audio
// goes through the reassembly window, which drains into a sink as time moves.
//
// Input: records of [length: 2 bytes, big-endian][milliseconds passed: 1 byte][datagram].
// A first record that decodes as an offer sets the stream the window follows.

#include "lan/LanPackets.h"
#include "lan/LanReassemblyRing.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
constexpr uint32_t sender = 0x7f000002; // 127.0.0.2

struct CheckingSink final : LanBlockSink
{
    bool deliverBlock (const float* const* channels, int numFrames, int sampleRate) noexcept override
    {
        if (channels == nullptr || numFrames != LanReassemblyRing::blockFrames || !isLanSampleRate (sampleRate))
            std::abort();

        for (int ch = 0; ch < LanReassemblyRing::numChannels; ++ch)
        {
            if (channels[ch] == nullptr)
                std::abort();

            // Whatever came, only finite samples go on to the return ring.
            for (int i = 0; i < numFrames; ++i)
                if (!std::isfinite (channels[ch][i]))
                    std::abort();
        }

        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto ring = std::make_unique<LanReassemblyRing>();
    CheckingSink sink;
    double now = 1000.0;
    bool first = true;

    ring->configure (sender, 1, 48000, 0);

    while (size >= 3)
    {
        const auto length = std::min ((size_t)((data[0] << 8) | data[1]), size - 3);
        now += data[2];
        const auto* datagram = data + 3;
        data += 3 + length;
        size -= 3 + length;

        LanControlPacket control;

        if (decodeControlPacket (datagram, (int)length, control))
        {
            if (first && control.type == lan::offer)
                ring->configure (sender, control.streamId, (int)control.sampleRate, control.origin);
        }
        else
        {
            ring->accept (sender, datagram, (int)length, now);
        }

        first = false;
        ring->drain (now, sink);
    }

    return 0;
}
