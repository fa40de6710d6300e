// The full, fast and head-amp states as a phone reads them: the texts the
// console's tick published, fetched over HTTP and parsed.

#include "RemoteConsoleFixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
// The fixture reads what a client would read, not the model directly: a test changes the model or
// the mix, lets the console tick, then fetches the text. A change made after the last tick is
// therefore not in the text yet.
class RemoteStateTexts : public velktest::RemoteConsoleTest
{
protected:
    // Two ticks: the full state (count 1) and the fast state (count 2).
    void publish()
    {
        tick();
        // The second tick is needed because count 1 is odd and publishes no fast state; after one
        // tick there would be nothing to read at /api/fast.
        tick();
    }

    // Publishes a full state for the selection now (a "select" asks for one).
    juce::var stateAfterSelect (const juce::String& kind, int index, int slot = 0)
    {
        // The kind is quoted and the numbers are bare: ("bus", 2) becomes
        // {"type":"select","kind":"bus","index":2,"slot":0}.
        run ("{\"type\":\"select\",\"kind\":\"" + kind + "\",\"index\":" + juce::String (index) + ",\"slot\":" + juce::String (slot) + "}");
        return json ("/api/state");
    }

    // The fast state follows within the same tick on even counts, else the next.
    void tickUntilEven()
    {
        // At count 7 this ticks once, to 8. At an even count it does nothing, since that tick has
        // already published the fast state.
        while (console.remoteTickState().counter % 2 != 0)
            tick();
    }
};

// Returns the names in stored order. A value that is not an object gives an empty list, so a
// missing node fails the comparison instead of crashing the test.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());

    return keys;
}

juce::StringArray keys (std::initializer_list<const char*> names)
{
    juce::StringArray result;

    for (auto* n : names)
        result.add (n);

    return result;
}
} // namespace

TEST_F (RemoteStateTexts, areSingleLinesWithKeysInTheirOrderAndAtMost15Decimals)
{
    m.strips[0].pan = 0.1f; // widened: 0.100000001490116...
    // A third has no finite decimal form, so it puts a long fraction into the meters to test the
    // digit limit.
    mix().inputMeterL[0] = 1.0f / 3.0f;
    publish();

    const auto stateText = text ("/api/state"), fastText = text ("/api/fast");

    for (const auto& t : {stateText, fastText})
    {
        EXPECT_FALSE (t.containsAnyOf ("\r\n"));
        const auto s = t.toStdString();
        // Group 1 holds the digits after the point and is what gets measured; group 0, with the
        // point, is printed on failure.
        const std::regex fraction ("\\.([0-9]+)");

        for (auto it = std::sregex_iterator (s.begin(), s.end(), fraction); it != std::sregex_iterator(); ++it)
            EXPECT_LE ((*it)[1].length(), 15) << (*it)[0];
    }

    // Just the leading digits are compared, which shows that the widened value is sent and not a
    // rounded 0.1, without fixing the last digits.
    EXPECT_TRUE (stateText.contains ("0.1000000014901"));

    const auto state = juce::JSON::parse (stateText);
    const auto fast = juce::JSON::parse (fastText);

    // The state opens with the peer part, exactly as addPeerState writes it.
    juce::DynamicObject peer;
    // The peer keys are taken from a live call rather than listed here, so a key added to the peer
    // part does not need a change in this test. The ten names appended below must follow them in
    // this order.
    console.addPeerState (peer);
    juce::StringArray rootKeys;

    for (const auto& p : peer.getProperties())
        rootKeys.add (p.name.toString());

    rootKeys.addArray (keys ({"headamp", "nativeConsoleVersion", "revision", "strips", "device", "meters", "selected", "sendRoutes",
                              "inputSends", "parameters"}));

    const auto kinds = keys ({"channel", "group", "bus", "fx", "matrix", "master", "mono", "monitor"});
    const auto meters = keys ({"input", "inputRight", "group", "groupRight", "bus", "busRight", "fx", "fxRight", "matrix", "matrixRight",
                               "master", "masterRight", "mono", "monitor", "monitorRight"});

    // Each row pairs a node of the parsed texts with its full key list. The lists are compared as
    // joined strings, so an added, missing or moved key fails the row.
    const struct
    {
        const char* what;
        juce::var object;
        juce::StringArray expected;
    } cases[] = {
        {"state", state, rootKeys},
        {"strips", state["strips"], kinds},
        {"strip record", state["strips"]["bus"][3],
         keys ({"name", "level", "db", "dbText", "mute", "pan", "stereo", "pfl", "plugins", "colour", "input", "trim", "delay", "polarity",
                "linked", "bypass", "sends"})},
        {"meters", state["meters"], meters},
        {"selected", state["selected"], keys ({"kind", "index", "slot"})},
        {"sendRoutes", state["sendRoutes"], keys ({"key", "source", "banks"})},
        {"bank", state["sendRoutes"]["banks"][0], keys ({"id", "label", "routes"})},
        {"route", state["sendRoutes"]["banks"][1]["routes"][0], keys ({"index", "name", "value", "on", "pre"})},
        {"input send", state["inputSends"][47][19], keys ({"db", "on", "pre"})},
        {"headamp", state["headamp"], keys ({"owner", "locked", "generation", "channels"})},
        {"headamp channel", state["headamp"]["channels"][0], keys ({"name", "target", "gain", "known", "linked", "phantom"})},
        {"fast", fast, keys ({"revision", "values", "meters", "sendKey", "sendValues"})},
        {"fast values", fast["values"], kinds},
        {"fast meters", fast["meters"], meters},
    };

    for (const auto& c : cases)
        EXPECT_EQ (keysOf (c.object).joinIntoString (","), c.expected.joinIntoString (",")) << c.what;

    EXPECT_EQ ((int)state["nativeConsoleVersion"], 2);
    EXPECT_EQ (state["device"].toString(), "NATIVE AUDIO OFF");
    EXPECT_EQ (state["parameters"].size(), 0) << "the selected slot is empty";
    // The meter is a float: one third stored that way is off by about 1e-8, which the tolerance of
    // 1e-7 allows.
    EXPECT_NEAR ((double)fast["meters"]["input"][0], 1.0 / 3.0, 1e-7) << "meters go out as linear peaks";
}

TEST_F (RemoteStateTexts, listEveryStripOfEachKindWithItsSendTriples)
{
    publish();
    const auto state = json ("/api/state");
    const auto fast = json ("/api/fast");

    // The send counts are sums of the target banks. A channel reaches 8 groups, 20 buses, 8 FX, 12
    // matrices, mono and master: 8 + 20 + 8 + 12 + 1 + 1 = 50. A group or FX strip reaches buses,
    // matrices and master: 20 + 12 + 1 = 33. A bus reaches the 12 matrices.
    const struct
    {
        const char* kind;
        int strips, sends;
    } kinds[] = {{"channel", 48, 50}, {"group", 8, 33},  {"bus", 20, 12}, {"fx", 8, 33},
                 {"matrix", 12, 0},   {"master", 1, 12}, {"mono", 1, 12}, {"monitor", 1, 0}};

    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.kind);
        const auto& records = state["strips"][k.kind];
        ASSERT_EQ (records.size(), k.strips);
        // Full and fast states must hold the same number of strips per kind, because a client
        // matches their rows by position.
        EXPECT_EQ (fast["values"][k.kind].size(), k.strips);
        EXPECT_EQ (fast["values"][k.kind][0].size(), 5);

        for (int i = 0; i < k.strips; ++i)
        {
            EXPECT_EQ (records[i]["sends"].size(), k.sends);
            EXPECT_EQ (records[i]["plugins"].size(), 8);
            EXPECT_EQ (records[i]["bypass"].size(), 8);
        }

        // Matrix and monitor strips have an empty send list, so there is no first entry to measure
        // for them.
        if (k.sends > 0)
        {
            EXPECT_EQ (records[0]["sends"][0].size(), 3);
        }
    }

    EXPECT_EQ (state["inputSends"].size(), 48);
    EXPECT_EQ (state["inputSends"][0].size(), 20);
    // Default names count from one while indices count from zero.
    EXPECT_EQ (state["strips"]["bus"][19]["name"].toString(), "BUS 20");
}

TEST_F (RemoteStateTexts, sendRoutesAndSendValuesFollowTheSelectedStrip)
{
    // The first index is the strip id and the second the position in that strip's own send list.
    // Buses start at id 59, so bus 3 is 61, and its list holds matrices alone, so position 3 is
    // matrix 4. In a channel's list the eight groups take 0 to 7, so position 8 is bus 1. The
    // values are level in dB, on and pre.
    m.sends[61][3] = {-12.0f, true, false}; // bus 3 to matrix 4
    m.sends[0][8] = {-6.0f, true, true};    // channel 1 to bus 1, pre
    publish();

    // The expected number of fast rows equals the sends of all the listed banks together, so the
    // two columns have to be changed together.
    const struct
    {
        const char* kind;
        int index;
        const char* banks;
        const char* key;
        int sendValues;
    } cases[] = {
        {"channel", 0, "group,bus,fx,matrix,mono,master", "channel:0", 50},
        {"bus", 2, "matrix", "bus:2", 12},
        {"group", 1, "bus,matrix,master", "group:1", 33},
        {"fx", 7, "bus,matrix,master", "fx:7", 33},
        {"monitor", 0, "", "monitor:0", 0},
        {"matrix", 11, "", "matrix:11", 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto state = stateAfterSelect (c.kind, c.index);
        const auto& routes = state["sendRoutes"];
        juce::StringArray ids;

        // The array pointer is dereferenced unchecked, so banks must be an array even for a strip
        // without sends. Monitor and matrix serve an empty one, which joins to "".
        for (const auto& bank : *routes["banks"].getArray())
            ids.add (bank["id"].toString());

        EXPECT_EQ (ids.joinIntoString (","), c.banks);
        EXPECT_EQ (routes["key"].toString(), c.key);
        // The select may have run on an odd count, where just the full state is published. Reading
        // the fast state at once would then still show the previous strip's key and rows.
        tickUntilEven();
        const auto fast = json ("/api/fast");
        EXPECT_EQ (fast["sendKey"].toString(), c.key);
        EXPECT_EQ (fast["sendValues"].size(), c.sendValues);
    }

    // Channel 1: bus routes have a pre choice, FX and matrix routes none.
    const auto channel = stateAfterSelect ("channel", 0)["sendRoutes"]["banks"];
    EXPECT_EQ (channel[1]["label"].toString(), "BUS");
    // A void value means the route offers no choice, which is different from a choice that is set
    // to false.
    EXPECT_TRUE (channel[1]["routes"][0]["pre"].isBool());
    EXPECT_TRUE ((bool)channel[1]["routes"][0]["pre"]);
    EXPECT_DOUBLE_EQ ((double)channel[1]["routes"][0]["value"], -6.0);
    EXPECT_TRUE (channel[2]["routes"][0]["pre"].isVoid()) << "FX";
    EXPECT_TRUE (channel[3]["routes"][0]["pre"].isVoid()) << "matrix";
    EXPECT_EQ (channel[5]["label"].toString(), "LR");
    // Master is the last of a channel's six banks and has a single route.
    EXPECT_EQ (channel[5]["routes"].size(), 1);

    // The fast rows name the master LR bank "master", with the pre flag as stored.
    tickUntilEven();
    // Rows follow the channel's send list, so the groups, buses, FX, matrices and mono take 0 to
    // 48 and master is row 49. A row is bank id, index in the bank, dB, on, pre.
    const auto row = json ("/api/fast")["sendValues"][49];
    ASSERT_EQ (row.size(), 5);
    EXPECT_EQ (row[0].toString(), "master");
    EXPECT_EQ ((int)row[1], 0);
    EXPECT_DOUBLE_EQ ((double)row[2], 0.0) << "a channel's master send starts at 0 dB, on";
    EXPECT_TRUE (row[3].isBool() && (bool)row[3] && row[4].isBool());
    // Row 8 is the first after the eight groups, the send stored as pre at the top.
    EXPECT_TRUE ((bool)json ("/api/fast")["sendValues"][8][4]) << "bus 1 pre as stored";

    const auto bus = stateAfterSelect ("bus", 2)["sendRoutes"];
    EXPECT_EQ (bus["source"].toString(), "BUS 03");
    // This is the -12 dB stored for strip 61: the matrix bank is the bus's first and only one, and
    // route 3 in it is matrix 4.
    EXPECT_DOUBLE_EQ ((double)bus["banks"][0]["routes"][3]["value"], -12.0);
    EXPECT_TRUE (bus["banks"][0]["routes"][3]["pre"].isVoid());
}

TEST_F (RemoteStateTexts, stripRecordsCarryTheFaderLawPflAndLinks)
{
    m.strips[0].fader = 0.0f;
    m.strips[1].fader = 100.0f;
    m.strips[2].fader = 87.5f;
    m.strips[48].stereo = false; // master LR reads stereo whatever is stored
    // Link n joins the channels with indices 2n and 2n + 1, so link 1 covers indices 2 and 3.
    // Index 4 is checked below as the first one outside the pair.
    m.stereoLinks[1] = true;     // channels 3 and 4
    // The index differs for each kind, so that a flag read with the wrong offset lights a strip
    // that the table below expects to be dark.
    mix().groupPfl[2] = true;
    mix().busPfl[5] = true;
    mix().matrixPfl[3] = true;
    mix().inputPfl[4] = true;
    publish();

    const auto state = json ("/api/state");
    const auto& strips = state["strips"];

    // Bottom, top and one point between: 0 gives -90 dB, 100 gives 10 dB and 87.5 gives 5 dB. The
    // text has one decimal even for whole numbers.
    const struct
    {
        const char* kind;
        int index;
        double db;
        const char* text;
    } levels[] = {{"channel", 0, -90.0, "-90.0 dB"}, {"channel", 1, 10.0, "10.0 dB"}, {"channel", 2, 5.0, "5.0 dB"}};

    for (const auto& l : levels)
    {
        EXPECT_DOUBLE_EQ ((double)strips[l.kind][l.index]["db"], l.db);
        EXPECT_EQ (strips[l.kind][l.index]["dbText"].toString(), l.text);
    }

    // Stereo and linked are separate facts: the master is stereo on its own, without being half of
    // a linked pair.
    EXPECT_FALSE ((bool)strips["master"][0]["linked"]);
    EXPECT_TRUE ((bool)strips["master"][0]["stereo"]);
    EXPECT_TRUE ((bool)strips["channel"][2]["linked"] && (bool)strips["channel"][3]["linked"]);
    EXPECT_FALSE ((bool)strips["channel"][4]["linked"]);

    // PFL: groups and buses from id - 51, matrices from id - 59 of the 40 flags.
    const auto fast = json ("/api/fast");
    // The false rows reuse indices that are set in another kind. Group 2 is on while bus 2 must be
    // off, and bus 5 is on while matrix 5 must be off, so a mix-up between the ranges is caught.
    const struct
    {
        const char* kind;
        int index;
        bool pfl;
    } pfls[] = {{"channel", 4, true}, {"channel", 5, false}, {"group", 2, true},   {"group", 3, false}, {"bus", 5, true},
                {"bus", 2, false},    {"matrix", 3, true},   {"matrix", 5, false}, {"fx", 0, false},    {"master", 0, false}};

    for (const auto& p : pfls)
    {
        SCOPED_TRACE (juce::String (p.kind) + " " + juce::String (p.index));
        // Entry 3 of a fast row is the PFL flag and entry 4 the stereo flag; the full record has
        // to agree with the fast one.
        EXPECT_EQ ((bool)fast["values"][p.kind][p.index][3], p.pfl);
        EXPECT_EQ ((bool)strips[p.kind][p.index]["pfl"], p.pfl);
    }

    EXPECT_TRUE ((bool)fast["values"]["master"][0][4]) << "master LR is stereo";
}

TEST_F (RemoteStateTexts, headAmpStateReportsTheLeaseOwnerAndLock)
{
    auto& lease = console.headAmp().getLease();
    // The select forces a full state, so the lease is read as it is now and not as it was at the
    // last twelfth tick.
    const auto headamp = [this]
    {
        run (R"({"type":"select","kind":"channel","index":0,"slot":0})");
        return json ("/api/state")["headamp"];
    };

    // The rows are one sequence, and each starts from the lease the row before left. Granting,
    // expiring and taking back each add one to the generation, giving 1, 2 and 3. Expiry locks the
    // head amps but leaves the owner at 2; taking back returns it to 1.
    const struct
    {
        const char* when;
        std::function<void()> act;
        int owner;
        bool locked;
        int generation;
    } cases[] = {
        {"never granted", [] {}, 1, false, 0},
        {"granted", [&] { lease.grant (console.headAmp().now()); }, 2, false, 1},
        {"ran out while held", [&] { lease.expire(); }, 2, true, 2},
        {"taken back", [&] { lease.takeBack(); }, 1, false, 3},
    };

    for (const auto& c : cases)
    {
        // The action runs here and not when the table is built, otherwise all the rows would see
        // the final lease.
        c.act();
        const auto h = headamp();
        EXPECT_EQ ((int)h["owner"], c.owner) << c.when;
        EXPECT_EQ ((bool)h["locked"], c.locked) << c.when;
        EXPECT_EQ ((int)h["generation"], c.generation) << c.when;
    }

    // No source: no target, and from the next follow no known values.
    m.strips[6].input = -1;
    // Values are planted as known although the strip has no source, so that there is something for
    // the follow to clear before the state is written.
    m.headAmpGain[6] = 12.0f;
    m.headAmpGainKnown[6] = true;
    m.headAmpPhantom[6] = 1;
    const auto channel = headamp()["channels"][6];
    EXPECT_EQ (channel["target"].toString(), "");
    EXPECT_DOUBLE_EQ ((double)channel["gain"], 0.0);
    EXPECT_FALSE ((bool)channel["known"]);
    // Phantom is served as -1 when it is not known, so a client can tell that from off.
    EXPECT_EQ ((int)channel["phantom"], -1);
    EXPECT_EQ (headamp()["channels"].size(), 48);
}

TEST_F (RemoteStateTexts, aStripNameSentByAPeerSurvivesTheRoundTrip)
{
    // Covers what can break between command, model and JSON text: quotes, a backslash, a line
    // break, a closing script tag and two multi-byte UTF-8 characters.
    const auto name = juce::String::fromUTF8 ("Vox \"Lead\" \\ 1\n</script>\xc3\xa9\xe6\x97\xa5");
    juce::DynamicObject::Ptr command (new juce::DynamicObject());
    command->setProperty ("type", "nativeStrip");
    command->setProperty ("kind", "channel");
    command->setProperty ("index", 9);
    command->setProperty ("name", name);
    // The command is built as an object and written by JUCE's JSON writer so that the name is
    // escaped correctly; pasting it into a string would end the JSON at its first quote. The last
    // argument keeps the text on one line.
    run (juce::JSON::toString (juce::var (command.get()), true));
    // The send routes show the source name of the selected strip, so channel index 9 must be
    // selected for the second check.
    run (R"({"type":"select","kind":"channel","index":9,"slot":0})");

    const auto state = json ("/api/state");
    EXPECT_EQ (state["strips"]["channel"][9]["name"].toString(), name);
    EXPECT_EQ (state["sendRoutes"]["source"].toString(), name);
    EXPECT_EQ (state["headamp"]["channels"][9]["name"].toString(), name);
}
