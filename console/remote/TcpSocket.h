#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The server's own thin layer over the operating system's TCP sockets, so a
// Windows form can be written behind the same interface. Sends never raise
// SIGPIPE (a phone that closes mid-answer must not end the program), and every
// wait is bounded so no request thread blocks on a silent peer.
class TcpConnection final
{
public:
    // peerAddress: the client's dotted IPv4 address, as accept saw it.
    explicit TcpConnection (int handle, juce::String peerAddress = {}) noexcept;
    ~TcpConnection(); // closes the connection

    // Any thread: the client's address, fixed at accept.
    const juce::String& getPeerAddress() const noexcept { return peerAddress; }

    // Request thread: waits up to timeoutMs; true when data (or the peer's
    // end) can be read / when bytes can be written.
    bool waitReadable (int timeoutMs) noexcept;
    bool waitWritable (int timeoutMs) noexcept;

    // Request thread: reads what is already there without waiting. Answers the
    // byte count, 0 when the peer has closed, -1 on error or when nothing waits.
    int receiveSome (void* buffer, int maxBytes) noexcept;

    // Request thread: sends what the socket takes now; -1 on error.
    int sendSome (const void* data, int numBytes) noexcept;

    // Request thread: tells the peer the answer is complete.
    void shutdownWrite() noexcept;

    // Any thread: makes blocked waits, reads and writes return at once. The
    // handle stays open until the owner deletes the connection.
    void shutdown() noexcept;

private:
    friend class TcpWaitSet;

    int handle = -1;
    const juce::String peerAddress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpConnection)
};

class TcpListener final
{
public:
    TcpListener() = default;
    ~TcpListener();

    // Owner's thread: listens on the port of the given IPv4 address (empty:
    // every interface). False when the address or port cannot be taken.
    bool open (int port, const juce::String& address);

    // Accept thread: takes the waiting connection; none after shutdown or on failure.
    std::unique_ptr<TcpConnection> accept();

    // Any thread: wakes a waiting accept; the handle stays open until deleted.
    void shutdown() noexcept;

private:
    friend class TcpWaitSet;

    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpListener)
};

// The accept thread's one wait over the listener and the connections it
// watches, which any thread can cut short.
class TcpWaitSet final
{
public:
    TcpWaitSet();
    ~TcpWaitSet();

    // Accept thread: waits up to timeoutMs until a connection waits at the
    // listener, one of the connections can be read (or its peer has gone), or
    // wake is called. readable gets one flag for each connection; answers
    // whether the listener has a connection waiting (or was shut down).
    bool wait (TcpListener& listener, const std::vector<TcpConnection*>& connections, std::vector<bool>& readable, int timeoutMs);

    // Any thread: makes the current or next wait return at once.
    void wake() noexcept;

private:
    int wakeHandle = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpWaitSet)
};
