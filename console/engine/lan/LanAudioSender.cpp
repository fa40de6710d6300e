/*
 * Sends recorded audio over UDP without making the audio thread wait. pushBlock copies each block
 * into a ring of slots, and the sender thread in run takes them out and splits them into packets.
 * setDestination swaps the socket and the address under the lock and gives the stream a new id, by
 * which run tells slots of the old destination from new ones.
 */
#include "lan/LanAudioSender.h"

#include "lan/Ipv4Address.h"
#include "lan/LanPackets.h"

#include <algorithm>
#include <cstring>

namespace
{
const char* const invalidText = "IP IPv4 / port tidak valid.";
const char* const broadcastText = "Gunakan IP unicast komputer Cubase, bukan broadcast/multicast.";
const char* const bindText = "Tidak dapat bind interface LAN pengirim.";

// Stream ids are never 0: receivers take 0 for "no stream".
uint32_t nextStreamId (uint32_t id) noexcept
{
    // The step after 0xFFFFFFFF is 1.
    return id + 1 == 0 ? 1 : id + 1;
}
} // namespace

LanAudioSender::LanAudioSender()
    : juce::Thread ("VELK LAN recording"), slots (new Slot[numSlots]()), streamId ((uint32_t)juce::Time::currentTimeMillis() | 1u)
{
    startThread (juce::Thread::Priority::normal);
}

LanAudioSender::~LanAudioSender()
{
    enabled.store (false);
    signalThreadShouldExit();
    // Wakes the thread from its wait. The unlimited stopThread then makes sure that it has
    // finished before the socket goes.
    notify();
    stopThread (-1);
    const juce::ScopedLock sl (lock);
    socket.reset();
}

juce::var LanAudioSender::setDestination (bool shouldEnable, const juce::String& ipv4, int port, const juce::String& bindIpv4)
{
    // Switched off before anything is checked, so a refused destination leaves the sender
    // disabled.
    enabled.store (false);

    if (!shouldEnable)
    {
        const juce::ScopedLock sl (lock);
        socket.reset();
        return true;
    }

    uint32_t destination = 0, bindAddress = 0;
    const auto destinationString = ipv4.toStdString();
    const auto bindString = bindIpv4.toStdString();
    // An empty bind text is allowed and leaves bindAddress at 0, the IPv4 form of any interface.
    if (!lan::parseDottedQuad (destinationString, destination) ||
        (!bindString.empty() && !lan::parseDottedQuad (bindString, bindAddress)) || port < 1024 || port > 65535)
        return juce::String (invalidText);

    // Judged on the parsed value, so "x.x.x.0255" cannot pass as unicast.
    if (lan::isBroadcastOrMulticast (destination))
        return juce::String (broadcastText);

    // Opened and bound outside the lock, so the sender thread is held up only for the swap.
    auto newSocket = std::make_unique<UdpSocket>();
    if (!newSocket->open() || !newSocket->bind (bindAddress, 0) || !newSocket->setNonBlocking())
        return juce::String (bindText);

    {
        const juce::ScopedLock sl (lock);
        socket = std::move (newSocket);
        destinationAddress = destination;
        destinationText = ipv4;
        destinationPort = port;
        streamId.store (nextStreamId (streamId.load()));
    }
    enabled.store (true);
    return true;
}

void LanAudioSender::pushBlock (const juce::AudioBuffer<float>& recordBus, int numFrames, int sampleRate) noexcept
{
    const int64_t blockStart = framePosition;
    // Counts on even when the block is not sent, so that a gap shows as a jump in the stream
    // position.
    framePosition += numFrames;

    if (!enabled.load (std::memory_order_acquire))
        return;
    if (!isLanSampleRate (sampleRate))
    {
        unsupported.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    if (numFrames <= 0)
        return;
    // Reading past the caller's buffer would crash the audio thread.
    if (recordBus.getNumChannels() < numChannels || recordBus.getNumSamples() < numFrames)
        return;

    const uint32_t id = streamId.load (std::memory_order_relaxed);
    for (int offset = 0; offset < numFrames; offset += slotFrames)
    {
        const int frames = std::min (slotFrames, numFrames - offset);
        const int32_t w = writeIndex.load (std::memory_order_relaxed);
        // Both indices only count up, so the difference is the number of filled slots. A full ring
        // loses this piece alone; the next ones are still tried.
        if (w - readIndex.load (std::memory_order_acquire) >= numSlots)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            continue;
        }

        // The mask stands for a modulo and needs numSlots to be a power of two.
        Slot& slot = slots[(size_t)(w & (numSlots - 1))];
        slot.frames = (uint32_t)frames;
        slot.sampleRate = (uint32_t)sampleRate;
        slot.position = (uint64_t)(blockStart + offset);
        slot.streamId = id;
        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (slot.samples[ch], recordBus.getReadPointer (ch, offset), sizeof (float) * (size_t)frames);
        // Published last: the release store lets the sender thread see the slot only once it is
        // filled.
        writeIndex.store (w + 1, std::memory_order_release);
    }
}

void LanAudioSender::run()
{
    while (!threadShouldExit())
    {
        const int32_t r = readIndex.load (std::memory_order_relaxed);
        if (r == writeIndex.load (std::memory_order_acquire))
        {
            // pushBlock does not notify, so the ring is looked at again after a millisecond.
            wait (1);
            continue;
        }

        {
            const Slot& slot = slots[(size_t)(r & (numSlots - 1))];
            // Keeps the socket, address and stream id consistent while the slot is sent; pushBlock
            // does not take this lock.
            const juce::ScopedLock sl (lock);
            // A slot queued before a destination change belongs to the old stream.
            if (enabled.load() && socket != nullptr && slot.streamId == streamId.load())
                sendSlot (slot);
        }
        // Freed only now, because the packets are built straight from the slot's samples. A
        // skipped slot is freed too.
        readIndex.store (r + 1, std::memory_order_release);
    }
}

// Called with the lock held and a socket present. Each stretch of frames goes out as one packet
// per channel group, all with the same position.
void LanAudioSender::sendSlot (const Slot& slot)
{
    const float* channels[numChannels];
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = slot.samples[ch];

    for (uint32_t offset = 0; offset < slot.frames; offset += lan::maxFramesPerPacket)
    {
        const int frames = (int)std::min<uint32_t> (lan::maxFramesPerPacket, slot.frames - offset);
        for (int group = 0; group < lan::numGroups; ++group)
        {
            const int length =
                writeAudioPacket (datagram, slot.streamId, slot.sampleRate, slot.position + offset, group, frames, channels, (int)offset);
            // A packet that cannot leave at once counts as an error and is not tried again, so
            // that the thread keeps up with the audio.
            if (socket->isWritableNow() && socket->sendTo (datagram, length, destinationAddress, (uint16_t)destinationPort) == length)
                packets.fetch_add (1, std::memory_order_relaxed);
            else
                errors.fetch_add (1, std::memory_order_relaxed);
        }
    }
}

juce::var LanAudioSender::statistics() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("enabled", enabled.load());
    o->setProperty ("packets", (juce::int64)packets.load());
    o->setProperty ("dropped", (juce::int64)dropped.load());
    o->setProperty ("errors", (juce::int64)errors.load());
    o->setProperty ("unsupported", (juce::int64)unsupported.load());
    // The var shares ownership of the object by reference count, so nothing needs to delete it.
    return juce::var (o);
}
