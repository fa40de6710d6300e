// Costs on the remote paths: one phone poll answered over loopback, the
// control queue's coalescing at its worst, and the audio thread's push into
// the monitor ring.

#include "MonitorStreamRing.h"
#include "RemoteControlQueue.h"
#include "RemoteControlServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// One GET with Connection: close; answers the byte count received.
size_t fetch (const char* address, int port, const std::string& request)
{
    const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons ((uint16_t)port);
    ::inet_pton (AF_INET, address, &where.sin_addr);

    size_t total = 0;

    // A failed connect or a partial send skips the reading, so the result is 0. MSG_NOSIGNAL turns
    // a connection closed by the peer into an error return instead of a SIGPIPE that would end the
    // process.
    if (::connect (fd, reinterpret_cast<sockaddr*> (&where), sizeof (where)) == 0 &&
        ::send (fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size())
    {
        char buffer[4096];

        // recv gives 0 once the peer closes and -1 on error; until then the answer may arrive in
        // several pieces, which are added up.
        for (ssize_t n; (n = ::recv (fd, buffer, sizeof (buffer), 0)) > 0;)
            total += (size_t)n;
    }

    ::close (fd);
    return total;
}

void fastStatePoll (benchmark::State& state)
{
    RemoteControlServer server;
    const char* address = "127.77.0.9";

    if (!server.start (RemoteControlServer::defaultPort, address))
    {
        state.SkipWithError ("port taken");
        return;
    }

    // The pin is read after start() has succeeded, and the body is built first because
    // Content-Length needs its size.
    const auto pinBody = "{\"pin\":\"" + server.status()["pin"].toString().toStdString() + "\"}";
    const auto pairRequest = "POST /api/pair HTTP/1.1\r\nContent-Length: " + std::to_string (pinBody.size()) + "\r\n\r\n" + pinBody;
    const auto port = (int)server.status()["port"];

    // Pair once through the real route.
    std::string token;
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons ((uint16_t)port);
        ::inet_pton (AF_INET, address, &where.sin_addr);
        ::connect (fd, reinterpret_cast<sockaddr*> (&where), sizeof (where));
        ::send (fd, pairRequest.data(), pairRequest.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];

        for (ssize_t n; (n = ::recv (fd, buffer, sizeof (buffer), 0)) > 0;)
            answer.append (buffer, (size_t)n);

        ::close (fd);
        // Drops the status line and headers: the JSON body begins after the first blank line.
        const auto body = juce::String (answer).fromFirstOccurrenceOf ("\r\n\r\n", false, false);
        token = juce::JSON::parse (body)["token"].toString().toStdString();
    }

    // Published once before the loop: 40 copies of a 16-character piece, 640 characters.
    server.publishFastText (juce::String::repeatedString ("{\"m\":[0.5,0.25]}", 40));
    const auto poll = "GET /api/fast HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";

    // Each iteration opens a new socket, so connecting and closing are part of the measured poll.
    for (auto _ : state)
        benchmark::DoNotOptimize (fetch (address, port, poll));

    server.stop();
}
// Real time, since this thread mostly waits in recv while the answer is made elsewhere.
BENCHMARK (fastStatePoll)->Unit (benchmark::kMicrosecond)->UseRealTime();

void coalesceIntoFullQueue (benchmark::State& state)
{
    RemoteControlQueue queue;
    juce::Array<juce::var> fill;

    // The index repeats every 48 entries (0, 48 and 96 all give 0), so the differing bank is what
    // tells those faders apart.
    for (int i = 0; i < 127; ++i)
        fill.add (juce::JSON::parse ("{\"type\":\"fader\",\"kind\":\"channel\",\"index\":" + juce::String (i % 48) +
                                     ",\"bank\":" + juce::String (i) + ",\"value\":1}"));

    queue.accept (fill);

    // Matches the oldest entry: the search walks the whole queue.
    const juce::Array<juce::var> move{juce::JSON::parse (R"({"type":"fader","kind":"channel","index":0,"bank":0,"value":2})")};
    // Puts the value back to 1, so each iteration starts from the same queue and both moves carry
    // a changed value. One iteration therefore times two accepts.
    const juce::Array<juce::var> back{juce::JSON::parse (R"({"type":"fader","kind":"channel","index":0,"bank":0,"value":1})")};

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (queue.accept (move));
        benchmark::DoNotOptimize (queue.accept (back));
    }
}
BENCHMARK (coalesceIntoFullQueue);

void monitorRingPush (benchmark::State& state)
{
    MonitorStreamRing ring;
    juce::AudioBuffer<float> block (2, 512);

    // The signal is computed before the loop to keep sin and cos out of the timing.
    for (int i = 0; i < 512; ++i)
    {
        block.setSample (0, i, std::sin ((float)i * 0.05f));
        block.setSample (1, i, std::cos ((float)i * 0.05f));
    }

    int pushes = 0;

    for (auto _ : state)
    {
        // The post-increment makes this true before pushes 0, 8, 16 and so on, so a read comes
        // before the first push and then after every 4096 frames. Its cost is spread over eight
        // pushes in the reported time.
        if (pushes++ % 8 == 0)
            benchmark::DoNotOptimize (ring.readPacket (16)); // keeps the lease and drains

        ring.push (block, 512, 48000.0);
    }
}
BENCHMARK (monitorRingPush);
} // namespace

BENCHMARK_MAIN();
