/*
 * Serves one receiver over UDP: the worker answers hellos with an offer, and the first valid ack
 * turns connected on, which opens push to the audio thread. Blocks then travel through a ring of
 * slots, and the worker cuts each one into packets and sends them between rounds of control
 * traffic. The first valid hello fixes nonce, address and port for the whole session. Missing acks
 * end the worker, after which stop and start are needed for a new session.
 */
#include "lan/LanStreamSender.h"

#include "lan/Ipv4Address.h"
#include "lan/LanClock.h"
#include "lan/LanPackets.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// Each slot holds 48 * 2048 floats, 384 KiB, so the 16 slots take about 6 MiB and live on the
// heap.
LanStreamSender::LanStreamSender() : ring (new Slot[numSlots]()) {}

LanStreamSender::~LanStreamSender()
{
    stop();
}

bool LanStreamSender::start (const Config& config, juce::String& error)
{
    if (worker.joinable())
    {
        error = "Stop sender before reconfiguring";
        return false;
    }

    uint32_t bindAddress = 0, peer = 0;
    if (!lan::parseDottedQuad (config.bindAddress.toStdString(), bindAddress) ||
        !lan::parseDottedQuad (config.peerAddress.toStdString(), peer) || peer == 0 || peer >= 0xE0000000u ||
        !isLanSampleRate (config.sampleRate) || config.controlPort < 1 || config.controlPort > 65535)
    {
        error = "Invalid sender address/rate";
        return false;
    }

    auto fail = [this, &error] (const char* text)
    {
        socket.close();
        localPort.store (0);
        error = text;
        return false;
    };

    if (!socket.open())
        return fail ("Cannot create sender socket");
    // Without address reuse the bind below holds the port exclusively.
    if (!socket.bind (bindAddress, (uint16_t)config.controlPort))
        return fail ("Sender port occupied / bind address unavailable");
    const int port = socket.localPort();
    if (port <= 0)
        return fail ("Cannot read sender port");
    if (!socket.setNonBlocking())
        return fail ("Cannot set nonblocking sender");

    uint32_t id = 0;
    if (!SecureRandom::fill (&id, sizeof (id)))
        return fail ("Cannot generate stream ID");
    // push treats id 0 as no stream.
    if (id == 0)
        id = 1;

    localPort.store (port);
    peerAddress = peer;
    streamId.store (id);
    sampleRate.store ((uint32_t)config.sampleRate);
    ackTimeoutMs = config.ackTimeoutMs;
    keepaliveMs = config.keepaliveMs;
    // Zero means no hello has been accepted yet; receiveControl relies on it to take the first
    // one.
    sessionNonce = 0;
    destinationAddress = 0;
    destinationPort = 0;
    startPosition = 0;
    startFixed = false;
    writeIndex.store (0);
    readIndex.store (0);
    overflows.store (0);
    runningPosition = 0;
    connected.store (false);
    timedOut.store (false);
    packetsSent.store (0);
    socketErrors.store (0);
    rejected.store (0);
    running.store (true);

    try
    {
        worker = std::thread ([this] { run(); });
    }
    catch (...)
    {
        running.store (false);
        return fail ("Cannot start sender thread");
    }
    return true;
}

void LanStreamSender::stop()
{
    // Closing waits for the join because the worker still uses the socket.
    running.store (false);
    if (worker.joinable())
        worker.join();
    connected.store (false);
    socket.close();
    localPort.store (0);
}

bool LanStreamSender::push (const float* const* channels, int channelCount, int numFrames, int rate) noexcept
{
    if (!connected.load (std::memory_order_acquire) || (uint32_t)rate != sampleRate.load (std::memory_order_relaxed))
        return false;
    if (numFrames < 1 || numFrames > maxFrames || channelCount > numChannels)
        return false;
    const uint32_t id = streamId.load (std::memory_order_relaxed);
    if (!isLanSampleRate (rate) || id == 0 || (channelCount > 0 && channels == nullptr))
        return false;

    // The position advances even when the ring is full, so a lost block leaves a gap in the
    // timeline instead of shifting later audio: with 512-frame blocks, losing the third gives 0,
    // 512, 1536.
    const uint64_t position = runningPosition;
    runningPosition += (uint64_t)numFrames;

    const uint64_t w = writeIndex.load (std::memory_order_relaxed);
    // The totals differ by the slots in use; at 16 the worker has yet to free one, and overwriting
    // it could change a block being sent.
    if (w - readIndex.load (std::memory_order_acquire) >= numSlots)
    {
        overflows.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    Slot& slot = ring[w % numSlots];
    slot.position = position;
    slot.sampleRate = (uint32_t)rate;
    slot.streamId = id;
    slot.frames = (uint32_t)numFrames;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* dst = slot.samples[ch];
        // Absent channels go out as silence, so a 2-channel block still fills all 48 rows and no
        // old samples from the slot are sent.
        const float* src = ch < channelCount ? channels[ch] : nullptr;
        if (src == nullptr)
        {
            std::fill (dst, dst + numFrames, 0.0f);
            continue;
        }
        // A NaN or infinity becomes a single zero sample.
        for (int i = 0; i < numFrames; ++i)
            dst[i] = std::isfinite (src[i]) ? src[i] : 0.0f;
    }
    writeIndex.store (w + 1, std::memory_order_release);
    return true;
}

void LanStreamSender::run()
{
    while (running.load())
    {
        const int64_t now = lan::nowMs();
        receiveControl (now);

        if (connected.load() && now - lastAck >= ackTimeoutMs)
        {
            connected.store (false);
            timedOut.store (true);
            break;
        }

        if (connected.load() && now - lastKeepalive >= keepaliveMs)
        {
            sendControl (lan::offer);
            lastKeepalive = now;
        }

        // At most four blocks per pass, so a backlog can't keep acks and keepalives waiting.
        for (int n = 0; n < 4; ++n)
        {
            const uint64_t r = readIndex.load (std::memory_order_relaxed);
            if (r == writeIndex.load (std::memory_order_acquire))
                break;
            const Slot& slot = ring[r % numSlots];
            if (connected.load())
            {
                // Sent positions are relative to the first block, which puts the stream's start at
                // the origin 0 stated in the offer.
                if (!startFixed)
                {
                    startPosition = slot.position;
                    startFixed = true;
                }
                sendBlock (slot);
            }
            // Freed only after sending, as push may refill the slot from then on.
            readIndex.store (r + 1, std::memory_order_release);
        }

        // Nothing else in the loop waits, so without this it would spin.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    running.store (false);
}

void LanStreamSender::receiveControl (int64_t now)
{
    const uint32_t rate = sampleRate.load();
    for (int n = 0; n < 32; ++n)
    {
        int length = 0;
        uint32_t from = 0;
        uint16_t fromPort = 0;
        const auto result = socket.receiveFrom (controlBuffer, (int)sizeof (controlBuffer), length, from, fromPort);
        if (result == UdpSocket::Receive::wouldBlock)
            break;
        if (result != UdpSocket::Receive::datagram)
        {
            // Includes a datagram longer than the control buffer.
            socketErrors.fetch_add (1);
            break;
        }

        LanControlPacket packet;
        bool valid = from == peerAddress && length == lan::controlPacketSize && decodeControlPacket (controlBuffer, length, packet) &&
                     packet.sampleRate == rate;
        // Once a session exists, even a packet with the right nonce is refused from another port.
        if (valid && sessionNonce != 0)
            valid = packet.sessionNonce == sessionNonce && fromPort == destinationPort;

        if (valid && packet.type == lan::hello)
        {
            if (sessionNonce == 0)
            {
                sessionNonce = packet.sessionNonce;
                destinationAddress = from;
                destinationPort = fromPort;
            }
            // Repeated hellos get an offer each, which covers a lost one.
            sendControl (lan::offer);
            continue;
        }

        if (valid && packet.type == lan::ack && sessionNonce != 0 && packet.streamId == streamId.load() && packet.origin == 0)
        {
            // start leaves lastAck as it was, so it must be renewed before connected turns true,
            // or run could time out on an old value.
            lastAck = now;
            if (!connected.load())
            {
                // The first keepalive goes out on the next pass.
                lastKeepalive = now - keepaliveMs;
                // Release pairs with the acquire in push, so the audio thread also sees the rate,
                // id and position that start wrote.
                connected.store (true, std::memory_order_release);
            }
            continue;
        }

        rejected.fetch_add (1);
    }
}

void LanStreamSender::sendControl (uint32_t type)
{
    LanControlPacket packet;
    packet.type = type;
    packet.sessionNonce = sessionNonce;
    packet.sampleRate = sampleRate.load();
    packet.streamId = streamId.load();
    packet.origin = 0;
    uint8_t bytes[lan::controlPacketSize];
    encodeControlPacket (bytes, packet);
    if (socket.sendTo (bytes, lan::controlPacketSize, destinationAddress, destinationPort) != lan::controlPacketSize)
        socketErrors.fetch_add (1);
}

void LanStreamSender::sendBlock (const Slot& slot)
{
    const float* channels[numChannels];
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = slot.samples[ch];

    // Each piece goes out once per group, and all groups share the piece's position; the last
    // piece takes what remains. A failed send is counted and not repeated, and the loop carries on
    // with the next packet.
    for (uint32_t offset = 0; offset < slot.frames; offset += lan::maxFramesPerPacket)
    {
        const int frames = (int)std::min<uint32_t> (lan::maxFramesPerPacket, slot.frames - offset);
        for (int group = 0; group < lan::numGroups; ++group)
        {
            const int length = writeAudioPacket (datagram, slot.streamId, slot.sampleRate, slot.position + offset - startPosition, group,
                                                 frames, channels, (int)offset);
            if (socket.sendTo (datagram, length, destinationAddress, destinationPort) == length)
                packetsSent.fetch_add (1, std::memory_order_relaxed);
            else
                socketErrors.fetch_add (1, std::memory_order_relaxed);
        }
    }
}
