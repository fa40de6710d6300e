/*
 * Checks how control commands posted over HTTP reach the queue that takeQueuedCommands empties.
 * Single commands go to /api/control and arrays to /api/control-batch, both with the token from
 * pairing. A send is either queued whole and answered 202, or refused with the queue left as it
 * was. The tests cover order, merged fader moves, invalid bodies, the limits of 32 commands a
 * batch and 128 in the queue, nesting depth, and batches sent from several threads at once.
 */
#include "ServerFixture.h"

namespace
{
using namespace remotetest;
using RemoteServerQueue = ServerFixture;

// Turns the commands into one line of JSON. The expected text is parsed and printed the same way,
// so spacing does not matter but order and values do.
juce::String commandsText (const std::vector<juce::var>& commands)
{
    juce::Array<juce::var> all (commands.data(), (int)commands.size());
    return juce::JSON::toString (all, true);
}

TEST_F (RemoteServerQueue, CommandsAndBatchesAreQueuedForTheTickInOrder)
{
    ASSERT_TRUE (startServer());
    const auto auth = bearer (pairToken());

    const auto single = post ("/api/control", R"({"type":"fader","kind":"channel","index":0,"value":64})", auth);
    EXPECT_EQ (single.status, 202);
    EXPECT_EQ (single.body, R"({"queued":true})");
    EXPECT_EQ (single.header ("Content-Type"), "application/json");

    EXPECT_EQ (post ("/api/control-batch",
                     R"([{"type":"mute","kind":"bus","index":3,"on":true},{"type":"fader","kind":"channel","index":0,"value":70},
                         {"type":"fader","kind":"channel","index":0,"value":71},{"type":"unknown"}])",
                     auth)
                   .status,
               202);

    // Five commands went in and four come out: fader value 70 gave way to the 71 right behind it
    // for the same channel. The earlier 64 stays, with the mute between them. The unknown type is
    // queued as well, so types are not judged here.
    const auto taken = server->takeQueuedCommands();
    EXPECT_EQ (commandsText (taken), juce::JSON::toString (juce::JSON::parse (R"([
        {"type":"fader","kind":"channel","index":0,"value":64},{"type":"mute","kind":"bus","index":3,"on":true},
        {"type":"fader","kind":"channel","index":0,"value":71},{"type":"unknown"}])"),
                                                           true));
    EXPECT_TRUE (server->takeQueuedCommands().empty());
}

TEST_F (RemoteServerQueue, InvalidBatchesAndAFullQueueLeaveTheQueueUnchanged)
{
    ASSERT_TRUE (startServer());
    const auto auth = bearer (pairToken());

    juce::String batch33 = "[";
    for (int i = 0; i < 33; ++i)
        batch33 << (i > 0 ? "," : "") << R"({"type":"mute"})";
    batch33 << "]";

    // This one command marks the queue: it must still be at the front at the end, which shows that
    // no refused body removed it or got in before it.
    ASSERT_EQ (post ("/api/control", R"({"type":"select","kind":"channel","index":4})", auth).status, 202);

    // The batch route wants an array of 1 to 32 objects, the single route one object. The nested
    // case counts the array, the object and 15 inner arrays, 17 levels; the last number is too
    // large for 64 bits.
    const std::pair<const char*, std::string> invalid[] = {
        {"/api/control-batch", batch33.toStdString()},
        {"/api/control-batch", "[]"},
        {"/api/control-batch", R"([{"type":"mute"},3])"},
        {"/api/control-batch", R"({"type":"mute"})"},
        {"/api/control-batch", "not json"},
        {"/api/control-batch", ""},
        {"/api/control", R"([{"type":"mute"}])"},
        {"/api/control", "12"},
        {"/api/control", R"({"type":)"},
        // Seventeen levels: refused as invalid, not cut at sixteen.
        {"/api/control-batch", R"([{"type":"mute","x":)" + std::string (15, '[') + std::string (15, ']') + "}]"},
        {"/api/control", R"({"type":"fader","value":184467440737095516750})"},
    };

    for (auto& [path, body] : invalid)
    {
        const auto r = post (path, body, auth);
        EXPECT_EQ (r.status, 400) << path << " " << body;
        EXPECT_EQ (r.body, R"({"error":"Invalid command batch"})");
        EXPECT_EQ (r.header ("Content-Type"), "application/json");
    }

    // Fill to 128 with distinct sends of 32.
    for (int b = 0; b < 4; ++b)
    {
        juce::String full = "[";
        // The select command already takes one place, so the first batch has 31: 1 + 31 + 3 * 32 =
        // 128. The indexes run up to 3 * 32 + 31 = 127.
        for (int i = 0; i < 32 - (b == 0 ? 1 : 0); ++i)
            full << (i > 0 ? "," : "") << R"({"type":"mute","index":)" << (b * 32 + i) << "}";
        full << "]";
        ASSERT_EQ (post ("/api/control-batch", full.toStdString(), auth).status, 202);
    }

    const auto refused = post ("/api/control", R"({"type":"pfl"})", auth);
    EXPECT_EQ (refused.status, 413);
    EXPECT_EQ (refused.body, R"({"error":"Control queue full"})");
    EXPECT_TRUE (refused.head.rfind ("HTTP/1.1 413 Payload Too Large\r\n", 0) == 0);

    const auto taken = server->takeQueuedCommands();
    ASSERT_EQ (taken.size(), 128u);
    EXPECT_EQ (taken.front()["type"].toString(), "select");
    // Index 127 at the back shows that the refused pfl was not added.
    EXPECT_EQ ((int)taken.back()["index"], 127);
}

TEST_F (RemoteServerQueue, BodiesNestedSixteenLevelsAreQueued)
{
    ASSERT_TRUE (startServer());
    const auto auth = bearer (pairToken());

    // The array, the object and 14 inner arrays make exactly 16 levels, the deepest body that is
    // accepted.
    const auto body = R"([{"type":"mute","x":)" + std::string (14, '[') + std::string (14, ']') + "}]";
    EXPECT_EQ (post ("/api/control-batch", body, auth).status, 202);
    ASSERT_EQ (server->takeQueuedCommands().size(), 1u);

    // A pairing body nested too deeply is a refused attempt, never a crash.
    const auto pair = post ("/api/pair", std::string (100000, '[') + std::string (100000, ']'), "");
    EXPECT_EQ (pair.status, 413) << "the request buffer's own limit comes first";
    // Small enough for the buffer but 21 levels deep, so it gets as far as the PIN check and is
    // answered like a wrong PIN: status 200 with a false in the body.
    const auto deepPin = post ("/api/pair", R"({"pin":)" + std::string (20, '[') + std::string (20, ']') + "}", "");
    EXPECT_EQ (deepPin.status, 200);
    EXPECT_TRUE (deepPin.body.find ("false") != std::string::npos) << deepPin.body;
}

TEST_F (RemoteServerQueue, ConcurrentBatchesAreNeverInterleaved)
{
    ASSERT_TRUE (startServer());
    const auto auth = bearer (pairToken());

    std::vector<std::thread> senders;

    // t is captured by value because the loop changes it while the threads run. Four senders with
    // five batches of five make 100 commands, below the 128 limit, so no batch may be refused
    // although nothing empties the queue meanwhile.
    for (int t = 0; t < 4; ++t)
        senders.emplace_back (
            [&, t]
            {
                for (int round = 0; round < 5; ++round)
                {
                    juce::String batch = "[";
                    for (int i = 0; i < 5; ++i)
                        batch << (i > 0 ? "," : "") << R"({"type":"mute","sender":)" << t << R"(,"round":)" << round << R"(,"i":)" << i
                              << "}";
                    batch << "]";
                    EXPECT_EQ (post ("/api/control-batch", batch.toStdString(), auth).status, 202);
                }
            });

    for (auto& s : senders)
        s.join();

    const auto taken = server->takeQueuedCommands();
    ASSERT_EQ (taken.size(), 100u);

    // The order of the batches is left open; each group of five must only come from one sender and
    // round, with i running from 0 to 4.
    for (size_t at = 0; at < taken.size(); at += 5)
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ ((int)taken[at + (size_t)i]["i"], i);
            EXPECT_EQ (taken[at + (size_t)i]["sender"], taken[at]["sender"]);
            EXPECT_EQ (taken[at + (size_t)i]["round"], taken[at]["round"]);
        }
}
} // namespace
