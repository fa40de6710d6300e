#pragma once

#include "HttpRequestBuffer.h"
#include "RemoteControlQueue.h"
#include "TcpSocket.h"
#include "WorkerThreads.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class MonitorStreamRing;

// The console's built-in HTTP/1.1 server for phones and a second console on
// the local network: pairing by PIN and bearer token, published state texts,
// the control queue and the monitor stream. One request per connection.
//
// It never touches the mixer: requests only read texts the message thread
// stored, append to the control queue, renew the monitor lease and set the
// frame-request flag. The main lock guards the queue, the texts, the pairing
// data and the generation; the monitor lock guards the monitor lease and every
// provider call; the two are never held together.
//
// Threads: the accept loop ("VELK mobile remote"), 4 request threads, a
// 1-thread frame encoder pool, and the message thread for everything public.
// The accept loop also waits for a connection's first byte and for the rest
// of a paused request, so a slow or silent client holds no request thread.
class RemoteControlServer final : public juce::Thread
{
public:
    using Clock = std::function<juce::int64()>;
    using PacketProvider = std::function<juce::MemoryBlock (int bits)>;

    static constexpr int defaultPort = 47820;
    // Both limits count requests from their first byte until closed.
    static constexpr int maxOpenConnections = 12;
    // One client address (a phone, a second console, or one that misbehaves)
    // holds at most half of the connections, so the others are still heard.
    // A phone's page needs up to six at once while a browser loads it.
    static constexpr int maxConnectionsPerAddress = 6;
    static constexpr int requestThreads = 4;
    // Connections that have sent nothing yet wait in the accept loop, not on a
    // request thread, and count in neither limit above. Past this many, the
    // oldest of the address holding the most is closed unanswered, so one
    // address's flood closes its own and not a phone's.
    static constexpr int maxSilentConnections = 32;
    // Counted per client address: a guesser locks out only itself. Only PINs
    // compared count: an attempt refused by a lock-out does not lengthen it,
    // and its answer {"ok": false, "locked": true, "seconds": n} says how long
    // is left; a wrong PIN's answer stays {"ok": false}.
    static constexpr int pairAttemptsBeforeLock = 5;
    static constexpr juce::int64 pairLockMilliseconds = 60000;
    // Over every address together, at most this many PINs are compared and
    // refused within one lock-out period: four addresses' worth. Many
    // addresses then guess no faster than four, while one address alone (five
    // a period, then locked out) never uses it up for the others.
    static constexpr int pairRefusalsPerPeriodAllAddresses = 4 * pairAttemptsBeforeLock;
    // Pairing records kept at most; beyond it, records not locked out are forgotten.
    static constexpr size_t maxPairingRecords = 1024;
    static constexpr juce::int64 monitorLeaseMilliseconds = 1500;
    static constexpr juce::int64 monitorStreamMilliseconds = 30000;

    // Message thread. Times are 64-bit monotonic milliseconds; tests may give
    // their own clock.
    explicit RemoteControlServer (Clock clock = {});
    ~RemoteControlServer() override;

    // Message thread. Listens on the port (clamped to 1024-65535) of every
    // interface, or of one IPv4 address when given, with a new PIN and token.
    // True also when already running; false with the error text otherwise.
    bool start (int port, const juce::String& bindAddress = {});

    // Message thread: closes every socket, waits for every thread, forgets the
    // PIN, token, queue and texts. Harmless when stopped.
    void stop();

    // Message thread: {"enabled", "port", "pin", "error", "urls"} for the remote page.
    juce::var status();

    // Any thread.
    bool isRunning() const noexcept { return running.load(); }

    // The main lock, for the console's tick and its plug-in window step.
    juce::CriticalSection& getLock() noexcept { return lock; }

    // Message thread (console tick): every queued command, front to back; the
    // queue is left empty.
    std::vector<juce::var> takeQueuedCommands();

    // Message thread (console tick): single-line JSON texts served to phones.
    // Stored only while the server runs, so a stopped server keeps "{}";
    // answers whether the text was stored.
    bool publishStateText (const juce::String& json);
    bool publishFastText (const juce::String& json);

    // Message thread, at the console's construction: the monitor routes exist
    // only while a provider is set. It is called under the monitor lock.
    void setProvider (PacketProvider newProvider);

    // The console's provider over the engine's monitor ring: audio only while
    // remote audio is allowed, else packets without frames. Both must outlive
    // the server's running time.
    static PacketProvider makeRingProvider (MonitorStreamRing& ring, const std::atomic<bool>& remoteAudioAllowed);

    // Plug-in window frames, message thread (the console's frame step).
    bool exchangeFrameRequested (bool newValue) noexcept { return frameRequested.exchange (newValue); }
    bool exchangeEncoderBusy (bool newValue) noexcept { return encoderBusy.exchange (newValue); }
    juce::uint64 getGeneration();
    void addFrameJob (std::function<void()> job);
    // Frame thread: stores the text only while the server runs and its
    // generation is still the job's (the session may have ended meanwhile).
    bool publishFrameText (const juce::String& json, juce::uint64 jobGeneration);
    juce::String getFrameText();
    // Ends the phone's plug-in window session: older frames are dropped.
    void endPluginWindowSession();

    // Any thread.
    static bool isPrivateLanAddress (const juce::String& ipv4);
    static bool tokensMatch (const juce::String& a, const juce::String& b) noexcept;

private:
    class RequestJob;
    struct PendingRequest;
    using PendingList = std::vector<std::unique_ptr<PendingRequest>>;

    void run() override;
    // Accept loop: a new connection joins those waiting for their first byte.
    void takeSilent (PendingList& waiting, std::unique_ptr<TcpConnection> connection);
    // Under the lock: counts a connection whose request has begun, or
    // answers false past the limits.
    bool admit (TcpConnection& connection);
    void forgetConnection (TcpConnection* connection);
    // Request thread: reads and answers the request; true when it paused,
    // to be handed back to the accept loop with park.
    bool handleRequest (PendingRequest& pending);
    void park (std::unique_ptr<PendingRequest> pending);
    void refuseUnread (TcpConnection& connection, int code, const char* text);
    void answer (TcpConnection& connection, const HttpRequestBuffer::Request& request);
    juce::String pair (const juce::String& body, const juce::String& clientAddress);
    bool tokenPasses (const juce::String& head);
    void queueControl (TcpConnection& connection, const juce::String& body, bool isBatch);
    bool takeMonitor (const juce::String& id, juce::int64 now); // under monitorLock
    void sendMonitorPacket (TcpConnection& connection, const juce::String& head);
    void streamMonitor (TcpConnection& connection, const juce::String& head);
    bool hasProvider();

    static void sendResponse (TcpConnection& connection, int code, const juce::String& contentType, const juce::String& body);
    static bool writeAll (TcpConnection& connection, const void* data, size_t numBytes);

    Clock clock;
    PacketProvider provider;

    juce::CriticalSection lock;
    std::unique_ptr<TcpListener> listener;
    WorkerThreads requestPool{"Mobile HTTP", requestThreads};
    // Connections whose request has begun, until closed; counted per address.
    std::set<TcpConnection*> openConnections;
    std::map<juce::String, int> connectionsByAddress;
    // Paused requests handed back to the accept loop by request threads.
    PendingList parked;
    // The accept loop's wait, while running: a stopped server holds no handle.
    std::unique_ptr<TcpWaitSet> waitSet;

    juce::CriticalSection monitorLock;
    RemoteControlQueue queue;
    juce::String stateText{"{}"}, fastText{"{}"};
    juce::String pin, token, error;
    juce::String frameText{"{}"};
    WorkerThreads framePool{"Remote frames", 1};
    std::atomic<bool> encoderBusy{false}, frameRequested{false};
    juce::uint64 generation = 0;
    std::atomic<bool> running{false};
    int port = defaultPort;

    struct PairingRecord
    {
        int failures = 0;          // refused attempts since the last lock-out
        juce::int64 lockUntil = 0; // pairing refused while the clock is below it
    };

    std::map<juce::String, PairingRecord> pairingByAddress;
    // When the PINs compared and refused in the last lock-out period were
    // tried, oldest first (any address; at most the ceiling above).
    std::deque<juce::int64> recentRefusals;
    juce::String monitorHolder;
    juce::int64 monitorLeaseUntil = 0;
    int monitorStreamGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControlServer)
};
