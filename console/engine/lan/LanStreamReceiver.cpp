/*
 * Runs the receiving end of the handshake and moves audio from the UDP socket to the return ring.
 * One worker thread repeats a hello until a matching offer configures the reassembly ring, then
 * passes datagrams into that ring and drains it; the drain calls back deliverBlock, which pushes
 * to the ring the audio thread reads. Offers from the peer and acks sent back keep the two sides
 * from timing out. A time-out ends the worker, and stop must come before the next start.
 */
#include "lan/LanStreamReceiver.h"

#include "lan/Ipv4Address.h"
#include "lan/LanClock.h"

#include <cstring>
#include <limits>

LanStreamReceiver::LanStreamReceiver() : reassembly (std::make_unique<LanReassemblyRing>()), returnRing (std::make_unique<LanReturnRing>())
{
}

LanStreamReceiver::~LanStreamReceiver()
{
    stop();
}

bool LanStreamReceiver::start (const Config& newConfig, juce::String& error)
{
    // Still true after the worker has ended by itself, as on a time-out, until stop joins it.
    if (worker.joinable())
    {
        error = "Receiver already started; stop audio and receiver first";
        return false;
    }

    uint32_t bindAddress = 0, peer = 0;
    if (!lan::parseDottedQuad (newConfig.bindAddress.toStdString(), bindAddress) ||
        !lan::parseDottedQuad (newConfig.peerAddress.toStdString(), peer) || newConfig.sessionNonce == 0 ||
        !isLanSampleRate (newConfig.sampleRate) || peer == 0 || peer >= 0xE0000000u || newConfig.peerControlPort < 1 ||
        newConfig.peerControlPort > 65535)
    {
        error = "Invalid IPv4 peer, session or sample rate";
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
        return fail ("Socket creation failed");
    if (!socket.setReceiveBufferSize (4194304))
        return fail ("Cannot configure receive buffer");
    // Without address reuse the bind holds the port exclusively.
    if (!socket.bind (bindAddress, 0))
        return fail ("Bind failed: address unavailable or port occupied");
    const int port = socket.localPort();
    if (port <= 0)
        return fail ("Cannot read bound port");
    // The worker reads until wouldBlock; a blocking read would also hold up the join in stop.
    if (!socket.setNonBlocking())
        return fail ("Cannot configure nonblocking socket");

    // The audio thread must not be reading the ring here, since reset rewrites the reader's plain
    // fields.
    returnRing->reset (newConfig.sampleRate);
    reassembly->setWaitMs (newConfig.reassemblyWaitMs);
    config = newConfig;
    peerAddress = peer;
    peerControlPort = (uint16_t)newConfig.peerControlPort;
    localPort.store (port);
    connected.store (false);
    timedOut.store (false);
    acceptedOffer = LanControlPacket{};
    rejectedCount = 0;
    packetsAccepted.store (0);
    rejected.store (0);
    latePackets.store (0);
    lostSamples.store (0);
    blocksDelivered.store (0);
    socketErrors.store (0);
    // Set before the thread exists, or run could find it false and leave at once.
    running.store (true);

    try
    {
        worker = std::thread ([this] { run(); });
    }
    catch (...)
    {
        running.store (false);
        return fail ("Cannot start network worker");
    }
    return true;
}

void LanStreamReceiver::stop()
{
    // The worker uses the socket, so it is joined before the socket closes.
    running.store (false);
    if (worker.joinable())
        worker.join();
    connected.store (false);
    socket.close();
    localPort.store (0);
}

bool LanStreamReceiver::deliverBlock (const float* const* channels, int numFrames, int rate) noexcept
{
    if (!returnRing->push (channels, numFrames, rate))
        return false;
    blocksDelivered.fetch_add (1, std::memory_order_relaxed);
    return true;
}

void LanStreamReceiver::sendControl (uint32_t type, const LanControlPacket& fields, uint32_t address, uint16_t port)
{
    // Works on a copy, so an ack returns the offer's nonce, rate, stream id and origin with only
    // the type changed. A failed send is just counted; a later hello or ack makes up for it.
    LanControlPacket packet = fields;
    packet.type = type;
    uint8_t bytes[lan::controlPacketSize];
    encodeControlPacket (bytes, packet);
    if (socket.sendTo (bytes, lan::controlPacketSize, address, port) != lan::controlPacketSize)
        socketErrors.fetch_add (1);
}

void LanStreamReceiver::run()
{
    const int64_t startTime = lan::nowMs();
    lastOffer = startTime;
    // Far enough back for a hello on the first pass; the full minimum would overflow in now -
    // lastHello.
    int64_t lastHello = std::numeric_limits<int64_t>::min() / 2;
    int64_t lastKeepalive = startTime;

    while (running.load())
    {
        const int64_t now = lan::nowMs();

        // Only a matching offer renews lastOffer; audio alone doesn't keep the connection up.
        if (connected.load() && now - lastOffer >= config.timeoutMs)
        {
            timedOut.store (true);
            connected.store (false);
            break;
        }
        if (!connected.load())
        {
            // Counted from the start of the worker: with 5000 and 250 ms, about 20 hellos go out
            // before it gives up.
            if (now - startTime >= config.timeoutMs)
            {
                timedOut.store (true);
                break;
            }
            if (now - lastHello >= config.helloIntervalMs)
            {
                LanControlPacket hello;
                hello.sessionNonce = config.sessionNonce;
                hello.sampleRate = (uint32_t)config.sampleRate;
                sendControl (lan::hello, hello, peerAddress, peerControlPort);
                lastHello = now;
            }
        }
        // Besides keeping the sender from timing out, this repairs a lost first ack: hellos have
        // stopped by now, and a sender not yet connected makes offers only in reply to a hello.
        if (connected.load() && now - lastKeepalive >= config.keepaliveMs)
        {
            sendControl (lan::ack, acceptedOffer, peerAddress, peerControlPort);
            lastKeepalive = now;
        }

        const int ready = socket.waitReadable (2);
        if (ready < 0)
        {
            socketErrors.fetch_add (1);
            break;
        }

        if (ready > 0)
        {
            // The cap returns control to the timers and the drain even when datagrams keep coming.
            for (int n = 0; n < 128 && running.load(); ++n)
            {
                int length = 0;
                uint32_t from = 0;
                uint16_t fromPort = 0;
                const auto result = socket.receiveFrom (buffer, (int)sizeof (buffer), length, from, fromPort);
                if (result == UdpSocket::Receive::wouldBlock)
                    break;
                if (result != UdpSocket::Receive::datagram)
                {
                    // Includes a datagram longer than the largest audio packet.
                    socketErrors.fetch_add (1);
                    break;
                }
                handleDatagram (buffer, length, from, fromPort, lan::nowMs());
            }
        }

        if (connected.load())
        {
            reassembly->drain (lan::nowMsPrecise(), *this);
            const auto& c = reassembly->getCounters();
            packetsAccepted.store (c.accepted);
            latePackets.store (c.late);
            lostSamples.store (c.lostSamples);
        }
        rejected.store ((connected.load() ? reassembly->getCounters().rejected : 0) + rejectedCount);
    }
    running.store (false);
}

void LanStreamReceiver::handleDatagram (const uint8_t* data, int length, uint32_t from, uint16_t fromPort, int64_t now)
{
    if (length > 3 && std::memcmp (data, "KTP2", 4) == 0)
    {
        LanControlPacket offer;
        if (from != peerAddress || fromPort != peerControlPort || !decodeControlPacket (data, length, offer) || offer.type != lan::offer ||
            offer.sessionNonce != config.sessionNonce || offer.sampleRate != (uint32_t)config.sampleRate)
        {
            ++rejectedCount;
            return;
        }

        if (connected.load())
        {
            // A refused offer leaves lastOffer alone, so a peer that switches to another stream
            // runs this side into its time-out.
            if (offer.streamId != acceptedOffer.streamId || offer.origin != acceptedOffer.origin)
            {
                ++rejectedCount;
                return;
            }
        }
        else
        {
            // Configured before connected turns true, since that flag lets audio into the ring. On
            // failure no ack goes out and the hellos continue.
            if (!reassembly->configure (from, offer.streamId, config.sampleRate, offer.origin))
            {
                ++rejectedCount;
                return;
            }
            acceptedOffer = offer;
            connected.store (true);
        }

        sendControl (lan::ack, offer, from, fromPort);
        lastOffer = now;
        return;
    }

    if (connected.load())
        reassembly->accept (from, data, length, lan::nowMsPrecise());
    else
        ++rejectedCount;
}
