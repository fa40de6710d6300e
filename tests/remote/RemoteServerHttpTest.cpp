#include "MonitorStreamRing.h"
#include "RemotePageResources.h"
#include "ServerFixture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iostream>
#include <set>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
using namespace remotetest;
using RemoteServer = ServerFixture;

std::string expectedAnswer (const char* statusLine, const char* type, const juce::String& body)
{
    return std::string ("HTTP/1.1 ") + statusLine + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string (body.getNumBytesAsUTF8()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n" + body.toStdString();
}

std::string rawExchange (const juce::String& address, int port, const std::string& requestBytes, int timeoutMs = 3000)
{
    RawClient c;
    EXPECT_TRUE (c.connect (address, port));
    c.send (requestBytes);
    std::string raw;
    EXPECT_TRUE (c.readUntilClosed (raw, timeoutMs));
    return raw;
}

TEST_F (RemoteServer, OpenRoutesAnswerByteForByte)
{
    ASSERT_TRUE (startServer());

    struct Case
    {
        const char* path;
        const char* type;
        juce::String body;
    };

    const Case cases[] = {
        {"/", "text/html; charset=utf-8", RemotePageResources::page()},
        {"/index.html", "text/html; charset=utf-8", RemotePageResources::page()},
        {"/manifest.webmanifest", "application/manifest+json", RemotePageResources::manifest()},
        {"/logo.svg", "image/svg+xml", RemotePageResources::logo()},
    };

    for (auto& c : cases)
        EXPECT_EQ (rawExchange (address, port, std::string ("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n"),
                   expectedAnswer ("200 OK", c.type, c.body))
            << c.path;

    // Status tells only whether the server runs: no PIN, port or address.
    const auto status = get ("/api/status");
    ASSERT_EQ (status.status, 200);
    EXPECT_EQ (status.header ("Content-Type"), "application/json");
    const auto json = juce::JSON::parse (juce::String (status.body));
    ASSERT_NE (json.getDynamicObject(), nullptr);
    EXPECT_EQ (json.getDynamicObject()->getProperties().size(), 1);
    EXPECT_TRUE ((bool)json["enabled"]);
}

TEST_F (RemoteServer, EveryOtherRouteNeedsExactlyTheBearerToken)
{
    ASSERT_TRUE (startServer());
    const auto token = pairToken();
    ASSERT_GE (token.length(), 2);
    ASSERT_LE (token.length(), 32);
    ASSERT_TRUE (token.containsOnly ("0123456789abcdef"));

    server->publishStateText (R"({"state":1})");
    server->publishFastText (juce::String::fromUTF8 ("{\"fast\":\"\xc3\xa9\"}"));

    const auto unauthorised = expectedAnswer ("401 Unauthorized", "application/json", R"({"error":"Pairing required"})");
    const auto notFound = expectedAnswer ("404 Not Found", "application/json", R"({"error":"Not found"})");

    struct AuthCase
    {
        std::string header;
        bool passes;
    };

    const AuthCase auths[] = {
        {"", false},
        {"Authorization: Bearer wrong\r\n", false},
        {"Authorization: bearer " + token.toStdString() + "\r\n", false},
        {"Authorization: Bearer  " + token.toStdString() + "\r\n", false},
        {"Authorization: Bearer " + token.toStdString() + "0\r\n", false},
        {"Authorization: Bearer " + token.dropLastCharacters (1).toStdString() + "\r\n", false},
        {"Authorization: " + token.toStdString() + "\r\n", false},
        {"Authorization: Bearer\r\n", false},
        {"X-Authorization: Bearer " + token.toStdString() + "\r\n", false},
        {"Authorization: Bearer " + token.toStdString() + "\r\n", true},
        {"aUtHoRiZaTiOn:   Bearer " + token.toStdString() + "  \r\n", true},
    };

    for (auto& auth : auths)
    {
        const auto send = [&] (const char* method, const char* path)
        { return rawExchange (address, port, std::string (method) + " " + path + " HTTP/1.1\r\n" + auth.header + "\r\n"); };

        SCOPED_TRACE (auth.header);

        if (!auth.passes)
        {
            for (auto path : {"/api/state", "/api/fast", "/api/plugin-gui", "/api/monitor", "/api/nothing", "/api/state?x=1"})
                EXPECT_EQ (send ("GET", path), unauthorised) << path;

            EXPECT_EQ (send ("POST", "/"), unauthorised);
            EXPECT_EQ (send ("GET", "/api/pair"), unauthorised);
            EXPECT_EQ (send ("DELETE", "/api/state"), unauthorised);
            continue;
        }

        EXPECT_EQ (send ("GET", "/api/state"), expectedAnswer ("200 OK", "application/json", R"({"state":1})"));
        EXPECT_EQ (send ("GET", "/api/fast"),
                   expectedAnswer ("200 OK", "application/json", juce::String::fromUTF8 ("{\"fast\":\"\xc3\xa9\"}")));

        server->exchangeFrameRequested (false);
        EXPECT_EQ (send ("GET", "/api/plugin-gui"), expectedAnswer ("200 OK", "application/json", "{}"));
        EXPECT_TRUE (server->exchangeFrameRequested (false));

        // Paths match exactly; no provider means no monitor routes.
        for (auto path : {"/api/state?x=1", "/api/state/", "/API/STATE", "/api/monitor", "/api/monitor-stream", "/nothing"})
            EXPECT_EQ (send ("GET", path), notFound) << path;

        EXPECT_EQ (send ("POST", "/api/state"), notFound);
        EXPECT_EQ (send ("get", "/api/state"), notFound);
        EXPECT_EQ (send ("GET", "/api/control"), notFound);
    }
}

TEST_F (RemoteServer, PairingGivesTheTokenOnlyForTheRightPin)
{
    ASSERT_TRUE (startServer (true));
    const auto current = pin();
    ASSERT_EQ (current.length(), 6);
    ASSERT_TRUE (current.containsOnly ("0123456789"));

    const auto wrong = juce::String ((current.getIntValue() + 1) % 1000000).paddedLeft ('0', 6);
    const auto refused = juce::JSON::parse (juce::String (pairWith (wrong).body));
    EXPECT_FALSE ((bool)refused["ok"]);
    EXPECT_FALSE (refused.hasProperty ("token"));

    const auto r = pairWith (current);
    EXPECT_EQ (r.status, 200);
    EXPECT_EQ (r.header ("Content-Type"), "application/json");
    const auto accepted = juce::JSON::parse (juce::String (r.body));
    EXPECT_TRUE ((bool)accepted["ok"]);
    EXPECT_TRUE (accepted["token"].toString().isNotEmpty());

    // A PIN sent as a JSON number matches only without a leading zero.
    const auto asNumber = post ("/api/pair", "{\"pin\":" + juce::String (current.getIntValue()).toStdString() + "}");
    EXPECT_EQ ((bool)juce::JSON::parse (juce::String (asNumber.body))["ok"], !current.startsWith ("0"));

    // Bodies that carry no PIN are refused, still with 200.
    for (auto body : {"", "not json", "{}", "[]", "{\"pin\":true}", "{\"pin\":null}", "{\"pin\":[1]}"})
    {
        const auto answer = post ("/api/pair", body);
        EXPECT_EQ (answer.status, 200) << body;
        EXPECT_FALSE ((bool)juce::JSON::parse (juce::String (answer.body))["ok"]) << body;
    }
}

TEST_F (RemoteServer, FiveRefusalsLockPairingForAMinuteThatAttemptsDuringItDoNotLengthen)
{
    ASSERT_TRUE (startServer (true));
    const auto right = pin();
    const auto wrong = right == "000000" ? juce::String ("000001") : juce::String ("000000");
    const auto answer = [this] (const juce::String& tried) { return juce::JSON::parse (juce::String (pairWith (tried).body)); };
    const auto ok = [&] (const juce::String& tried) { return (bool)answer (tried)["ok"]; };

    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (ok (wrong));

    EXPECT_TRUE (ok (right)); // four refusals do not lock

    EXPECT_FALSE (ok (wrong)); // fifth refusal since the last lock-out
    EXPECT_FALSE (ok (right));
    advanceClock (59999);
    EXPECT_FALSE (ok (right));
    advanceClock (1);
    EXPECT_TRUE (ok (right)); // counting restarted at the lock; the attempts during it did not count

    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (ok (wrong));

    EXPECT_TRUE (ok (right));
    EXPECT_FALSE (ok (wrong)); // five since the lock-out: locked again

    // Retries during the lock-out, right or wrong, are refused without counting.
    advanceClock (30000);
    for (int i = 0; i < 2 * RemoteControlServer::pairAttemptsBeforeLock; ++i)
        EXPECT_FALSE (ok (i % 2 == 0 ? right : wrong));

    advanceClock (29999);
    EXPECT_FALSE (ok (right));
    advanceClock (1);
    EXPECT_TRUE (ok (right)) << "the attempts during the lock-out lengthened it";

    // Nor did they count toward the next one: four refusals still do not lock.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (ok (wrong));

    EXPECT_TRUE (ok (right));
}

// The body as the phone reads it: a lock-out says so and how many whole
// seconds are left (rounded up); a wrong PIN keeps its bare refusal.
TEST_F (RemoteServer, ALockOutSaysSoWithTheSecondsLeftAndAWrongPinKeepsItsAnswer)
{
    ASSERT_TRUE (startServer (true));
    const auto right = pin();
    const auto wrong = right == "000000" ? juce::String ("000001") : juce::String ("000000");
    const auto body = [this] (const juce::String& tried) { return juce::String (pairWith (tried).body); };
    const auto refusedAsWrong = juce::JSON::toString (juce::JSON::parse (R"({"ok":false})"), false, 15);

    for (int i = 0; i < RemoteControlServer::pairAttemptsBeforeLock; ++i)
        EXPECT_EQ (body (wrong), refusedAsWrong) << "refusal " << i + 1;

    const struct
    {
        juce::int64 advance;
        int secondsLeft;
    } steps[] = {{0, 60}, {1, 60}, {999, 59}, {58000, 1}, {999, 1}};

    for (const auto& step : steps)
    {
        advanceClock (step.advance);

        for (const auto& tried : {right, wrong})
        {
            const auto answer = juce::JSON::parse (body (tried));
            EXPECT_FALSE ((bool)answer["ok"]);
            EXPECT_TRUE ((bool)answer["locked"]) << "after " << step.advance << " ms more";
            EXPECT_EQ ((int)answer["seconds"], step.secondsLeft) << "after " << step.advance << " ms more";
            EXPECT_FALSE (answer.hasProperty ("token"));
        }
    }

    advanceClock (1);
    EXPECT_EQ (body (wrong), refusedAsWrong) << "the lock-out is over: a wrong PIN is compared again";
    EXPECT_TRUE ((bool)juce::JSON::parse (body (right))["ok"]);
}

TEST_F (RemoteServer, StopAndStartGiveANewPinAndTokenAndForgetTheOldRun)
{
    ASSERT_TRUE (startServer (true));
    const auto oldPin = pin();
    const auto oldToken = pairToken();
    ASSERT_TRUE (oldToken.isNotEmpty());

    ASSERT_EQ (post ("/api/control", R"({"type":"mute"})", bearer (oldToken)).status, 202);
    server->publishStateText ("{\"a\":1}");

    for (int i = 0; i < 5; ++i)
        pairWith ("xxxxxx"); // locked out

    server->stop();
    EXPECT_FALSE (server->isRunning());
    EXPECT_FALSE (get ("/api/status").answered);
    EXPECT_TRUE (server->takeQueuedCommands().empty());
    EXPECT_EQ (server->status()["pin"].toString(), "");
    EXPECT_FALSE ((bool)server->status()["enabled"]);
    EXPECT_EQ (server->status()["urls"].size(), 0);

    server->stop(); // harmless twice
    EXPECT_FALSE (server->publishStateText ("{\"late\":1}")) << "a stopped server keeps its emptied texts";
    EXPECT_FALSE (server->publishFastText ("{\"late\":1}"));

    ASSERT_TRUE (server->start (port, address));
    const auto newToken = pairToken(); // no lock-out after a restart
    ASSERT_TRUE (newToken.isNotEmpty());
    EXPECT_NE (newToken, oldToken);
    EXPECT_EQ (get ("/api/state", bearer (oldToken)).status, 401);
    EXPECT_EQ (get ("/api/fast", bearer (newToken)).body, "{}");

    const auto state = get ("/api/state", bearer (newToken));
    EXPECT_EQ (state.status, 200);
    EXPECT_EQ (state.body, "{}");

    // The PIN changes too. A repeat is one in a million: a PIN that stays
    // over three more restarts is not drawn again.
    for (int restart = 0; restart < 3 && pin() == oldPin; ++restart)
    {
        server->stop();
        ASSERT_TRUE (server->start (port, address));
    }

    EXPECT_NE (pin(), oldPin);
}

// Holds every other thread of the process for a second, as a loaded machine
// may: each spends it in a signal handler.
void delayEveryOtherThread()
{
    struct sigaction late
    {
    };
    late.sa_handler = [] (int)
    {
        timespec second{1, 0};
        while (::nanosleep (&second, &second) != 0 && errno == EINTR)
        {
        }
    };
    ::sigaction (SIGUSR2, &late, nullptr);

    const auto self = (pid_t)::syscall (SYS_gettid);

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (const auto tid = task.getFileName().getIntValue(); tid > 0 && tid != self)
            ::syscall (SYS_tgkill, ::getpid(), tid, SIGUSR2);
}

TEST_F (RemoteServer, StoppingAndDeletingWaitForThreadsHoweverLateWithoutKillingThem)
{
    struct Log final : juce::Logger
    {
        void logMessage (const juce::String& m) override
        {
            const juce::ScopedLock sl (lock);
            text << m << "\n";
        }
        juce::CriticalSection lock;
        juce::String text;
    } log;
    juce::Logger::setCurrentLogger (&log);

    ASSERT_TRUE (startServer());
    ASSERT_TRUE (pairToken().isNotEmpty());

    // Requests stalled mid-head on every request thread, and more queued.
    std::vector<std::unique_ptr<RawClient>> clients;

    for (int i = 0; i < 6; ++i)
    {
        clients.push_back (std::make_unique<RawClient>());
        ASSERT_TRUE (clients.back()->connect (address, port, i < 3 ? "127.0.0.2" : "127.0.0.3"));
        clients.back()->send (i < 4 ? "GET /api/state HTTP/1.1\r\n" : "GET /api/status HTTP/1.1\r\n\r\n");
    }

    // And one that has sent nothing yet.
    clients.push_back (std::make_unique<RawClient>());
    ASSERT_TRUE (clients.back()->connect (address, port, "127.0.0.4"));
    juce::Thread::sleep (50);

    server->stop();
    EXPECT_FALSE (get ("/api/status").answered);

    for (auto& c : clients)
    {
        std::string raw;
        EXPECT_TRUE (c->readUntilClosed (raw, 5000));
    }

    delayEveryOtherThread();
    server.reset();

    juce::Logger::setCurrentLogger (nullptr);
    std::signal (SIGUSR2, SIG_DFL);
    EXPECT_FALSE (log.text.contains ("killing thread by force")) << log.text;
}

TEST_F (RemoteServer, PinsAndTokensAreDrawnAfresh)
{
    ASSERT_TRUE (startServer());
    std::set<juce::String> tokens;
    std::set<juce::String> pins;

    for (int i = 0; i < 20; ++i)
    {
        tokens.insert (pairToken());
        pins.insert (pin());
        server->stop();
        ASSERT_TRUE (server->start (port, address));
    }

    EXPECT_EQ (tokens.size(), 20u);
    EXPECT_GE (pins.size(), 19u);
}

TEST_F (RemoteServer, StartClampsThePortAndReportsABusyPort)
{
    ASSERT_TRUE (startServer (false, 80));
    EXPECT_EQ (port, 1024);
    EXPECT_EQ (get ("/api/status").status, 200);
    server->stop();

    ASSERT_TRUE (server->start (70000, address));
    EXPECT_EQ ((int)server->status()["port"], 65535);
    EXPECT_EQ (request (address, 65535, "GET", "/api/status").status, 200);
    const auto pinOfRun = pin();

    // A second server cannot take the same address and port.
    RemoteControlServer other;
    EXPECT_FALSE (other.start (65535, address));
    const auto status = other.status();
    EXPECT_FALSE ((bool)status["enabled"]);
    EXPECT_EQ (status["error"].toString(), "Port remote tidak tersedia. Coba port lain atau periksa firewall.");
    EXPECT_EQ (status["pin"].toString(), "");

    // start on a running server changes nothing.
    EXPECT_TRUE (server->start (2000, address));
    EXPECT_EQ ((int)server->status()["port"], 65535);
    EXPECT_EQ (pin(), pinOfRun);
}

TEST (RemoteServerStatus, ListsOnlyPrivateLanAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.5", true},     {"192.168.1.20", true}, {"172.16.0.1", true}, {"172.31.255.255", true}, {"172.15.0.1", false},
        {"172.32.0.1", false},  {"172.1x.0.1", false},  {"127.0.0.1", false}, {"169.254.10.1", false},  {"8.8.8.8", false},
        {"192.169.0.1", false}, {"100.64.0.1", false},  {"0.0.0.0", false},   {"110.0.0.1", false},
    };

    for (auto& [ip, listed] : cases)
        EXPECT_EQ (RemoteControlServer::isPrivateLanAddress (ip), listed) << ip;

    EXPECT_TRUE (RemoteControlServer::tokensMatch ("Bearer abc", "Bearer abc"));
    EXPECT_FALSE (RemoteControlServer::tokensMatch ("Bearer abc", "Bearer abd"));
    EXPECT_FALSE (RemoteControlServer::tokensMatch ("Bearer ab", "Bearer abc"));
    EXPECT_FALSE (RemoteControlServer::tokensMatch ("", "x"));
}

TEST_F (RemoteServer, StatusOfARunningServerShowsPinPortAndLanUrls)
{
    ASSERT_TRUE (startServer());
    const auto s = server->status();
    auto* object = s.getDynamicObject();
    ASSERT_NE (object, nullptr);

    const juce::StringArray order{"enabled", "port", "pin", "error", "urls"};
    ASSERT_EQ (object->getProperties().size(), order.size());

    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (object->getProperties().getName (i).toString(), order[i]);

    EXPECT_TRUE ((bool)s["enabled"]);
    EXPECT_EQ ((int)s["port"], port);

    for (auto& url : *s["urls"].getArray())
    {
        const auto text = url.toString();
        EXPECT_TRUE (text.startsWith ("http://") && text.endsWith (":" + juce::String (port))) << text;
        EXPECT_TRUE (RemoteControlServer::isPrivateLanAddress (
            text.fromFirstOccurrenceOf ("//", false, false).upToLastOccurrenceOf (":", false, false)));
    }
}

//==============================================================================
// Whether the server has closed the connection (answered or not) by now.
bool closedByNow (RawClient& c)
{
    std::string ignored;
    return c.readUntilClosed (ignored, 1);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// A connection that sends nothing is closed, unanswered, once a phone's late
// first byte can no longer be expected; one that stops mid-request once its
// pause is longer than a resent piece takes. Never sooner.
TEST_F (RemoteServer, SilentAndStalledClientsAreDroppedWithoutAnAnswerAfterTheirWait)
{
    ASSERT_TRUE (startServer());

    struct Case
    {
        const char* name;
        std::string sent;
        double waitMs;
    };

    const Case cases[] = {
        {"silent", "", 2000.0},
        {"stopped in the head", "GET /api/sta", 1000.0},
        {"stopped in the body", "POST /api/control HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"type\":", 1000.0},
    };

    struct Seen
    {
        bool connected = false, closed = false;
        std::string got;
        double afterMs = 0;
    };
    std::vector<Seen> seen (std::size (cases));
    std::vector<std::thread> threads;

    for (size_t i = 0; i < std::size (cases); ++i)
        threads.emplace_back (
            [&, i]
            {
                RawClient c;
                seen[i].connected = c.connect (address, port, "127.0.0." + juce::String (2 + (int)i));
                const auto quietFrom = nowMs();

                if (!cases[i].sent.empty())
                    c.send (cases[i].sent);

                seen[i].closed = c.readUntilClosed (seen[i].got, 5000);
                seen[i].afterMs = nowMs() - quietFrom;
            });

    for (auto& t : threads)
        t.join();

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_TRUE (seen[i].connected) << cases[i].name;
        EXPECT_TRUE (seen[i].closed) << cases[i].name;
        EXPECT_EQ (seen[i].got, "") << cases[i].name;
        // The server's clock starts at its accept or its read, both after the
        // client's handshake or send began: a little slack, none of a wait.
        EXPECT_GE (seen[i].afterMs, cases[i].waitMs - 50) << cases[i].name << " closed before its wait";
        EXPECT_LT (seen[i].afterMs, cases[i].waitMs + 1500) << cases[i].name << " kept open";
    }

    EXPECT_EQ (get ("/api/status").status, 200); // still serving
}

// A phone's browser opens a connection ahead of a page load and sends on it
// when the load needs it; Wi-Fi sends a lost piece again only after 200 ms or
// more. Requests that come late or paused are answered.
TEST_F (RemoteServer, ARequestThatComesLateOrInPausedPiecesIsAnswered)
{
    ASSERT_TRUE (startServer());

    const std::string status = "GET /api/status HTTP/1.1\r\nHost: console\r\n\r\n";
    const std::string pairBody = R"({"pin":"not a pin"})";
    const std::string pairHead =
        "POST /api/pair HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (pairBody.size()) + "\r\n\r\n";

    struct Case
    {
        const char* name;
        int firstAfterMs;
        std::string first;
        int pauseMs;
        std::string rest;
        const char* member; // of the JSON answer, and its value
        bool value;
    };

    const Case cases[] = {
        {"first byte after 0.4 s", 400, status, 0, {}, "enabled", true},
        {"first byte after 1.5 s", 1500, status, 0, {}, "enabled", true},
        {"head in two pieces 0.4 s apart", 0, "GET /api/sta", 400, "tus HTTP/1.1\r\n\r\n", "enabled", true},
        {"late head, body 0.4 s after it", 400, pairHead, 400, pairBody, "ok", false},
        {"last piece after 0.8 s", 0, "GET /api/status HTTP/1.1\r\n", 800, "\r\n", "enabled", true},
    };

    std::vector<std::string> raw (std::size (cases));
    std::vector<std::thread> threads;

    for (size_t i = 0; i < std::size (cases); ++i)
        threads.emplace_back (
            [&, i]
            {
                const auto& c = cases[i];
                RawClient client;

                if (!client.connect (address, port, "127.0.0." + juce::String (2 + (int)i)))
                    return;

                juce::Thread::sleep (c.firstAfterMs);
                client.send (c.first);

                if (!c.rest.empty())
                {
                    juce::Thread::sleep (c.pauseMs);
                    client.send (c.rest);
                }

                client.readUntilClosed (raw[i], 5000);
            });

    for (auto& t : threads)
        t.join();

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto r = parseResponse (raw[i]);
        EXPECT_EQ (r.status, 200) << cases[i].name;
        EXPECT_EQ ((bool)juce::JSON::parse (juce::String (r.body))[cases[i].member], cases[i].value) << cases[i].name << ": " << r.body;
    }
}

// Connections that wait for their first byte, or for the rest of a paused
// request, hold no request thread: a phone beside them is answered at once.
TEST_F (RemoteServer, SilentAndPausedConnectionsHoldNoRequestThread)
{
    ASSERT_TRUE (startServer());

    std::vector<std::unique_ptr<RawClient>> silent, paused;

    // Paused requests first: a request thread reads each and hands it back.
    for (int i = 0; i < RemoteControlServer::requestThreads; ++i)
    {
        paused.push_back (std::make_unique<RawClient>());
        ASSERT_TRUE (paused.back()->connect (address, port, "127.0.2." + juce::String (10 + i)));
        paused.back()->send ("GET /api/status HTTP/1.1\r\n");
    }

    juce::Thread::sleep (200);

    // Then ten silent connections, and at once the phone's request.
    for (int i = 0; i < 10; ++i)
    {
        silent.push_back (std::make_unique<RawClient>());
        ASSERT_TRUE (silent.back()->connect (address, port, "127.0.1." + juce::String (10 + i)));
    }

    std::vector<double> latencies;

    for (int i = 0; i < 5; ++i)
    {
        const auto t0 = nowMs();
        const auto r = request (address, port, "GET", "/api/status", {}, {}, 3000, "127.0.0.2");
        latencies.push_back (nowMs() - t0);
        EXPECT_EQ (r.status, 200) << "request " << i;
    }

    // Answered while every other connection still waited.
    for (auto& c : silent)
        EXPECT_FALSE (closedByNow (*c)) << "a silent connection was closed before the phone was answered";

    for (auto& c : paused)
        EXPECT_FALSE (closedByNow (*c)) << "a paused request was closed before the phone was answered";

    const auto worst = *std::max_element (latencies.begin(), latencies.end());
    std::cout << "beside 10 silent and " << paused.size() << " paused connections: worst answer " << worst << " ms, first "
              << latencies.front() << " ms" << std::endl;
    EXPECT_LT (worst, 1000.0);

    // The paused requests are still whole when they go on.
    for (auto& c : paused)
    {
        c->send ("\r\n");
        std::string raw;
        c->readUntilClosed (raw, 3000);
        EXPECT_EQ (parseResponse (raw).status, 200);
    }
}

// Silent connections are bounded. One address that floods closes its own
// oldest first, not the connection a phone opened ahead for its page.
TEST_F (RemoteServer, ASilentFloodFromOneAddressClosesItsOwnOldestFirst)
{
    ASSERT_TRUE (startServer());
    constexpr int bound = RemoteControlServer::maxSilentConnections;
    constexpr int beyond = 5;

    RawClient phone;
    ASSERT_TRUE (phone.connect (address, port, "127.0.0.2"));

    std::vector<std::unique_ptr<RawClient>> flood;

    for (int i = 0; i < bound - 1 + beyond; ++i)
    {
        flood.push_back (std::make_unique<RawClient>());
        ASSERT_TRUE (flood.back()->connect (address, port, "127.0.0.3"));
    }

    const auto t0 = nowMs();

    for (int i = 0; i < beyond; ++i)
    {
        std::string got;
        EXPECT_TRUE (flood[(size_t)i]->readUntilClosed (got, 1500)) << "flood connection " << i;
        EXPECT_EQ (got, "");
    }

    EXPECT_LT (nowMs() - t0, 1500.0) << "closed by their wait, not by the bound";

    for (size_t i = beyond; i < flood.size(); ++i)
        EXPECT_FALSE (closedByNow (*flood[i])) << "flood connection " << i;

    phone.send ("GET /api/status HTTP/1.1\r\n\r\n");
    std::string raw;
    phone.readUntilClosed (raw, 3000);
    EXPECT_EQ (parseResponse (raw).status, 200);
}

TEST_F (RemoteServer, SizeLimitsAndMalformedHeadsAreRefused)
{
    ASSERT_TRUE (startServer());
    const auto token = pairToken();
    const auto tooLarge = expectedAnswer ("413 Payload Too Large", "text/plain", "request too large");
    const auto invalid = expectedAnswer ("400 Bad Request", "text/plain", "invalid request");

    struct Case
    {
        const char* name;
        std::string request;
        std::string answer;
    };

    const std::string control = "POST /api/control HTTP/1.1\r\n" + bearer (token);
    std::string body32768 = R"({"type":"mute"})";
    body32768.resize (32768, ' ');

    const Case cases[] = {
        {"declared body above the limit", control + "Content-Length: 32769\r\n\r\n", tooLarge},
        {"huge declared body", control + "Content-Length: 18446744073709551617\r\n\r\n", tooLarge},
        {"negative length", control + "Content-Length: -20\r\n\r\n{}", invalid},
        {"length not a number", control + "Content-Length: ten\r\n\r\n{}", invalid},
        {"head not UTF-8", "GET /api/status HTTP/1.1\r\nX: \xff\r\n\r\n", invalid},
        {"body of exactly the limit", control + "Content-Length: 32768\r\n\r\n" + body32768,
         expectedAnswer ("202 Accepted", "application/json", R"({"queued":true})")},
    };

    for (auto& c : cases)
        EXPECT_EQ (rawExchange (address, port, c.request), c.answer) << c.name;

    // A flood without an end of head: twelve reads of 4 KiB end it. The
    // answer must survive the unread rest of the flood.
    RawClient flood;
    ASSERT_TRUE (flood.connect (address, port));
    flood.send ("GET / HTTP/1.1\r\nX: " + std::string (70000, 'a'));
    std::string raw;
    flood.readUntilClosed (raw, 3000);
    EXPECT_EQ (raw, invalid);
}

// Only a Content-Length body is read. A request whose body another reader
// could frame otherwise is refused before its body is taken, with one
// answer, and the connection closes: what follows can smuggle no request.
TEST_F (RemoteServer, UnclearBodyFramingIsRefusedUnreadAndTheConnectionCloses)
{
    ASSERT_TRUE (startServer());
    const auto token = pairToken();
    const std::string control = "POST /api/control HTTP/1.1\r\n" + bearer (token);
    const std::string mute = R"({"type":"mute"})";
    const std::string smuggled = "GET /api/status HTTP/1.1\r\n\r\n";
    const auto invalid = expectedAnswer ("400 Bad Request", "text/plain", "invalid request");
    const auto notImplemented = expectedAnswer ("501 Not Implemented", "text/plain", "transfer coding not supported");

    struct Case
    {
        const char* name;
        std::string request;
        std::string answer;
    };

    const Case refused[] = {
        {"differing lengths", control + "Content-Length: 15\r\nContent-Length: 0\r\n\r\n" + mute + smuggled, invalid},
        {"differing lengths, the shorter first", control + "Content-Length: 0\r\nContent-Length: 15\r\n\r\n" + mute + smuggled, invalid},
        {"chunked", control + "Transfer-Encoding: chunked\r\n\r\nf\r\n" + mute + "\r\n0\r\n\r\n" + smuggled, notImplemented},
        {"chunked beside a length that frames a command",
         control + "Content-Length: 15\r\nTransfer-Encoding: chunked\r\n\r\n" + mute + smuggled, notImplemented},
        {"a coding on a request without a body", "GET /api/status HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled, notImplemented},
    };

    for (auto& c : refused)
        EXPECT_EQ (rawExchange (address, port, c.request), c.answer) << c.name;

    EXPECT_TRUE (server->takeQueuedCommands().empty()) << "a refused request's body was taken as a command";

    // The same length repeated frames the body alike, as RFC 9112 allows.
    EXPECT_EQ (rawExchange (address, port, control + "Content-Length: 15\r\ncontent-length: 15\r\n\r\n" + mute),
               expectedAnswer ("202 Accepted", "application/json", R"({"queued":true})"));
    EXPECT_EQ (server->takeQueuedCommands().size(), 1u);
}

TEST_F (RemoteServer, ARequestSpreadOverMoreThanTwelveReadsIsJudgedOnTheFirstTwelve)
{
    ASSERT_TRUE (startServer());
    const auto token = pairToken();

    // Pieces close together are read on the request thread; pieces further
    // apart wait in the accept loop between reads. Both count alike.
    for (const int paceMs : {40, 120})
    {
        SCOPED_TRACE ("a piece every " + std::to_string (paceMs) + " ms");

        auto trickle = [&] (const std::string& start, int pieces)
        {
            RawClient c;
            EXPECT_TRUE (c.connect (address, port));
            c.send (start);

            for (int i = 0; i < pieces && c.isOpen(); ++i)
            {
                juce::Thread::sleep (paceMs);
                if (!c.send (" "))
                    break;
            }

            std::string raw;
            c.readUntilClosed (raw, 3000);
            return raw;
        };

        // No end of head after twelve reads.
        EXPECT_EQ (trickle ("GET /api/status HTTP/1.1\r\nX: a", 20), expectedAnswer ("400 Bad Request", "text/plain", "invalid request"));

        // Complete head, body still arriving: answered with what came.
        EXPECT_EQ (trickle ("POST /api/control HTTP/1.1\r\n" + bearer (token) + "Content-Length: 40\r\n\r\n{", 20),
                   expectedAnswer ("400 Bad Request", "application/json", R"({"error":"Invalid command batch"})"));
    }
}

TEST_F (RemoteServer, AThirteenthConnectionIsClosedAtOnce)
{
    ASSERT_TRUE (startServer());
    const auto token = pairToken();

    // Four monitor packet requests hold the four request threads for as long
    // as the test wants: the first waits inside the provider, which runs under
    // the monitor lock, and the other three wait for that lock. Nothing here
    // depends on how soon the test's own threads are scheduled.
    struct Gate
    {
        juce::WaitableEvent open{true}, entered{true};
    };
    auto gate = std::make_shared<Gate>();

    // A failing check must not leave the server's stop waiting for the provider.
    struct OpenOnExit
    {
        Gate& gate;
        ~OpenOnExit() { gate.open.signal(); }
    } openOnExit{*gate};

    server->setProvider (
        [gate] (int bits)
        {
            gate->entered.signal();
            gate->open.wait();
            return MonitorStreamRing::emptyPacket (bits);
        });

    // The twelve come from three addresses: one address may hold only six.
    std::vector<std::unique_ptr<RawClient>> holders;

    for (int i = 0; i < 4; ++i)
    {
        holders.push_back (std::make_unique<RawClient>());
        ASSERT_TRUE (holders.back()->connect (address, port, "127.0.0.2"));
        holders.back()->send ("GET /api/monitor HTTP/1.1\r\n" + bearer (token) + "X-Monitor-Id: holder\r\n\r\n");
    }

    ASSERT_TRUE (gate->entered.wait (10000));

    // Eight complete requests wait for a thread.
    std::vector<std::unique_ptr<RawClient>> waiting;

    for (int i = 0; i < 8; ++i)
    {
        waiting.push_back (std::make_unique<RawClient>());
        ASSERT_TRUE (waiting.back()->connect (address, port, i < 4 ? "127.0.0.3" : "127.0.0.4"));
        waiting.back()->send ("GET /api/status HTTP/1.1\r\n\r\n");
    }

    RawClient thirteenth;
    ASSERT_TRUE (thirteenth.connect (address, port, "127.0.0.5"));
    thirteenth.send ("GET /api/status HTTP/1.1\r\n\r\n");
    std::string got;
    EXPECT_TRUE (thirteenth.readUntilClosed (got, 3000));
    EXPECT_EQ (got, "");

    // It was refused while the twelve were still open: none is answered yet.
    for (auto* c : {holders.back().get(), waiting.front().get(), waiting.back().get()})
    {
        std::string early;
        EXPECT_FALSE (c->readAtLeast (early, 1, 10));
        EXPECT_EQ (early, "");
    }

    gate->open.signal();

    for (auto& h : holders)
    {
        std::string raw;
        h->readUntilClosed (raw, 5000);
        const auto r = parseResponse (raw);
        EXPECT_EQ (r.status, 200);
        EXPECT_EQ (r.body.size(), MonitorStreamRing::emptyPacket (16).getSize());
    }

    for (auto& w : waiting)
    {
        std::string raw;
        w->readUntilClosed (raw, 5000);
        EXPECT_EQ (parseResponse (raw).status, 200);
    }

    EXPECT_EQ (get ("/api/status").status, 200); // the slots are free again
}

TEST_F (RemoteServer, AClientVanishingMidAnswerDoesNotEndTheProgram)
{
    // The default action of SIGPIPE ends the process: the server must not raise it.
    const auto previous = std::signal (SIGPIPE, SIG_DFL);

    ASSERT_TRUE (startServer());
    const auto token = pairToken();
    server->setProvider ([] (int bits) { return MonitorStreamRing::emptyPacket (bits); });

    // A plain close makes the server's next-but-one write fail with EPIPE; a
    // reset fails the next one.
    for (int i = 0; i < 4; ++i)
    {
        RawClient c;
        ASSERT_TRUE (c.connect (address, port));
        c.send ("GET /api/monitor-stream HTTP/1.1\r\n" + bearer (token) + "X-Monitor-Id: phone\r\n\r\n");
        std::string raw;
        ASSERT_TRUE (c.readAtLeast (raw, 200, 3000));

        if (i % 2 == 0)
            c.close();
        else
            c.abort();

        juce::Thread::sleep (100);
    }

    for (int i = 0; i < 3; ++i)
    {
        RawClient c;
        ASSERT_TRUE (c.connect (address, port));
        c.send ("GET / HTTP/1.1\r\n\r\n");
        c.abort();
    }

    juce::Thread::sleep (300);
    EXPECT_EQ (get ("/api/status").status, 200);

    server->stop();
    std::signal (SIGPIPE, previous);
}
} // namespace
