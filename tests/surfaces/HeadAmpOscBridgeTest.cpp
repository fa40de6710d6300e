/*
 * Checks which OSC messages the head amp bridge sends for the wing, m32, xr18 and mr18 protocols,
 * and which replies it believes. Some tests exchange real packets with an OscTestPeer on a
 * loopback address, while the timing tests set a ManualClock and hand replies straight to
 * oscMessageReceived. Replies count only after a query: poll fills the entry of a head amp label,
 * and queryUsbRouting fills a route from which target works out the label. The times stored with
 * each reply decide whether it is still fresh. Writes go through setHeadAmp, which refuses an
 * input that has no head amp.
 */
#include "OscTestPeer.h"
#include "TestSupport.h"

#include "ChildProcessRunner.h"
#include "headamp/HeadAmpOscBridge.h"

#include <gtest/gtest.h>

#include <cmath>

// Each test that binds a console port uses its own 127.0.42.x address.
namespace
{
// A clock that moves only when a test changes now, so that limits can be hit to the millisecond.
struct ManualClock
{
    double now = 1.0e6;
    HeadAmpOscBridge::Clock function()
    {
        // The lambda captures this, so the bridge sees each later change of now. The clock must
        // therefore outlive the bridge, which the tests ensure by declaring it first.
        return [this] { return now; };
    }
};

// The var must hold an object, because the pointer is used without a check. The names come in the
// order they were set.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    return keys;
}

// Drains what the bridge sent and answers the read-back queries of one head amp.
void expectQuery (OscTestPeer& peer, const juce::String& address)
{
    // Takes one message, so a test lists the expected queries in the order they are sent. A failed
    // ASSERT_TRUE leaves only this helper, and the calling test runs on.
    const auto received = peer.receive();
    ASSERT_TRUE (received.has_value()) << "expected " << address;
    EXPECT_EQ (received->message.getAddressPattern().toString(), address);
    EXPECT_TRUE (received->message.isEmpty()) << "queries carry no argument";
}

// The defaults, with an empty address, stand for a message that did not arrive or did not carry
// exactly one argument.
struct SentValue
{
    juce::String address;
    bool isFloat = false;
    float value = 0;
};

SentValue nextValue (OscTestPeer& peer)
{
    const auto received = peer.receive();

    // The empty address makes the caller's address check fail, so a missing message cannot pass as
    // a value of 0.
    if (!received || received->message.size() != 1)
        return {};

    // Integers are widened to float so that one field serves gain and phantom alike; isFloat keeps
    // the type that was really sent, which the tests check separately.
    const auto& argument = received->message[0];
    return {received->message.getAddressPattern().toString(), argument.isFloat32(),
            argument.isFloat32() ? argument.getFloat32() : (float)argument.getInt32()};
}
} // namespace

TEST (HeadAmpOscBridge, ConfigureNormalisesProtocolHostAndBank)
{
    // Protocol and host are trimmed and the protocol is put in lower case before it is judged. A
    // bank the protocol does not have falls back instead of failing: D on the wing and C or usb on
    // the m32 become A, while xr18 and mr18 end up with LCL whatever is asked. An unknown protocol
    // or a blank host refuses the link and leaves the host empty. A null bank in the table means
    // that bank and port are not checked.
    const struct
    {
        const char* protocol;
        const char* host;
        const char* bank;
        bool connected;
        const char* storedProtocol;
        const char* storedHost;
        const char* storedBank;
        int port;
    } cases[] = {
        {" WING ", "  127.0.42.1 ", "local", true, "wing", "127.0.42.1", "LCL", 2223},
        {"wing", "127.0.42.1", "usb", true, "wing", "127.0.42.1", "USB", 2223},
        {"wing", "127.0.42.1", "D", true, "wing", "127.0.42.1", "A", 2223},
        {"m32", "127.0.42.1", "C", true, "m32", "127.0.42.1", "A", 10023},
        {"M32", "127.0.42.1", "usb", true, "m32", "127.0.42.1", "A", 10023},
        {"m32", "127.0.42.1", "b", true, "m32", "127.0.42.1", "B", 10023},
        {"xr18", "127.0.42.1", "B", true, "xr18", "127.0.42.1", "LCL", 10024},
        {"MR18", "127.0.42.1", "A", true, "mr18", "127.0.42.1", "LCL", 10024},
        {" X32 ", "127.0.42.1", "A", false, "x32", "", nullptr, 0},
        {"wing", "   ", "A", false, "wing", "", nullptr, 0},
    };

    for (const auto& c : cases)
    {
        // A new bridge per case, so that a refused configure is seen on its own and not after an
        // earlier link.
        HeadAmpOscBridge bridge;
        const bool ok = bridge.configure (c.protocol, c.host, c.bank);
        SCOPED_TRACE (juce::String (c.protocol) + " / " + c.bank);

        EXPECT_EQ (ok, c.connected);
        EXPECT_EQ (bridge.isConnected(), c.connected);
        EXPECT_EQ (bridge.getProtocol(), c.storedProtocol);
        EXPECT_EQ (bridge.getHost(), c.storedHost);

        if (c.storedBank != nullptr)
        {
            EXPECT_EQ (bridge.getBank(), c.storedBank);
            EXPECT_EQ (bridge.getPort(), c.port);
        }

        if (!ok)
        {
            EXPECT_FALSE (bridge.setHeadAmp (0, 10.0f, true, true, true)) << "writes need a link";
        }
    }

    HeadAmpOscBridge bridge;
    bridge.configure ("wing", "127.0.42.1", "B");
    const auto status = bridge.status();
    // The bank is reported under the key aes50, as the check of the value B below shows.
    EXPECT_EQ (keysOf (status).joinIntoString (","), "protocol,host,port,aes50,connected");
    EXPECT_TRUE (status["port"].isInt());
    EXPECT_EQ ((int)status["port"], 2223);
    EXPECT_EQ (status["aes50"].toString(), "B");
    EXPECT_TRUE (status["connected"].isBool());
}

TEST (HeadAmpOscBridge, M32WritesHeadAmpsByBankOffsetWithNormalisedGain)
{
    OscTestPeer m32 ("127.0.42.2", 10023);
    // The bridge sends to the protocol's fixed port, so the test cannot move to another one if
    // this bind fails.
    ASSERT_TRUE (m32.isBound());

    // Inputs count from 0, and the bank sets the first head amp: LCL starts at 0, A at 32 and B at
    // 80. Input 47 of A is therefore 32 + 47 = 079, and input 47 of B is 127. Gain is sent as (dB
    // + 12) / 72, held between 0 and 1: 24 dB gives 36 / 72 = 0.5, 70 dB gives 1 and -20 dB gives
    // 0.
    const struct
    {
        const char* bank;
        int input;
        float gainDb;
        const char* address; // nullptr: refused, nothing sent
        float value;
    } cases[] = {
        {"A", 0, 0.0f, "/headamp/032/gain", 12.0f / 72.0f},
        {"A", 47, 24.0f, "/headamp/079/gain", 0.5f},
        {"B", 0, 60.0f, "/headamp/080/gain", 1.0f},
        {"B", 47, 70.0f, "/headamp/127/gain", 1.0f},
        {"LCL", 31, -20.0f, "/headamp/031/gain", 0.0f},
        {"LCL", 32, 0.0f, nullptr, 0},
        {"A", 48, 0.0f, nullptr, 0},
        {"A", -1, 0.0f, nullptr, 0}, // "no input" must never become head amp 031
        {"A", 0, std::nanf (""), nullptr, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bank) + " input " + juce::String (c.input));
        HeadAmpOscBridge bridge;
        ASSERT_TRUE (bridge.configure ("m32", "127.0.42.2", c.bank));

        // The three flags are the phantom value, whether to send the gain and whether to send the
        // phantom. Phantom is true here but its send flag is false, so only the gain may go out.
        const bool sent = bridge.setHeadAmp (c.input, c.gainDb, true, true, false);

        if (c.address == nullptr)
        {
            EXPECT_FALSE (sent);
            // Both sides are checked: the call has to report the refusal, and no packet may leave
            // either.
            EXPECT_TRUE (m32.receivesNothing());
            continue;
        }

        EXPECT_TRUE (sent);
        const auto value = nextValue (m32);
        EXPECT_EQ (value.address, c.address);
        EXPECT_TRUE (value.isFloat);
        EXPECT_FLOAT_EQ (value.value, c.value);
    }

    HeadAmpOscBridge bridge;
    ASSERT_TRUE (bridge.configure ("m32", "127.0.42.2", "A"));

    // Gain first, then phantom as an integer; phantom alone leaves the gain alone.
    EXPECT_TRUE (bridge.setHeadAmp (2, 6.0f, true, true, true));
    EXPECT_EQ (nextValue (m32).address, "/headamp/034/gain");
    const auto on = nextValue (m32);
    EXPECT_EQ (on.address, "/headamp/034/phantom");
    EXPECT_FALSE (on.isFloat);
    EXPECT_EQ (on.value, 1.0f);

    // The gain argument of 0 dB is not sent because its send flag is false; if it were, the first
    // message read below would be a gain.
    EXPECT_TRUE (bridge.setHeadAmp (2, 0.0f, false, false, true));
    const auto off = nextValue (m32);
    EXPECT_EQ (off.address, "/headamp/034/phantom");
    EXPECT_EQ (off.value, 0.0f);
    EXPECT_TRUE (m32.receivesNothing());

    // A non-finite gain refuses the phantom write too.
    EXPECT_FALSE (bridge.setHeadAmp (2, std::nanf (""), true, false, true));
    EXPECT_TRUE (m32.receivesNothing());
}

TEST (HeadAmpOscBridge, XrWritesAsReadByOscdump)
{
    // oscdump (liblo) is an independent OSC reader. It can only listen on
    // every address, so this is the only test that uses the XR port.
    const auto output = velktest::testHome().getChildFile ("oscdump.txt");
    // The runner outlives the sends below, since oscdump has to keep listening until the last
    // message is in its file.
    ChildProcessRunner oscdump;
    // With exec, oscdump takes the place of the shell, so kill stops oscdump itself. The -L flag
    // makes it write line by line; otherwise its output could sit in a buffer while the test polls
    // the file.
    ASSERT_TRUE (oscdump.start ({"/bin/sh", "-c", "exec oscdump -L 10024 > '" + output.getFullPathName() + "' 2>&1"}))
        << "oscdump missing: scripts/deps.sh --test installs liblo-tools";

    juce::OSCSender probe;
    ASSERT_TRUE (probe.connect ("127.0.42.3", 10024));

    // A UDP packet sent before oscdump listens is lost, so the probe repeats /ready until the file
    // shows one. Only then are the real writes sent, once each.
    const bool ready = velktest::pumpUntil (
        [&]
        {
            probe.send (oscMessage ("/ready"));
            juce::Thread::sleep (50);
            return output.loadFileAsString().contains ("/ready");
        },
        5000);
    ASSERT_TRUE (ready) << output.loadFileAsString();

    // Bank A is asked for, but this protocol uses its local inputs, 0 to 15, written from 01 to
    // 16. The gains 61, -20 and 24 dB come out as 1, 0 and 0.5, and input 16 is refused.
    HeadAmpOscBridge xr18;
    ASSERT_TRUE (xr18.configure ("xr18", "127.0.42.3", "A"));
    EXPECT_TRUE (xr18.setHeadAmp (0, 61.0f, false, true, false));
    EXPECT_TRUE (xr18.setHeadAmp (0, -20.0f, false, true, false));
    EXPECT_TRUE (xr18.setHeadAmp (15, 24.0f, true, true, true));
    EXPECT_FALSE (xr18.setHeadAmp (16, 24.0f, true, true, true));

    HeadAmpOscBridge mr18;
    ASSERT_TRUE (mr18.configure ("mr18", "127.0.42.3", "LCL"));
    EXPECT_TRUE (mr18.setHeadAmp (1, 0.0f, false, false, true));
    // Sent after all the writes, so that seeing /end in the file tells the test when to stop
    // waiting.
    probe.send (oscMessage ("/end"));

    ASSERT_TRUE (velktest::pumpUntil ([&] { return output.loadFileAsString().contains ("/end"); }, 5000));
    oscdump.kill();

    juce::StringArray seen;

    for (const auto& line : juce::StringArray::fromLines (output.loadFileAsString()))
    {
        // Drops what oscdump prints before the first space, which leaves the address, the type
        // letter and the value.
        const auto message = line.fromFirstOccurrenceOf (" ", false, false).trim();

        // Skips the /ready and /end marks, whose number depends on how fast oscdump started.
        if (message.startsWith ("/headamp"))
            seen.add (message);
    }

    // Comparing the whole list in order also catches extra messages, such as one from the refused
    // input 16 or a gain from the phantom-only write.
    EXPECT_EQ (seen.joinIntoString ("\n"),
               juce::StringArray ({"/headamp/01/gain f 1.000000", "/headamp/01/gain f 0.000000", "/headamp/16/gain f 0.500000",
                                   "/headamp/16/phantom i 1", "/headamp/02/phantom i 0"})
                   .joinIntoString ("\n"));
}

TEST (HeadAmpOscBridge, WingWritesTargetLabelsWithClampedDb)
{
    OscTestPeer wing ("127.0.42.4", 2223);
    ASSERT_TRUE (wing.isBound());

    HeadAmpOscBridge bridge;
    ASSERT_TRUE (bridge.configure ("wing", "127.0.42.4", "A"));
    // Labels count from 1 while the input argument counts from 0, so input 4 is A/5.
    EXPECT_EQ (bridge.target (4), "A/5");

    EXPECT_TRUE (bridge.setHeadAmp (4, 50.0f, true, true, true));
    auto gain = nextValue (wing);
    EXPECT_EQ (gain.address, "/io/in/A/5/g");
    EXPECT_TRUE (gain.isFloat);
    // The wing gets the gain in dB, not scaled to 0 to 1 as the m32 does, and held between -3 and
    // 45.5: 50 becomes 45.5 here, and -12 becomes -3 below.
    EXPECT_EQ (gain.value, 45.5f);
    auto phantom = nextValue (wing);
    EXPECT_EQ (phantom.address, "/io/in/A/5/vph");
    EXPECT_FALSE (phantom.isFloat);
    EXPECT_EQ (phantom.value, 1.0f);

    EXPECT_TRUE (bridge.setHeadAmp (47, -12.0f, false, true, false));
    gain = nextValue (wing);
    EXPECT_EQ (gain.address, "/io/in/A/48/g");
    EXPECT_EQ (gain.value, -3.0f);

    // Configuring the same bridge again replaces the bank, so input 23 now leads to LCL/24, the
    // last local input.
    ASSERT_TRUE (bridge.configure ("wing", "127.0.42.4", "LCL"));
    EXPECT_TRUE (bridge.setHeadAmp (23, 10.5f, false, true, false));
    gain = nextValue (wing);
    EXPECT_EQ (gain.address, "/io/in/LCL/24/g");
    EXPECT_EQ (gain.value, 10.5f);

    // Input 24 has no label in this bank, and without a label the write below is refused.
    EXPECT_EQ (bridge.target (24), "");
    EXPECT_FALSE (bridge.setHeadAmp (24, 10.0f, false, true, false));
    EXPECT_FALSE (bridge.setHeadAmp (-1, 10.0f, false, true, false));
    // Checked once after both refusals; the earlier messages have been read, so any packet found
    // here would come from a refused write.
    EXPECT_TRUE (wing.receivesNothing());
}

TEST (HeadAmpOscBridge, WingReadBackArrivesFromTheConsoleOverTheSameSocket)
{
    OscTestPeer wing ("127.0.42.5", 2223);
    ASSERT_TRUE (wing.isBound());

    HeadAmpOscBridge bridge;
    ASSERT_TRUE (bridge.configure ("wing", "127.0.42.5", "B"));

    // One poll asks for both values, gain first and phantom second, so the two queries are read in
    // that order.
    bridge.poll (2);
    expectQuery (wing, "/io/in/B/3/g");
    expectQuery (wing, "/io/in/B/3/vph");

    // The WING answers with three arguments (text, fraction, dB): the third counts.
    ASSERT_TRUE (wing.reply (oscMessage ("/io/in/B/3/g", juce::String ("12.5"), 0.2f, 12.5f)));
    ASSERT_TRUE (wing.reply (oscMessage ("/io/in/B/3/vph", (juce::int32)1)));

    // The pointer leads to the bridge's own entry, so the test sees replies arrive through it
    // without asking again.
    auto* entry = bridge.replyEntry ("B/3");
    ASSERT_NE (entry, nullptr);
    // Both times are 0 until a reply is taken, so the wait ends only when gain and phantom have
    // both come in.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return entry->gainTime > 0 && entry->phantomTime > 0; }, 3000));
    EXPECT_EQ (entry->gain, 12.5f);
    EXPECT_EQ (entry->phantom, 1);

    // Rate limit: no second query within 1.5 s.
    bridge.poll (2);
    EXPECT_TRUE (wing.receivesNothing());
}

TEST (HeadAmpOscBridge, WingReadBackCountsOnlyFreshRepliesToTheLatestQuery)
{
    // No console peer is needed here: the replies are handed straight to the bridge, and only this
    // clock decides how old they are.
    ManualClock clock;
    HeadAmpOscBridge bridge;
    bridge.setClock (clock.function());
    ASSERT_TRUE (bridge.configure ("wing", "127.0.42.9", "A"));

    const auto reply = [&] (const char* address, juce::OSCArgument value) { bridge.oscMessageReceived (oscMessage (address, value)); };
    // The entry is taken before any query, so that the test can watch its times from their
    // starting value of 0.
    auto* entry = bridge.replyEntry ("A/1");
    ASSERT_NE (entry, nullptr);

    // A reply to a head amp nobody asked about does nothing.
    reply ("/io/in/A/1/g", 10.0f);
    EXPECT_EQ (entry->gainTime, 0);

    bridge.poll (0);
    const double asked = clock.now;
    EXPECT_EQ (entry->queryTime, asked);

    // Out of range or of the wrong type: dropped.
    reply ("/io/in/A/1/g", 45.6f);
    reply ("/io/in/A/1/g", juce::String ("10"));
    reply ("/io/in/A/1/vph", 0.5f);
    reply ("/io/in/A/1/vph", (juce::int32)2);
    // None of the four fits: 45.6 is just above the top of 45.5, the gain came as a single text,
    // and phantom has to be an integer of 0 or 1, not 0.5 or 2.
    EXPECT_EQ (entry->gainTime, 0);
    EXPECT_EQ (entry->phantomTime, 0);

    // Exactly 1000 ms after the query is still in time, while the 1001 ms used below is too late.
    // The gain may also come as an integer, and -3 is the lowest value allowed.
    clock.now = asked + 1000;
    reply ("/io/in/A/1/g", (juce::int32)-3);
    EXPECT_EQ (entry->gain, -3.0f);
    EXPECT_EQ (entry->gainTime, clock.now);

    clock.now = asked + 1001;
    reply ("/io/in/A/1/vph", (juce::int32)0);
    EXPECT_EQ (entry->phantomTime, 0) << "more than 1 s after the query";

    // A local write makes earlier read-back stale; a reply arriving before
    // the next query is ignored.
    clock.now = asked + 1600;
    // The write clears gainTime, so the gain of -3 read earlier no longer counts as read-back.
    ASSERT_TRUE (bridge.setHeadAmp (0, 20.0f, false, true, false));
    EXPECT_EQ (entry->gainTime, 0);
    reply ("/io/in/A/1/g", 30.0f);
    EXPECT_EQ (entry->gainTime, 0);

    // No query within 500 ms of a write, then one that counts.
    clock.now += 499;
    bridge.poll (0);
    EXPECT_LT (entry->queryTime, entry->writeTime);
    // Now 500 ms have passed since the write, and the poll goes out.
    clock.now += 1;
    bridge.poll (0);
    EXPECT_EQ (entry->queryTime, clock.now);
    reply ("/io/in/A/1/g", 30.0f);
    EXPECT_EQ (entry->gain, 30.0f);
}

TEST (HeadAmpOscBridge, ReplyTableHoldsAtMost168Labels)
{
    HeadAmpOscBridge bridge;

    // Asking for an unknown label takes a free entry, so this loop fills the table with L/0, L/1
    // and so on.
    for (int i = 0; i < HeadAmpOscBridge::numReplies; ++i)
        ASSERT_NE (bridge.replyEntry ("L/" + juce::String (i)), nullptr);

    // A full table refuses a new label instead of dropping an old one, so pointers to existing
    // entries keep their label.
    EXPECT_EQ (bridge.replyEntry ("one more"), nullptr);
    EXPECT_NE (bridge.replyEntry ("L/7"), nullptr) << "known labels are still found";
    EXPECT_EQ (bridge.replyEntry (""), nullptr);
}

TEST (HeadAmpOscBridge, UsbRoutingResolvesOnlyFromFreshMatchingReplies)
{
    // A route needs the group and the input number. Both have to come within 1 s of the query,
    // close together, and be recent when the label is asked for. In the first case the replies are
    // 400 ms apart and the older is 4400 ms old, which passes; 600 ms apart or 5100 ms old does
    // not. A number given as text counts from 1 and an integer from 0, so text 12 gives A/12 but
    // integer 12 gives A/13. Integer 48 in group C means input 49, which has no head amp.
    const struct
    {
        const char* what;
        double grpAt; // after the query
        double inAt;
        double askAt; // when the label is asked for
        const char* grp;
        juce::OSCMessage in;
        const char* label;
    } cases[] = {
        {"400 ms apart, 4 s old", 0, 400, 4400, "A", oscMessage ("/io/out/USB/3/in", juce::String ("12"), 0.1f, 11.0f), "A/12"},
        {"600 ms apart", 0, 600, 1000, "A", oscMessage ("/io/out/USB/3/in", juce::String ("12"), 0.1f, 11.0f), ""},
        {"5.1 s old", 0, 0, 5100, "A", oscMessage ("/io/out/USB/3/in", juce::String ("12"), 0.1f, 11.0f), ""},
        {"integer is zero-based", 0, 0, 0, "A", oscMessage ("/io/out/USB/3/in", (juce::int32)12), "A/13"},
        {"text needs three arguments", 0, 0, 0, "A", oscMessage ("/io/out/USB/3/in", juce::String ("12")), ""},
        {"text 0 is no input", 0, 0, 0, "A", oscMessage ("/io/out/USB/3/in", juce::String (" 0 "), 0.0f, 0.0f), ""},
        {"input 64 is unknown", 0, 0, 0, "B", oscMessage ("/io/out/USB/3/in", (juce::int32)64), ""},
        {"WING's own USB group", 0, 0, 0, "USB", oscMessage ("/io/out/USB/3/in", (juce::int32)1), ""},
        {"local inputs end at 24", 0, 0, 0, "LCL", oscMessage ("/io/out/USB/3/in", (juce::int32)24), ""},
        {"local input 24", 0, 0, 0, "LCL", oscMessage ("/io/out/USB/3/in", (juce::int32)23), "LCL/24"},
        {"inputs above 48 have no head amp", 0, 0, 0, "C", oscMessage ("/io/out/USB/3/in", (juce::int32)48), ""},
        {"late reply", 0, 1001, 1001, "A", oscMessage ("/io/out/USB/3/in", (juce::int32)2), ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Declared anew for each case, along with the bridge, so no reply or query time carries
        // over.
        ManualClock clock;
        HeadAmpOscBridge bridge;
        bridge.setClock (clock.function());
        ASSERT_TRUE (bridge.configure ("wing", "127.0.42.9", "USB"));
        EXPECT_EQ (bridge.target (2), "") << "unresolved before any reply";

        const double asked = clock.now;
        // The query has to come first, because replies are timed against it.
        bridge.queryUsbRouting (2);
        clock.now = asked + c.grpAt;
        bridge.oscMessageReceived (oscMessage ("/io/out/USB/3/grp", juce::String (c.grp)));
        // The two replies get their own times, so the gap between them is c.inAt - c.grpAt.
        clock.now = asked + c.inAt;
        bridge.oscMessageReceived (c.in);
        clock.now = asked + c.askAt;
        // Age is judged at this call, not when the replies arrived, so a route that resolved once
        // can later give an empty label.
        EXPECT_EQ (bridge.target (2), c.label);
    }
}

TEST (HeadAmpOscBridge, UsbRoutingIgnoresForgedRepliesFromOtherAddresses)
{
    OscTestPeer wing ("127.0.42.6", 2223);
    // The forger uses the same port as the console, so only the sender's address tells the two
    // apart.
    OscTestPeer forger ("127.0.42.7", 2223);
    ASSERT_TRUE (wing.isBound() && forger.isBound());

    HeadAmpOscBridge bridge;
    ASSERT_TRUE (bridge.configure ("wing", "127.0.42.6", "USB"));

    bridge.queryUsbRouting (4);
    // Read directly instead of through expectQuery, because the test needs the sender's address
    // and port to aim the forged replies at the bridge.
    const auto query = wing.receive();
    ASSERT_TRUE (query.has_value());
    EXPECT_EQ (query->message.getAddressPattern().toString(), "/io/out/USB/5/grp");
    expectQuery (wing, "/io/out/USB/5/in");

    // Rate limit: no second routing query within 2 s.
    bridge.queryUsbRouting (4);
    EXPECT_TRUE (wing.receivesNothing());

    // The forger knows the bridge's port and answers first, steering USB 5
    // to another head amp.
    ASSERT_TRUE (forger.sendTo (query->senderAddress, query->senderPort, oscMessage ("/io/out/USB/5/grp", juce::String ("B"))));
    ASSERT_TRUE (forger.sendTo (query->senderAddress, query->senderPort, oscMessage ("/io/out/USB/5/in", (juce::int32)40)));

    // Then the real console answers; replies reach the bridge in order.
    ASSERT_TRUE (wing.reply (oscMessage ("/io/out/USB/5/grp", juce::String ("A"))));
    // Waits for the real group. The forged pair was sent earlier, so by now it has had its chance
    // to be taken.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return bridge.getUsbRoute (4).grpTime > 0; }, 3000));
    EXPECT_EQ (bridge.getUsbRoute (4).grp, "A");
    EXPECT_EQ (bridge.getUsbRoute (4).inTime, 0) << "the forged input number was taken";
    // A group without an input number is only half a route, so there is no label yet.
    EXPECT_EQ (bridge.target (4), "");

    ASSERT_TRUE (wing.reply (oscMessage ("/io/out/USB/5/in", juce::String ("7"), 0.0f, 0.0f)));
    ASSERT_TRUE (velktest::pumpUntil ([&] { return bridge.getUsbRoute (4).inTime > 0; }, 3000));
    // The text 7 counts from 1 and gives A/7. Had the forged integer 40 been taken, the label
    // would end in 41.
    EXPECT_EQ (bridge.target (4), "A/7");

    // In the USB bank the write goes to the head amp that the route names, not to one numbered
    // after the USB channel.
    ASSERT_TRUE (bridge.setHeadAmp (4, 20.0f, false, true, false));
    EXPECT_EQ (nextValue (wing).address, "/io/in/A/7/g");
}

TEST (HeadAmpOscBridge, TestWingProbeReportsWhatTheConsoleAnswered)
{
    OscTestPeer wing ("127.0.42.8", 2223);
    ASSERT_TRUE (wing.isBound());

    ManualClock clock;
    HeadAmpOscBridge bridge;
    bridge.setClock (clock.function());

    // Without a wing link there is no console to ask, so the probe reports failure instead of
    // sending.
    EXPECT_FALSE (bridge.testWing (4)) << "not configured";
    ASSERT_TRUE (bridge.configure ("wing", "127.0.42.8", "LCL"));
    // Input 24 is one past the last local input, 23, and the check below shows that nothing was
    // sent for it.
    EXPECT_FALSE (bridge.testWing (24));
    EXPECT_TRUE (wing.receivesNothing());

    ASSERT_TRUE (bridge.configure ("wing", "127.0.42.8", "A"));
    ASSERT_TRUE (bridge.testWing (4));
    expectQuery (wing, "/io/in/A/5/g");
    expectQuery (wing, "/io/in/A/5/vph");
    // The hint stands until a first reply arrives, and is then replaced by a line with the values.
    EXPECT_EQ (bridge.wingReplyText(), "No WING reply: check console IP, LAN, firewall and physical LOCAL/AES source.");

    ASSERT_TRUE (wing.reply (oscMessage ("/io/in/A/5/g", 12.5f)));
    // Waits on the text rather than a fixed time, since the reply crosses a real socket while the
    // manual clock stands still.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return bridge.wingReplyText().contains ("Gain: 12.5"); }, 3000));
    EXPECT_EQ (bridge.wingReplyText(), "/io/in/A/5  Gain: 12.5 dB  +48V: no reply");
    // Gain alone is not enough: the reading counts as fresh only once phantom has been answered
    // too.
    EXPECT_FALSE (bridge.wingReplyFresh ("A/5"));

    ASSERT_TRUE (wing.reply (oscMessage ("/io/in/A/5/vph", (juce::int32)1)));
    ASSERT_TRUE (velktest::pumpUntil ([&] { return bridge.wingReplyFresh ("A/5"); }, 3000));
    EXPECT_EQ (bridge.wingReplyText(), "/io/in/A/5  Gain: 12.5 dB  +48V: 1");
    // Freshness belongs to the label that was probed, so the neighbouring input does not share it.
    EXPECT_FALSE (bridge.wingReplyFresh ("A/6"));

    // The clock has not moved since the probe, so the replies are now exactly 1001 ms old and no
    // longer fresh.
    clock.now += 1001;
    EXPECT_FALSE (bridge.wingReplyFresh ("A/5"));

    // Changing to the m32 protocol ends the probe's use, even though the address is still the
    // same.
    ASSERT_TRUE (bridge.configure ("m32", "127.0.42.8", "A"));
    EXPECT_FALSE (bridge.testWing (4));
}
