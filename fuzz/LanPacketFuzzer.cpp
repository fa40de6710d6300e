// A run of datagrams on the LAN bridge's port, as the receiver's worker sees
// them: each is tried as a control packet and as an audio packet, and audio
// goes through the reassembly window, which drains into the return ring as
// time moves. The audio thread's side reads the ring through its resampler
// for the time each record lets pass: what it hands the mix must be finite
// and within the +-64 bound, whatever came.
//
// Input: records of [length: 2 bytes, big-endian][milliseconds passed: 1 byte][datagram].
// A first record that decodes as an offer sets the stream the window follows.

#include "lan/LanPackets.h"
#include "lan/LanReassemblyRing.h"
#include "lan/LanReturnRing.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
constexpr uint32_t sender = 0x7f000002; // 127.0.0.2

// The receiver's sink: the window's blocks go into the return ring.
struct ReturnRingSink final : LanBlockSink
{
    explicit ReturnRingSink (LanReturnRing& r) : ring (r) {}

    bool deliverBlock (const float* const* channels, int numFrames, int sampleRate) noexcept override
    {
        if (channels == nullptr || numFrames != LanReassemblyRing::blockFrames || !isLanSampleRate (sampleRate))
            std::abort();

        for (int ch = 0; ch < LanReassemblyRing::numChannels; ++ch)
        {
            if (channels[ch] == nullptr)
                std::abort();

            // The window passes only finite samples on.
            for (int i = 0; i < numFrames; ++i)
                if (!std::isfinite (channels[ch][i]))
                    std::abort();
        }

        return ring.push (channels, numFrames, sampleRate);
    }

    LanReturnRing& ring;
};

// One audio callback's read of the return ring, as the bridge does it.
void readAsTheAudioThread (LanReturnRing& ring, int numFrames)
{
    static float buffers[LanReturnRing::numChannels][LanReturnRing::maxFrames];
    float* channels[LanReturnRing::numChannels];

    for (int ch = 0; ch < LanReturnRing::numChannels; ++ch)
        channels[ch] = buffers[ch];

    if (!ring.read (channels, numFrames))
        std::abort();

    for (int ch = 0; ch < LanReturnRing::numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
            if (!(std::abs (buffers[ch][i]) <= lan::maxSampleMagnitude)) // NaN fails too
                std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto window = std::make_unique<LanReassemblyRing>();
    static auto returnRing = std::make_unique<LanReturnRing>();
    ReturnRingSink sink (*returnRing);
    double now = 1000.0;
    bool first = true;

    window->configure (sender, 1, 48000, 0);
    returnRing->reset (48000);

    while (size >= 3)
    {
        const auto length = std::min ((size_t)((data[0] << 8) | data[1]), size - 3);
        const int passedMs = data[2];
        now += passedMs;
        const auto* datagram = data + 3;
        data += 3 + length;
        size -= 3 + length;

        LanControlPacket control;

        if (decodeControlPacket (datagram, (int)length, control))
        {
            // The receiver accepts only an offer at its own rate, so its ring runs at that rate.
            if (first && control.type == lan::offer &&
                window->configure (sender, control.streamId, (int)control.sampleRate, control.origin))
                returnRing->reset ((int)control.sampleRate);
        }
        else
        {
            window->accept (sender, datagram, (int)length, now);
        }

        first = false;
        window->drain (now, sink);

        // The callbacks of the time passed, as one block of at most the largest size.
        if (passedMs > 0)
            readAsTheAudioThread (*returnRing,
                                  std::min ((int)((long)passedMs * returnRing->getSampleRate() / 1000), LanReturnRing::maxFrames));
    }

    return 0;
}
