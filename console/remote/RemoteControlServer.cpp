#include "RemoteControlServer.h"

#include "io/BoundedReader.h"

#include "MonitorStreamRing.h"
#include "RemotePageResources.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace
{
// A phone's browser opens a connection ahead of a page load and sends on it
// when the load needs it, often hundreds of milliseconds later; Wi-Fi sends a
// lost piece again only after 200 ms or more. Both waits run in the accept
// loop, where they hold no request thread.
constexpr juce::int64 firstByteWaitMs = 2000;
constexpr juce::int64 pauseWaitMs = 1000;
// A request thread waits this long for the next piece before it hands the
// paused request back to the accept loop: pieces sent together are read at
// once, and a slow client holds a thread at most this long per piece.
constexpr int pieceWaitOnThreadMs = 50;
constexpr int maxReads = 12;
constexpr int readChunkBytes = 4096;
constexpr int writeWaitMs = 250;
constexpr int streamPauseMs = 12;

const char* reasonFor (int code)
{
    switch (code)
    {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 501:
        return "Not Implemented";
    default:
        return "Bad Request";
    }
}

juce::String lowerHex (uint64_t value)
{
    char text[24];
    std::snprintf (text, sizeof (text), "%" PRIx64, value);
    return text;
}

juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();

    for (auto& [name, value] : members)
        object->setProperty (name, value);

    return juce::var (object);
}

juce::String multiLineJson (const juce::var& value)
{
    return juce::JSON::toString (value, false, 15);
}
} // namespace

//==============================================================================
// One accepted connection and what has come of its request. The accept loop
// owns it while it waits to be read, a request job while it is read and
// answered; deleting it closes the connection.
struct RemoteControlServer::PendingRequest
{
    PendingRequest (RemoteControlServer& s, std::unique_ptr<TcpConnection> c) : server (s), connection (std::move (c)) {}

    // Gives its place among the requests being answered back before closing.
    ~PendingRequest()
    {
        if (admitted)
            server.forgetConnection (connection.get());
    }

    RemoteControlServer& server;
    std::unique_ptr<TcpConnection> connection;
    HttpRequestBuffer request;
    int reads = 0;
    bool admitted = false;     // its request has begun: counted in the limits
    bool paused = false;       // waited for its next piece in the accept loop
    juce::int64 heardAt = 0;   // monotonic: when its last piece was read
    juce::int64 waitUntil = 0; // closed unanswered when nothing came by then
};

// Runs one readable connection's request; the pool deletes it when done.
class RemoteControlServer::RequestJob final : public WorkerThreads::Job
{
public:
    RequestJob (RemoteControlServer& s, std::unique_ptr<PendingRequest> p) : server (s), pending (std::move (p)) {}

    void run() override
    {
        if (server.running.load() && server.handleRequest (*pending))
            server.park (std::move (pending));
    }

private:
    RemoteControlServer& server;
    std::unique_ptr<PendingRequest> pending;
};

//==============================================================================
RemoteControlServer::RemoteControlServer (Clock c) : juce::Thread ("VELK mobile remote"), clock (std::move (c))
{
    if (!clock)
        clock = [] { return MonitorStreamRing::monotonicMilliseconds(); };
}

RemoteControlServer::~RemoteControlServer()
{
    stop();
}

bool RemoteControlServer::start (int newPort, const juce::String& bindAddress)
{
    const juce::ScopedLock sl (lock);

    if (running.load())
        return true;

    newPort = juce::jlimit (1024, 65535, newPort);

    auto newListener = std::make_unique<TcpListener>();

    if (!newListener->open (newPort, bindAddress))
    {
        error = "Port remote tidak tersedia. Coba port lain atau periksa firewall.";
        return false;
    }

    const auto newPin = SecureRandom::below (1000000);
    uint64_t tokenParts[2]{};

    if (!newPin || !SecureRandom::fill (tokenParts, sizeof (tokenParts)))
    {
        error = "Secure random source unavailable";
        return false;
    }

    listener = std::move (newListener);
    waitSet = std::make_unique<TcpWaitSet>();
    pin = juce::String ((juce::int64)*newPin).paddedLeft ('0', 6);
    token = lowerHex (tokenParts[0]) + lowerHex (tokenParts[1]);
    port = newPort;
    error.clear();
    running = true;
    startThread();
    return true;
}

void RemoteControlServer::stop()
{
    running = false;

    {
        // Wakes the accept loop and every request blocked on its socket.
        const juce::ScopedLock sl (lock);

        if (listener != nullptr)
            listener->shutdown();

        for (auto* c : openConnections)
            c->shutdown();
    }

    if (waitSet != nullptr)
        waitSet->wake();

    stopThread (-1);
    requestPool.removeAllJobs();
    framePool.removeAllJobs();

    // The accept loop closed those it watched; a request paused just before
    // the stop may still be here. Closed outside the lock they give back.
    PendingList leftOver;

    {
        const juce::ScopedLock sl (lock);
        leftOver.swap (parked);
    }

    leftOver.clear();

    const juce::ScopedLock sl (lock);
    listener.reset();
    waitSet.reset();
    pin.clear();
    token.clear();
    fastText = "{}";
    stateText = "{}";
    queue.clear();
    pairingByAddress.clear();
    recentRefusals.clear();
    ++generation;
    frameText = "{}";
    frameRequested = false;
    encoderBusy = false;
}

juce::var RemoteControlServer::status()
{
    const bool enabled = running.load();

    // Interfaces are listed before the lock: request threads never wait on it.
    const auto addresses = enabled ? juce::IPAddress::getAllAddresses (false) : juce::Array<juce::IPAddress>();

    const juce::ScopedLock sl (lock);
    juce::Array<juce::var> urls;

    for (auto& address : addresses)
        if (!address.isNull() && isPrivateLanAddress (address.toString()))
            urls.add ("http://" + address.toString() + ":" + juce::String (port));

    return jsonObject ({{"enabled", enabled}, {"port", port}, {"pin", pin}, {"error", error}, {"urls", urls}});
}

bool RemoteControlServer::isPrivateLanAddress (const juce::String& ip)
{
    if (ip.startsWith ("10.") || ip.startsWith ("192.168."))
        return true;

    if (!ip.startsWith ("172."))
        return false;

    const auto second = ip.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf (".", false, false);
    return second.containsOnly ("0123456789") && second.isNotEmpty() && second.getIntValue() >= 16 && second.getIntValue() <= 31;
}

bool RemoteControlServer::tokensMatch (const juce::String& a, const juce::String& b) noexcept
{
    // Time does not depend on where the texts differ, only on their lengths.
    const auto* x = a.toRawUTF8();
    const auto* y = b.toRawUTF8();
    const auto lx = a.getNumBytesAsUTF8();
    const auto ly = b.getNumBytesAsUTF8();
    const auto longest = juce::jmax (lx, ly);

    unsigned difference = lx == ly ? 0u : 1u;

    for (size_t i = 0; i < longest; ++i)
        difference |= (unsigned)(unsigned char)(i < lx ? x[i] : 0) ^ (unsigned)(unsigned char)(i < ly ? y[i] : 0);

    return difference == 0;
}

std::vector<juce::var> RemoteControlServer::takeQueuedCommands()
{
    const juce::ScopedLock sl (lock);
    return queue.takeAll();
}

bool RemoteControlServer::publishStateText (const juce::String& json)
{
    const juce::ScopedLock sl (lock);

    if (!running.load())
        return false;

    stateText = json;
    return true;
}

bool RemoteControlServer::publishFastText (const juce::String& json)
{
    const juce::ScopedLock sl (lock);

    if (!running.load())
        return false;

    fastText = json;
    return true;
}

void RemoteControlServer::setProvider (PacketProvider newProvider)
{
    const juce::ScopedLock sl (monitorLock);
    provider = std::move (newProvider);
}

RemoteControlServer::PacketProvider RemoteControlServer::makeRingProvider (MonitorStreamRing& ring,
                                                                           const std::atomic<bool>& remoteAudioAllowed)
{
    return [&ring, &remoteAudioAllowed] (int bits)
    { return remoteAudioAllowed.load() ? ring.readPacket (bits) : MonitorStreamRing::emptyPacket (bits); };
}

bool RemoteControlServer::hasProvider()
{
    const juce::ScopedLock sl (monitorLock);
    return provider != nullptr;
}

juce::uint64 RemoteControlServer::getGeneration()
{
    const juce::ScopedLock sl (lock);
    return generation;
}

void RemoteControlServer::addFrameJob (std::function<void()> job)
{
    framePool.add (std::move (job));
}

bool RemoteControlServer::publishFrameText (const juce::String& json, juce::uint64 jobGeneration)
{
    const juce::ScopedLock sl (lock);

    if (!running.load() || generation != jobGeneration)
        return false;

    frameText = json;
    return true;
}

juce::String RemoteControlServer::getFrameText()
{
    const juce::ScopedLock sl (lock);
    return frameText;
}

void RemoteControlServer::endPluginWindowSession()
{
    const juce::ScopedLock sl (lock);
    ++generation;
    frameText = "{}";
}

//==============================================================================
void RemoteControlServer::run()
{
    // Connections waiting for their first byte or for the rest of a paused
    // request, oldest first. Only this thread touches the list.
    PendingList waiting;
    std::vector<TcpConnection*> watched;
    std::vector<bool> readable;

    while (!threadShouldExit() && running.load())
    {
        TcpListener* current = nullptr;

        {
            const juce::ScopedLock sl (lock);
            current = listener.get();

            for (auto& p : parked)
                waiting.push_back (std::move (p));

            parked.clear();
        }

        // The listener is deleted only after this thread has ended.
        if (current == nullptr)
        {
            sleep (20);
            continue;
        }

        // Those whose wait is over are closed unanswered.
        auto now = MonitorStreamRing::monotonicMilliseconds();
        std::erase_if (waiting, [now] (const auto& p) { return now >= p->waitUntil; });

        juce::int64 timeoutMs = 50;
        watched.clear();

        for (auto& p : waiting)
        {
            timeoutMs = juce::jmin (timeoutMs, p->waitUntil - now);
            watched.push_back (p->connection.get());
        }

        const bool incoming = waitSet->wait (*current, watched, readable, (int)juce::jmax (juce::int64 (0), timeoutMs));

        // Readable ones go to the request threads, in the order they came.
        for (size_t i = 0; i < waiting.size(); ++i)
        {
            if (!readable[i])
                continue;

            auto pending = std::move (waiting[i]);

            if (!pending->admitted)
            {
                const juce::ScopedLock sl (lock);
                pending->admitted = admit (*pending->connection);
            }

            if (pending->admitted)
                requestPool.add (std::make_unique<RequestJob> (*this, std::move (pending)));
            // else closed unanswered: too many requests, or too many from its address
        }

        std::erase (waiting, nullptr);

        if (!incoming)
            continue;

        auto connection = current->accept();

        if (connection == nullptr)
        {
            sleep (20);
            continue;
        }

        if (running.load())
            takeSilent (waiting, std::move (connection));
    }

    // Closed here, outside the lock they give back.
    waiting.clear();
}

void RemoteControlServer::takeSilent (PendingList& waiting, std::unique_ptr<TcpConnection> connection)
{
    const auto& newcomer = connection->getPeerAddress();
    std::map<juce::String, int> silentByAddress;
    int silent = 0;

    for (auto& p : waiting)
        if (!p->admitted)
        {
            ++silentByAddress[p->connection->getPeerAddress()];
            ++silent;
        }

    if (silent >= maxSilentConnections)
    {
        // The oldest of the address that holds the most (the newcomer counted).
        ++silentByAddress[newcomer];
        int most = 0;

        for (auto& [from, count] : silentByAddress)
            most = juce::jmax (most, count);

        const auto oldest =
            std::find_if (waiting.begin(), waiting.end(),
                          [&] (const auto& p) { return !p->admitted && silentByAddress[p->connection->getPeerAddress()] == most; });

        if (oldest != waiting.end())
            waiting.erase (oldest);
    }

    auto pending = std::make_unique<PendingRequest> (*this, std::move (connection));
    pending->waitUntil = MonitorStreamRing::monotonicMilliseconds() + firstByteWaitMs;
    waiting.push_back (std::move (pending));
}

bool RemoteControlServer::admit (TcpConnection& connection)
{
    auto& fromAddress = connectionsByAddress[connection.getPeerAddress()];

    if (!running.load() || (int)openConnections.size() >= maxOpenConnections || fromAddress >= maxConnectionsPerAddress)
    {
        if (fromAddress == 0)
            connectionsByAddress.erase (connection.getPeerAddress());

        return false;
    }

    openConnections.insert (&connection);
    ++fromAddress;
    return true;
}

void RemoteControlServer::forgetConnection (TcpConnection* connection)
{
    const juce::ScopedLock sl (lock);

    if (openConnections.erase (connection) == 0)
        return;

    const auto counted = connectionsByAddress.find (connection->getPeerAddress());

    if (counted != connectionsByAddress.end() && --counted->second <= 0)
        connectionsByAddress.erase (counted);
}

void RemoteControlServer::park (std::unique_ptr<PendingRequest> pending)
{
    {
        const juce::ScopedLock sl (lock);

        // After a stop began, nobody would watch it: closed below.
        if (running.load())
            parked.push_back (std::move (pending));
    }

    // Request threads have all finished before a stop deletes it.
    waitSet->wake();
}

//==============================================================================
bool RemoteControlServer::handleRequest (PendingRequest& pending)
{
    auto& connection = *pending.connection;
    auto& reads = pending.reads;
    char chunk[readChunkBytes];

    for (;;)
    {
        auto state = HttpRequestBuffer::Status::incomplete;

        // Back from a pause, the accept loop's wait stands for the one below.
        if (!pending.paused)
        {
            const auto n = connection.receiveSome (chunk, readChunkBytes);

            if (n <= 0)
            {
                if (reads != 0)
                    return false;

                juce::Thread::sleep (20);
                reads = 1;
                continue;
            }

            pending.heardAt = MonitorStreamRing::monotonicMilliseconds();
            state = pending.request.append (chunk, (size_t)n);
        }

        if (state == HttpRequestBuffer::Status::incomplete)
        {
            if (!pending.paused && !connection.waitReadable (pieceWaitOnThreadMs))
            {
                // The next piece is awaited in the accept loop.
                pending.paused = true;
                pending.waitUntil = pending.heardAt + pauseWaitMs;
                return true;
            }

            pending.paused = false;

            if (++reads >= maxReads)
                state = pending.request.finishEarly();
        }

        if (state == HttpRequestBuffer::Status::tooLarge)
            refuseUnread (connection, 413, "request too large");
        else if (state == HttpRequestBuffer::Status::invalid)
            refuseUnread (connection, 400, "invalid request");
        else if (state == HttpRequestBuffer::Status::unsupported)
            refuseUnread (connection, 501, "transfer coding not supported");
        else if (state == HttpRequestBuffer::Status::complete)
            answer (connection, pending.request.parse());
        else
            continue;

        return false;
    }
}

void RemoteControlServer::refuseUnread (TcpConnection& connection, int code, const char* text)
{
    sendResponse (connection, code, "text/plain", text);

    // Closing with unread bytes would reset the connection and could destroy
    // the answer before the client reads it: drain briefly first.
    connection.shutdownWrite();
    char scrap[4096];
    const auto until = MonitorStreamRing::monotonicMilliseconds() + 250;

    for (int total = 0; total < (1 << 20) && MonitorStreamRing::monotonicMilliseconds() < until && connection.waitReadable (50);)
    {
        const auto n = connection.receiveSome (scrap, (int)sizeof (scrap));

        if (n <= 0)
            break;

        total += n;
    }
}

void RemoteControlServer::answer (TcpConnection& connection, const HttpRequestBuffer::Request& r)
{
    const auto& method = r.method;
    const auto& path = r.path;

    if (method == "GET" && (path == "/" || path == "/index.html"))
        return sendResponse (connection, 200, "text/html; charset=utf-8", RemotePageResources::page());

    if (method == "GET" && path == "/manifest.webmanifest")
        return sendResponse (connection, 200, "application/manifest+json", RemotePageResources::manifest());

    if (method == "GET" && path == "/logo.svg")
        return sendResponse (connection, 200, "image/svg+xml", RemotePageResources::logo());

    if (method == "GET" && path == "/api/status")
        return sendResponse (connection, 200, "application/json", multiLineJson (jsonObject ({{"enabled", running.load()}})));

    if (method == "POST" && path == "/api/pair")
        return sendResponse (connection, 200, "application/json", pair (r.body, connection.getPeerAddress()));

    if (!tokenPasses (r.head))
        return sendResponse (connection, 401, "application/json", R"({"error":"Pairing required"})");

    if (method == "GET" && (path == "/api/state" || path == "/api/fast" || path == "/api/plugin-gui"))
    {
        if (path == "/api/plugin-gui")
            frameRequested = true;

        juce::String text;

        {
            const juce::ScopedLock sl (lock);
            text = path == "/api/state" ? stateText : path == "/api/fast" ? fastText : frameText;
        }

        return sendResponse (connection, 200, "application/json", text);
    }

    if (method == "GET" && path == "/api/monitor-stream" && hasProvider())
        return streamMonitor (connection, r.head);

    if (method == "GET" && path == "/api/monitor" && hasProvider())
        return sendMonitorPacket (connection, r.head);

    if (method == "POST" && (path == "/api/control" || path == "/api/control-batch"))
        return queueControl (connection, r.body, path == "/api/control-batch");

    sendResponse (connection, 404, "application/json", R"({"error":"Not found"})");
}

bool RemoteControlServer::tokenPasses (const juce::String& head)
{
    const auto authorization = HttpRequestBuffer::headerValue (head, "Authorization");

    const juce::ScopedLock sl (lock);
    return running.load() && token.isNotEmpty() && tokensMatch (authorization, "Bearer " + token);
}

juce::String RemoteControlServer::pair (const juce::String& body, const juce::String& clientAddress)
{
    const auto parsed = BoundedReader::parseJson (body, BoundedReader::requestBody).value;
    const auto member = parsed.getProperty ("pin", {});
    juce::String tried;

    if (member.isString() || member.isInt() || member.isInt64() || member.isDouble())
        tried = member.toString();

    bool accepted = false;
    juce::String tokenToGive;
    int secondsLeft = 0; // above 0 when refused by a lock-out

    {
        const juce::ScopedLock sl (lock);
        const auto now = clock();

        if (pairingByAddress.size() >= maxPairingRecords && pairingByAddress.count (clientAddress) == 0)
        {
            // Many addresses failed: forget those not locked out first, and
            // only then the lock-out that ends soonest, so memory stays bounded.
            std::erase_if (pairingByAddress, [now] (const auto& entry) { return now >= entry.second.lockUntil; });

            if (pairingByAddress.size() >= maxPairingRecords)
                pairingByAddress.erase (std::min_element (pairingByAddress.begin(), pairingByAddress.end(),
                                                          [] (const auto& a, const auto& b)
                                                          { return a.second.lockUntil < b.second.lockUntil; }));
        }

        const auto known = pairingByAddress.find (clientAddress);
        const auto lockUntil = known != pairingByAddress.end() ? known->second.lockUntil : 0;

        while (!recentRefusals.empty() && now - recentRefusals.front() >= pairLockMilliseconds)
            recentRefusals.pop_front();

        // Past the ceiling no PIN is compared, the right one included, until
        // the oldest refusal is a period old: a guess is then worth nothing.
        const bool ceilingReached = recentRefusals.size() >= (size_t)pairRefusalsPerPeriodAllAddresses;
        const auto lockedUntil = juce::jmax (lockUntil, ceilingReached ? recentRefusals.front() + pairLockMilliseconds : juce::int64 (0));
        const bool compared = running.load() && now >= lockedUntil && pin.isNotEmpty();
        accepted = compared && tokensMatch (tried, pin);

        if (accepted)
        {
            tokenToGive = token;
        }
        else if (compared)
        {
            recentRefusals.push_back (now);

            if (auto& record = pairingByAddress[clientAddress]; ++record.failures >= pairAttemptsBeforeLock)
            {
                record.failures = 0;
                record.lockUntil = now + pairLockMilliseconds;
            }
        }
        else if (now < lockedUntil)
        {
            // Refused unseen: it neither counts nor lengthens the lock-out, so
            // the operator retrying with the right PIN only learns how long to wait.
            secondsLeft = (int)((lockedUntil - now + 999) / 1000);
        }
    }

    if (accepted)
        return multiLineJson (jsonObject ({{"ok", true}, {"token", tokenToGive}}));

    if (secondsLeft > 0)
        return multiLineJson (jsonObject ({{"ok", false}, {"locked", true}, {"seconds", secondsLeft}}));

    return multiLineJson (jsonObject ({{"ok", false}}));
}

void RemoteControlServer::queueControl (TcpConnection& connection, const juce::String& body, bool isBatch)
{
    const auto commands =
        RemoteControlQueue::commandsOfRequest (BoundedReader::parseJson (body, BoundedReader::requestBody).value, isBatch);

    if (commands.isEmpty())
        return sendResponse (connection, 400, "application/json", R"({"error":"Invalid command batch"})");

    bool queued = false;

    {
        const juce::ScopedLock sl (lock);
        queued = queue.accept (commands);
    }

    if (queued)
        sendResponse (connection, 202, "application/json", R"({"queued":true})");
    else
        sendResponse (connection, 413, "application/json", R"({"error":"Control queue full"})");
}

//==============================================================================
bool RemoteControlServer::takeMonitor (const juce::String& id, juce::int64 now)
{
    if (id.isEmpty() || (id != monitorHolder && monitorLeaseUntil - now > 0))
        return false;

    monitorHolder = id;
    monitorLeaseUntil = now + monitorLeaseMilliseconds;
    return true;
}

static int monitorBits (const juce::String& head)
{
    return HttpRequestBuffer::headerValue (head, "X-Monitor-Bits") == "24" ? 24 : 16;
}

static constexpr const char* monitorInUse = R"({"error":"Monitor is in use on another phone"})";
// A request without the phone's id is malformed, not a second phone.
static constexpr const char* monitorIdMissing = R"({"error":"Missing X-Monitor-Id"})";

void RemoteControlServer::sendMonitorPacket (TcpConnection& connection, const juce::String& head)
{
    const auto id = HttpRequestBuffer::headerValue (head, "X-Monitor-Id");

    if (id.isEmpty())
        return sendResponse (connection, 400, "application/json", monitorIdMissing);

    // The whole answer is written under the monitor lock.
    const juce::ScopedLock sl (monitorLock);

    if (!takeMonitor (id, clock()))
        return sendResponse (connection, 400, "application/json", monitorInUse);

    const auto packet = provider != nullptr ? provider (monitorBits (head)) : MonitorStreamRing::emptyPacket (monitorBits (head));
    const auto answerHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-store\r\n"
                            "Connection: close\r\nContent-Length: " +
                            juce::String ((juce::int64)packet.getSize()) + "\r\n\r\n";

    if (writeAll (connection, answerHead.toRawUTF8(), answerHead.getNumBytesAsUTF8()))
        writeAll (connection, packet.getData(), packet.getSize());
}

void RemoteControlServer::streamMonitor (TcpConnection& connection, const juce::String& head)
{
    const auto id = HttpRequestBuffer::headerValue (head, "X-Monitor-Id");
    const auto bits = monitorBits (head);
    int streamGeneration = 0;

    if (id.isEmpty())
        return sendResponse (connection, 400, "application/json", monitorIdMissing);

    {
        const juce::ScopedLock sl (monitorLock);

        if (!takeMonitor (id, clock()))
            return sendResponse (connection, 400, "application/json", monitorInUse);

        streamGeneration = ++monitorStreamGeneration;
    }

    static constexpr char streamHead[] = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                         "Cache-Control: no-store, no-transform\r\nTransfer-Encoding: chunked\r\n"
                                         "Connection: close\r\n\r\n";

    if (!writeAll (connection, streamHead, sizeof (streamHead) - 1))
        return;

    const auto started = clock();
    juce::MemoryOutputStream chunk;

    while (running.load())
    {
        const auto now = clock();

        if (now - started >= monitorStreamMilliseconds)
            break;

        juce::MemoryBlock packet;

        {
            const juce::ScopedLock sl (monitorLock);

            // A newer stream of this phone, or another phone, took over.
            if (monitorHolder != id || monitorStreamGeneration != streamGeneration || provider == nullptr)
                break;

            monitorLeaseUntil = now + monitorLeaseMilliseconds;
            packet = provider (bits);
        }

        chunk.reset();
        chunk << lowerHex (packet.getSize()) << "\r\n";
        chunk.write (packet.getData(), packet.getSize());
        chunk << "\r\n";

        if (!writeAll (connection, chunk.getData(), chunk.getDataSize()))
            return; // the phone is gone: no terminator

        juce::Thread::sleep (streamPauseMs);
    }

    writeAll (connection, "0\r\n\r\n", 5);
}

//==============================================================================
void RemoteControlServer::sendResponse (TcpConnection& connection, int code, const juce::String& contentType, const juce::String& body)
{
    const auto text = "HTTP/1.1 " + juce::String (code) + " " + reasonFor (code) + "\r\nContent-Type: " + contentType +
                      "\r\nContent-Length: " + juce::String ((juce::int64)body.getNumBytesAsUTF8()) +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n" + body;

    writeAll (connection, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool RemoteControlServer::writeAll (TcpConnection& connection, const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        if (!connection.waitWritable (writeWaitMs))
            return false;

        const auto n = connection.sendSome (bytes, (int)juce::jmin (numBytes, (size_t)65536));

        if (n <= 0)
            return false;

        bytes += n;
        numBytes -= (size_t)n;
    }

    return true;
}
