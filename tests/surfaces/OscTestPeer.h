#pragma once

#include <juce_osc/juce_osc.h>

#include <optional>

// A stand-in for a networked console: a real UDP socket bound to a loopback
// address and a console's fixed port. It reads what the bridge sends (with
// the sender's address) and answers from its own address and port, as a
// real console does. Test thread only.
class OscTestPeer final
{
public:
    struct Received
    {
        juce::OSCMessage message{juce::OSCAddressPattern ("/none")};
        juce::String senderAddress;
        int senderPort = 0;
    };

    OscTestPeer (const juce::String& address, int port);

    bool isBound() const noexcept { return bound; }

    // The next datagram decoded as one OSC message; none after the timeout.
    std::optional<Received> receive (int timeoutMs = 2000);

    // True when nothing arrives within the time.
    bool receivesNothing (int timeMs = 150);

    // Sends a message from this peer's address and port.
    bool sendTo (const juce::String& address, int port, const juce::OSCMessage& message);

    // Answers the sender of the last received message.
    bool reply (const juce::OSCMessage& message);

private:
    juce::DatagramSocket socket{false};
    juce::OSCSender sender;
    bool bound = false;
    juce::String lastSender;
    int lastSenderPort = 0;
};

juce::OSCMessage oscMessage (const juce::String& address);
juce::OSCMessage oscMessage (const juce::String& address, juce::OSCArgument a);
juce::OSCMessage oscMessage (const juce::String& address, juce::OSCArgument a, juce::OSCArgument b, juce::OSCArgument c);
