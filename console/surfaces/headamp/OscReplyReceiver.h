#pragma once

#include <juce_osc/juce_osc.h>

#include <deque>
#include <functional>
#include <mutex>

// Reads OSC replies from the link's UDP socket on a thread of its own and
// hands them to the message thread. Only datagrams whose sender is one of the
// console's own addresses are decoded and passed on: a reply from anyone
// else could forge a routing answer and steer gain writes to another input.
// JUCE's OSCReceiver cannot do this (it never tells the sender).
class OscReplyReceiver final : private juce::Thread, private juce::AsyncUpdater
{
public:
    using Handler = std::function<void (const juce::OSCMessage&)>;

    // Message thread. The socket must be bound and outlive this object;
    // allowedSenders are dotted IPv4 addresses. Starts reading at once.
    OscReplyReceiver (juce::DatagramSocket& socket, juce::StringArray allowedSenders, Handler handler);

    // Message thread. Stops the reading thread; replies not yet handed on are dropped.
    ~OscReplyReceiver() override;

    bool isReading() const { return isThreadRunning(); }

    // The addresses a host name or dotted address stands for (IPv4 only, as
    // the link's socket is). Message thread: may wait for name resolution.
    static juce::StringArray resolveIPv4 (const juce::String& host);

    // Replies waiting for the message thread beyond this are dropped.
    static constexpr size_t maxPending = 256;

private:
    void run() override;               // reading thread
    void handleAsyncUpdate() override; // message thread

    juce::DatagramSocket& socket;
    const juce::StringArray allowedSenders;
    Handler handler;

    std::mutex pendingLock;
    std::deque<juce::OSCMessage> pending;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscReplyReceiver)
};
