/*
 * Moves OSC replies from a UDP socket to a handler on the message thread. The reading thread polls
 * the socket, filters by sender, decodes, and appends to a queue under pendingLock; an async
 * update then empties that queue in arrival order. The queue is the only data both threads change.
 */
#include "OscReplyReceiver.h"

#include "OscMessageDecoder.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <vector>

OscReplyReceiver::OscReplyReceiver (juce::DatagramSocket& s, juce::StringArray senders, Handler h)
    : juce::Thread ("VELK head-amp OSC"), socket (s), allowedSenders (std::move (senders)), handler (std::move (h))
{
    startThread();
}

OscReplyReceiver::~OscReplyReceiver()
{
    // The thread must stop first: if it were still running, it could trigger a new update after
    // the cancel.
    stopThread (2000);
    cancelPendingUpdate();
}

void OscReplyReceiver::run()
{
    // The largest UDP payload fits, so no datagram is ever cut short.
    std::vector<char> buffer (65536);

    while (!threadShouldExit())
    {
        // The 50 ms timeout bounds how long a stop request goes unnoticed on a quiet socket.
        const auto ready = socket.waitUntilReady (true, 50);

        // A pending socket error reads as -1 once and is cleared by reading it.
        if (ready < 0)
        {
            wait (20);
            continue;
        }

        if (ready == 0)
            continue;

        juce::String senderAddress;
        int senderPort = 0;
        const auto bytes = socket.read (buffer.data(), (int)buffer.size(), false, senderAddress, senderPort);

        if (bytes <= 0 || !allowedSenders.contains (senderAddress))
            continue;

        auto message = decodeOscMessage (buffer.data(), (size_t)bytes);

        if (!message)
            continue;

        {
            std::lock_guard<std::mutex> lock (pendingLock);

            // A full queue drops the newest reply. No trigger is needed here, as the replies
            // already queued have triggered theirs.
            if (pending.size() >= maxPending)
                continue;

            pending.push_back (std::move (*message));
        }

        triggerAsyncUpdate();
    }
}

void OscReplyReceiver::handleAsyncUpdate()
{
    std::deque<juce::OSCMessage> batch;

    {
        std::lock_guard<std::mutex> lock (pendingLock);
        // Swapping keeps the lock short, so a slow handler does not hold up the reading thread.
        std::swap (batch, pending);
    }

    for (const auto& message : batch)
        if (handler)
            handler (message);
}

juce::StringArray OscReplyReceiver::resolveIPv4 (const juce::String& host)
{
    juce::StringArray result;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* info = nullptr;

    // A failed lookup gives an empty list, and a receiver built with that accepts no sender.
    if (host.isEmpty() || getaddrinfo (host.toRawUTF8(), nullptr, &hints, &info) != 0)
        return result;

    for (auto* entry = info; entry != nullptr; entry = entry->ai_next)
    {
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*> (entry->ai_addr);

        if (inet_ntop (AF_INET, &address->sin_addr, text, sizeof (text)) != nullptr)
            result.addIfNotAlreadyThere (text);
    }

    freeaddrinfo (info);
    return result;
}
