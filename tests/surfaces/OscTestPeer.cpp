/*
 * Exchanges single OSC messages over one bound UDP socket and builds short messages for the tests.
 * A successful receive remembers the sender, and reply sends there, so a reply needs an earlier
 * receive. Sending attaches the OSCSender to the same socket, which is why outgoing datagrams
 * carry the bound address and port.
 */
#include "OscTestPeer.h"

#include "headamp/OscMessageDecoder.h"

#include <vector>

OscTestPeer::OscTestPeer (const juce::String& address, int port)
{
    bound = socket.bindToPort (port, address);
}

std::optional<OscTestPeer::Received> OscTestPeer::receive (int timeoutMs)
{
    if (socket.waitUntilReady (true, timeoutMs) != 1)
        return {};

    // Large enough for the longest possible UDP datagram, so none is cut.
    std::vector<char> buffer (65536);
    Received result;
    const auto bytes = socket.read (buffer.data(), (int)buffer.size(), false, result.senderAddress, result.senderPort);

    if (bytes <= 0)
        return {};

    auto message = decodeOscMessage (buffer.data(), (size_t)bytes);

    if (!message)
        return {};

    result.message = *message;
    // Stored only after decoding has succeeded: a malformed datagram leaves the former sender as
    // the target of reply.
    lastSender = result.senderAddress;
    lastSenderPort = result.senderPort;
    return result;
}

bool OscTestPeer::receivesNothing (int timeMs)
{
    // 0 is a timeout and -1 a socket error, so an error does not pass for silence.
    return socket.waitUntilReady (true, timeMs) == 0;
}

bool OscTestPeer::sendTo (const juce::String& address, int port, const juce::OSCMessage& message)
{
    return sender.connectToSocket (socket, address, port) && sender.send (message);
}

bool OscTestPeer::reply (const juce::OSCMessage& message)
{
    return sendTo (lastSender, lastSenderPort, message);
}

juce::OSCMessage oscMessage (const juce::String& address)
{
    return juce::OSCMessage (juce::OSCAddressPattern (address));
}

juce::OSCMessage oscMessage (const juce::String& address, juce::OSCArgument a)
{
    auto message = oscMessage (address);
    message.addArgument (a);
    return message;
}

juce::OSCMessage oscMessage (const juce::String& address, juce::OSCArgument a, juce::OSCArgument b, juce::OSCArgument c)
{
    auto message = oscMessage (address, a);
    message.addArgument (b);
    message.addArgument (c);
    return message;
}
