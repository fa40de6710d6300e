/*
 * Drives a running server over loopback HTTP and checks that paired clients stay served under
 * pressure. The two load tests start client threads that loop on a shared atomic go flag; once it
 * is cleared the threads are joined, and then their counts are checked and the latencies printed.
 * The last test runs the real curl program as a child process, going from status to pairing and
 * then using the returned token for state, control and the monitor stream. The server has to be
 * started, and its text published, before the requests that expect that text.
 */
#include "ChildProcessRunner.h"
#include "MonitorStreamRing.h"
#include "ServerFixture.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace
{
using namespace remotetest;
using RemoteServerPeers = ServerFixture;

// Counts this process's descriptors through the Linux /proc listing. A descriptor held by the
// listing itself appears in both counts, so compare two results rather than trusting one absolute
// number.
int openFileCount()
{
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
}

// Twelve phones (each its own address) poll the fast state at 12.5 Hz while
// other clients try wrong tokens and stall half-sent requests. Latencies are reported, not judged:
// the checks are that every phone is served and nothing is left open.
TEST_F (RemoteServerPeers, TwelvePollingPhonesAreServedWhileOthersMisbehave)
{
    // Taken before the server starts, so that its own sockets count as left open if they outlive
    // stop().
    const auto filesBefore = openFileCount();

    ASSERT_TRUE (startServer());
    const auto auth = bearer (pairToken());
    server->publishFastText (R"({"levels":[1,2,3]})");

    constexpr int phones = 12;
    constexpr int runMs = 3000;
    std::atomic<bool> go{true};
    // Sized before the threads start and never resized afterwards. Each phone thread touches just
    // its own element, so no lock is needed; the totals are read after the join.
    std::vector<std::vector<double>> latencies (phones);
    std::vector<int> polls (phones, 0), served (phones, 0);
    std::atomic<int> wrongTokenServed{0}, wrongTokenRefused{0}, slowAttempts{0};
    std::vector<std::thread> threads;

    for (int p = 0; p < phones; ++p)
        threads.emplace_back (
            [&, p]
            {
                // Spreads the first polls over one 80 ms period: phone 1 waits 6 ms, phone 11
                // waits 73 ms.
                juce::Thread::sleep (p * 80 / phones); // phones are not in step
                auto next = juce::Time::getMillisecondCounterHiRes();

                while (go)
                {
                    const auto t0 = juce::Time::getMillisecondCounterHiRes();
                    const auto r = request (address, port, "GET", "/api/fast", auth, {}, 2000, "127.0.1." + juce::String (10 + p));
                    const auto t1 = juce::Time::getMillisecondCounterHiRes();
                    ++polls[(size_t)p];

                    // The body must match too, so a 200 with other text counts as a poll but not
                    // as served, and adds no latency.
                    if (r.status == 200 && r.body == R"({"levels":[1,2,3]})")
                    {
                        ++served[(size_t)p];
                        latencies[(size_t)p].push_back (t1 - t0);
                    }

                    // The deadline advances by a fixed step instead of restarting after the
                    // answer, so request time does not stretch the period. A phone that falls
                    // behind gets a negative wait and polls again at once until it has caught up.
                    next += 80.0;
                    const auto wait = next - juce::Time::getMillisecondCounterHiRes();

                    if (wait > 0)
                        juce::Thread::sleep ((int)wait);
                }
            });

    for (int w = 0; w < 2; ++w)
        threads.emplace_back (
            [&, w]
            {
                while (go)
                {
                    const auto r = request (address, port, "GET", "/api/state", "Authorization: Bearer 0123456789abcdef\r\n", {}, 2000,
                                            "127.0.2." + juce::String (10 + w));

                    // Results other than 200 and 401, such as a failed request, go into neither
                    // counter.
                    if (r.status == 200)
                        ++wrongTokenServed;
                    else if (r.status == 401)
                        ++wrongTokenRefused;

                    juce::Thread::sleep (10);
                }
            });

    for (int s = 0; s < 2; ++s)
        threads.emplace_back (
            [&, s]
            {
                while (go)
                {
                    RawClient c;

                    if (c.connect (address, port, "127.0.3." + juce::String (10 + s)))
                    {
                        c.send ("GET /api/fast HTTP/1.1\r\n" + auth); // never finished
                        std::string ignored;
                        // Holds the connection until the server closes it or 2 s pass; both
                        // outcomes count as one slow attempt.
                        c.readUntilClosed (ignored, 2000);
                        ++slowAttempts;
                    }
                }
            });

    juce::Thread::sleep (runMs);
    // The loops test the flag between requests, so a thread may still finish a request or a wait
    // of up to about 2 s before it can be joined.
    go = false;

    // Joining comes before any ASSERT, which returns from the test: destroying a std::thread that
    // is still joinable would terminate the process.
    for (auto& t : threads)
        t.join();

    std::vector<double> all;

    for (int p = 0; p < phones; ++p)
    {
        // 3000 ms at 80 ms per poll gives about 37 polls, so 25 leaves room for a slow machine.
        EXPECT_GE (polls[(size_t)p], 25) << "phone " << p;
        // Nine tenths in whole numbers: 38 polls need at least 35 served, since 350 >= 342 but 340
        // is not.
        EXPECT_GE (served[(size_t)p] * 10, polls[(size_t)p] * 9) << "phone " << p << " starved";
        all.insert (all.end(), latencies[(size_t)p].begin(), latencies[(size_t)p].end());
    }

    EXPECT_EQ (wrongTokenServed.load(), 0);
    // Together with the next check this proves the misbehaving clients really got through to the
    // server during the run.
    EXPECT_GT (wrongTokenRefused.load(), 0);
    EXPECT_GT (slowAttempts.load(), 0);

    ASSERT_FALSE (all.empty());
    std::sort (all.begin(), all.end());
    // Needs sorted, non-empty data. The index is truncated and capped at the last element: with
    // 400 values, 0.5 reads index 200 and 1.0 would read 399.
    auto percentile = [&] (double q) { return all[(size_t)std::min ((double)all.size() - 1, q * (double)all.size())]; };

    std::cout << "answers " << all.size() << ", latency ms p50 " << percentile (0.5) << " p95 " << percentile (0.95) << " p99 "
              << percentile (0.99) << " max " << all.back() << "; wrong-token refusals " << wrongTokenRefused.load()
              << ", stalled requests " << slowAttempts.load() << std::endl;
    RecordProperty ("latency_p50_ms", juce::String (percentile (0.5), 2).toStdString());
    RecordProperty ("latency_p99_ms", juce::String (percentile (0.99), 2).toStdString());

    server->stop();
    EXPECT_EQ (openFileCount(), filesBefore); // every socket closed
}

// One address opens sixteen connections and trickles a byte into each every
// 140 ms, reconnecting whenever one is closed; a phone elsewhere polls the
// fast state as its page does (5 s abort). The trickler may hold only its
// share of the connections, so every poll is answered.
TEST_F (RemoteServerPeers, APhonesPollsAreAnsweredWhileOneAddressTrickles)
{
    ASSERT_TRUE (startServer());
    const auto auth = bearer (pairToken());
    server->publishFastText (R"({"levels":[4]})");

    const juce::String phone{"127.0.0.2"}, trickling{"127.0.0.3"};
    constexpr int tricklers = 16;
    constexpr int runMs = 8000;
    std::atomic<bool> go{true};
    std::atomic<int> refusedAtOnce{0}, bytesTrickled{0};
    std::vector<std::thread> threads;

    for (int t = 0; t < tricklers; ++t)
        threads.emplace_back (
            [&, t]
            {
                // A header line that is never ended. At one byte per 140 ms its 4127 bytes would
                // take over nine minutes, so the run ends long before the text does.
                const std::string never = "GET /api/fast HTTP/1.1\r\nX-Pad: " + std::string (4096, 'a');
                juce::Thread::sleep (t * 140 / tricklers);

                while (go)
                {
                    RawClient c;

                    if (!c.connect (address, port, trickling))
                    {
                        juce::Thread::sleep (20);
                        continue;
                    }

                    const auto opened = juce::Time::getMillisecondCounterHiRes();

                    // Checking go for each byte lets the thread leave within about one step
                    // instead of sending the whole text.
                    for (size_t i = 0; go && i < never.size(); ++i)
                    {
                        // Fresh for each byte, so the test for an unanswered close sees just what
                        // arrived in this step. The 140 ms read is also the pacing: on an open
                        // connection it waits out the step before the next byte.
                        std::string answer;

                        // Closed (answered or not) within the step: open again.
                        if (!c.send (never.substr (i, 1)) || c.readUntilClosed (answer, 140))
                        {
                            // Closed unanswered before the server's first wait ended: refused.
                            if (i == 0 && answer.empty() && juce::Time::getMillisecondCounterHiRes() - opened < 100.0)
                            {
                                ++refusedAtOnce;
                                // Without this pause a refused thread would reconnect in a tight
                                // loop.
                                juce::Thread::sleep (140);
                            }

                            break;
                        }

                        ++bytesTrickled;
                    }
                }
            });

    // The phone runs on the test's own thread, so these need no atomics.
    std::vector<double> latencies;
    int polls = 0, answered = 0;
    auto next = juce::Time::getMillisecondCounterHiRes();
    const auto end = next + runMs;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto r = request (address, port, "GET", "/api/fast", auth, {}, 5000, phone);
        const auto t1 = juce::Time::getMillisecondCounterHiRes();
        ++polls;

        if (r.status == 200 && r.body == R"({"levels":[4]})")
        {
            ++answered;
            latencies.push_back (t1 - t0);
        }

        // A poll every 250 ms gives about 32 in 8 s when answers are quick; slow answers reduce
        // the number.
        next += 250.0;
        const auto wait = next - juce::Time::getMillisecondCounterHiRes();

        if (wait > 0)
            juce::Thread::sleep ((int)wait);
    }

    go = false;

    for (auto& t : threads)
        t.join();

    // If no connection had been refused, the phone's success would say nothing about the limit per
    // address.
    EXPECT_GT (refusedAtOnce.load(), 0) << "the trickler never met its limit";
    EXPECT_GT (bytesTrickled.load(), 100);
    // How many polls fit depends on the machine's load; that each one is
    // answered does not.
    EXPECT_GE (polls, 3);
    EXPECT_EQ (answered, polls) << "the phone was starved";

    ASSERT_FALSE (latencies.empty());
    std::sort (latencies.begin(), latencies.end());
    std::cout << "phone polls answered " << answered << " of " << polls << ", latency ms p50 " << latencies[latencies.size() / 2] << " max "
              << latencies.back() << "; trickler refused at once " << refusedAtOnce.load() << " times" << std::endl;
}

//==============================================================================
struct CurlResult
{
    // Stays -1 when curl cannot be started or does not finish in time, so it cannot pass for
    // success.
    int exitCode = -1;
    std::string head, body;
};

// Runs curl with the headers and the body sent to separate files in a temporary directory, then
// reads both back. Proxies are bypassed so that proxy settings in the environment cannot divert
// loopback requests.
CurlResult curl (const juce::StringArray& arguments)
{
    const auto dir = juce::File::createTempFile ("curl");
    dir.createDirectory();
    const auto headFile = dir.getChildFile ("head");
    const auto bodyFile = dir.getChildFile ("body");

    juce::StringArray args{"/usr/bin/curl",           "-sS", "--noproxy", "*", "--max-time", "5", "-D", headFile.getFullPathName(), "-o",
                           bodyFile.getFullPathName()};
    // Appended last because curl takes the final value of a repeated option: a caller's --max-time
    // 1 replaces the 5 above.
    args.addArray (arguments);

    CurlResult r;
    ChildProcessRunner runner;

    // The 10 s wait is longer than curl's own time limit, so curl normally ends by itself and
    // reports its own exit code.
    if (runner.start (args) && runner.waitForExit (10000))
        r.exitCode = runner.exitCode();

    r.head = headFile.loadFileAsString().toStdString();

    // Loaded as raw bytes with an explicit size, because stream packets contain zero bytes that
    // text handling would cut or alter.
    juce::MemoryBlock body;
    bodyFile.loadFileAsData (body);
    r.body.assign (static_cast<const char*> (body.getData()), body.getSize());
    dir.deleteRecursively();
    return r;
}

TEST_F (RemoteServerPeers, CurlPairsControlsAndListens)
{
    ASSERT_TRUE (juce::File ("/usr/bin/curl").existsAsFile()) << "curl is installed by scripts/deps.sh --test";
    ASSERT_TRUE (startServer());
    server->setProvider ([] (int bits) { return MonitorStreamRing::emptyPacket (bits); });
    server->publishStateText (R"({"strips":[]})");

    const auto base = "http://" + address + ":" + juce::String (port);

    const auto status = curl ({base + "/api/status"});
    EXPECT_EQ (status.exitCode, 0);
    // rfind with position 0 can match just at the start, which makes it a prefix test.
    EXPECT_TRUE (status.head.rfind ("HTTP/1.1 200 OK\r\n", 0) == 0) << status.head;
    EXPECT_TRUE ((bool)juce::JSON::parse (juce::String (status.body))["enabled"]);

    const auto paired = curl ({"-H", "Content-Type: application/json", "--data-binary", "{\"pin\":\"" + pin() + "\"}", base + "/api/pair"});
    EXPECT_EQ (paired.exitCode, 0);
    const auto token = juce::JSON::parse (juce::String (paired.body))["token"].toString();
    // The later authorised requests all depend on this token, so the test stops here without one.
    ASSERT_TRUE (token.isNotEmpty()) << paired.body;

    const auto authorization = "Authorization: Bearer " + token;

    const auto refused = curl ({base + "/api/state"});
    EXPECT_TRUE (refused.head.rfind ("HTTP/1.1 401 Unauthorized\r\n", 0) == 0);

    const auto state = curl ({"-H", authorization, base + "/api/state"});
    EXPECT_EQ (state.body, R"({"strips":[]})");

    const auto control = curl (
        {"-H", authorization, "--data-binary", R"([{"type":"fader","kind":"channel","index":0,"value":64}])", base + "/api/control-batch"});
    EXPECT_TRUE (control.head.rfind ("HTTP/1.1 202 Accepted\r\n", 0) == 0) << control.head;
    // The batch array holds one command, so exactly one must be waiting in the queue.
    EXPECT_EQ (server->takeQueuedCommands().size(), 1u);

    // curl undoes the chunking: what remains is a run of whole packets.
    const auto stream = curl (
        {"-H", authorization, "-H", "X-Monitor-Id: curl", "-H", "X-Monitor-Bits: 24", "--max-time", "1", base + "/api/monitor-stream"});
    EXPECT_EQ (stream.exitCode, 28); // stopped by --max-time, not by an error
    // An empty body would pass the multiple-of-8 check below, so at least one whole packet is
    // required first.
    ASSERT_GE (stream.body.size(), 8u);
    EXPECT_EQ (stream.body.size() % 8, 0u);
    // The length is given explicitly because the expected bytes include zeros, where a plain C
    // string would end.
    EXPECT_EQ (stream.body.substr (0, 8), std::string ("\x80\xbb\0\0\0\0\0\x80", 8));
}
} // namespace
