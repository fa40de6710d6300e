/*
 * Drives the head amp control of stage boxes over virtual MIDI ports and checks both directions.
 * Outgoing, a console input is mapped to a unit's channel and controller, and gain or phantom goes
 * out as a control change. Incoming, a report is mapped back and waits until it is taken for that
 * input. Around this path the tests cover the rules that decide whether a write goes out at all:
 * valid ranges, an open output, the lease, and a set-up that is either replaced as a whole or
 * kept. A hand-moved clock drives the presence check and the lease expiry.
 */
#include "headamp/NativeHeadAmp.h"
#include "AllocationCounter.h"
#include "headamp/StageboxHeadAmpMessage.h"
#include "midi/VirtualMidiDeviceLayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// "channel:controller:value" for each control change, blank separated.
juce::String describe (const std::vector<juce::MidiMessage>& messages)
{
    juce::StringArray parts;

    for (const auto& m : messages)
        parts.add (m.isController() ? juce::String (m.getChannel()) + ":" + juce::String (m.getControllerNumber()) + ":" +
                                          juce::String (m.getControllerValue())
                                    : juce::String ("not a control change"));

    return parts.joinIntoString (" ");
}

// Lists the keys in the order the object holds them, so a test can pin the order in which they are
// written as JSON. The var must hold an object, since the pointer is used unchecked.
juce::String keysOf (const juce::var& object)
{
    juce::StringArray keys;

    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    return keys.joinIntoString (",");
}

// Two stage boxes with their own MIDI interfaces, as virtual devices.
class StageboxTest : public ::testing::Test
{
protected:
    // All four devices are plugged before the unit is made, so a test can configure either box
    // straight away. No port is opened here.
    StageboxTest()
    {
        midi.plugOutput ("S16 MIDI out", "s16-out");
        midi.plugOutput ("DL32 MIDI out", "dl32-out");
        midi.plugInput ("S16 MIDI in", "s16-in");
        midi.plugInput ("DL32 MIDI in", "dl32-in");
        amp = makeAmp();
    }

    // Also used for a second unit on the same devices. The clock reads the fixture's field by
    // reference, so moving now affects every unit made here.
    std::unique_ptr<NativeHeadAmp> makeAmp()
    {
        auto unit = std::make_unique<NativeHeadAmp> (midi);
        unit->setClock ([this] { return now; });
        return unit;
    }

    // Returns only after delivery, so the caller can take the pending report at once without
    // racing the input thread.
    void report (const juce::String& input, int channel, int controller, int value)
    {
        midi.injectInput (input, juce::MidiMessage::controllerEvent (channel, controller, value));
        ASSERT_TRUE (midi.waitUntilDelivered (2000));
    }

    // In milliseconds.
    double now = 1.0e6;
    // Declared before amp and so destroyed after it. The unit holds ports of this layer and must
    // go first.
    VirtualMidiDeviceLayer midi;
    std::unique_ptr<NativeHeadAmp> amp;
};
} // namespace

TEST_F (StageboxTest, EachSetUpSendsTheControlChangesOfItsInputs)
{
    // The first 16 inputs of a box use channel 1 and the next 16 channel 2, with gain on
    // controllers 80 to 95 and phantom on 96 to 111. The USB17 set-up starts at console input 16,
    // so input 47 is box input 31: channel 2, phantom controller 96 + 15 = 111. The 48-input
    // set-up puts the DL16 behind the DL32 on channel 3.
    const struct
    {
        const char* protocol;
        int input;
        // Sent as a step of 2.5 dB counted from -2.5, so 45 gives 47.5 / 2.5 = 19. Rounding comes
        // after that offset: 3.75 gives 2.5 and goes to 2, while 6.25 gives 3.5 and goes to 4.
        float gainDb;
        bool phantomOn, sendGain, sendPhantom;
        const char* label;
        const char* sent; // nullptr: refused
    } cases[] = {
        {"dl16-midi", 0, 45.0f, false, true, false, "DL16/1", "1:80:19"},
        {"dl16-midi", 15, -2.5f, true, true, true, "DL16/16", "1:95:0 1:111:127"},
        {"dl16-midi", 16, 10.0f, false, true, false, "", nullptr},
        {"dl16-midi", -1, 10.0f, false, true, false, "", nullptr},
        {"dl48-midi", 31, 0.0f, false, true, false, "DL32/32", "2:95:1"},
        {"dl48-midi", 32, 20.0f, false, true, true, "DL16/1", "3:80:9 3:96:0"},
        {"dl48-midi", 47, 2.5f, false, true, false, "DL16/16", "3:95:2"},
        {"dl48-midi", 48, 2.5f, false, true, false, "", nullptr},
        {"dl32-usb17-midi", 16, 10.0f, false, true, false, "DL32/1", "1:80:5"},
        {"dl32-usb17-midi", 47, 0.0f, true, false, true, "DL32/32", "2:111:127"},
        {"dl32-usb17-midi", 15, 10.0f, false, true, false, "", nullptr},
        // Steps round to nearest with ties to even.
        {"dl16-midi", 0, 3.75f, false, true, false, "DL16/1", "1:80:2"},
        {"dl16-midi", 0, 6.25f, false, true, false, "DL16/1", "1:80:4"},
        {"dl16-midi", 0, 4.9f, false, true, false, "DL16/1", "1:80:3"},
        {"dl16-midi", 0, 46.0f, false, true, false, "DL16/1", nullptr},
        {"dl16-midi", 0, -2.6f, false, true, true, "DL16/1", nullptr},
        {"dl16-midi", 0, std::nanf (""), false, true, false, "DL16/1", nullptr},
        // The gain is only checked when it is sent.
        {"dl16-midi", 0, std::nanf (""), true, false, true, "DL16/1", "1:96:127"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.protocol) + " input " + juce::String (c.input) + " " + juce::String (c.gainDb));
        ASSERT_TRUE (amp->configure (c.protocol, "s16-out", "USB"));
        // The label depends only on the input number. A gain outside the range is refused although
        // its input exists and has a label.
        EXPECT_EQ (amp->target (c.input), c.label);
        EXPECT_EQ (amp->hasInput (c.input), juce::String (c.label).isNotEmpty());

        const bool sent = amp->setHeadAmp (c.input, c.gainDb, c.phantomOn, c.sendGain, c.sendPhantom);
        EXPECT_EQ (sent, c.sent != nullptr);
        // Taking empties the log, so each case sees only its own messages. A refused write must
        // leave nothing behind: the -2.6 dB case also asks for phantom, and neither message may go
        // out.
        EXPECT_EQ (describe (midi.takeSent ("s16-out")), c.sent != nullptr ? c.sent : "");
    }
}

TEST (StageboxHeadAmpMessage, BuildsOnlyValidControlChanges)
{
    // The arguments are the input within the box, the box's input count, whether this is phantom,
    // and the value. Both ends of the input range are tried just outside.
    EXPECT_FALSE (stageboxHeadAmpMessage (-1, 16, false, 0.0).has_value());
    EXPECT_FALSE (stageboxHeadAmpMessage (16, 16, false, 0.0).has_value());
    EXPECT_FALSE (stageboxHeadAmpMessage (0, 16, true, std::nan ("")).has_value());
    // The range is checked before rounding. 45.01 would otherwise round to the valid step 19.
    EXPECT_FALSE (stageboxHeadAmpMessage (0, 16, false, 45.01).has_value());

    // Input 31 is the sixteenth of the second block, so channel 2 and controller 96 + 15 = 111.
    // The 0.5 counts as on and becomes 127.
    const auto phantom = stageboxHeadAmpMessage (31, 32, true, 0.5);
    ASSERT_TRUE (phantom.has_value());
    EXPECT_EQ (describe ({*phantom}), "2:111:127");
}

TEST_F (StageboxTest, RepliesLandAtTheirConsoleInput)
{
    // The reverse of the sending table. Channel 2, controller 81 is box input 16 + 1 = 17, and the
    // USB17 set-up adds 16 to give 33. Ignored cases include a channel the set-up lacks, gain step
    // 20 when 19 is the highest, a phantom value that is neither 0 nor 127, and controllers 79 and
    // 112 just outside the two blocks.
    const struct
    {
        const char* protocol;
        int channel, controller, value;
        int input; // -1: ignored
        // The expected pair, with -1 for the half that was not reported.
        int gainStep, phantom;
    } cases[] = {
        {"dl32-usb17-midi", 2, 81, 7, 33, 7, -1}, {"dl32-usb17-midi", 1, 96, 127, 16, -1, 1}, {"dl32-usb17-midi", 3, 80, 7, -1, -1, -1},
        {"dl16-midi", 1, 111, 0, 15, -1, 0},      {"dl16-midi", 2, 80, 7, -1, -1, -1},        {"dl48-midi", 3, 96, 127, 32, -1, 1},
        {"dl48-midi", 1, 80, 20, -1, -1, -1},     {"dl48-midi", 1, 96, 64, -1, -1, -1},       {"dl48-midi", 1, 112, 0, -1, -1, -1},
        {"dl48-midi", 1, 79, 5, -1, -1, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.protocol) + " ch " + juce::String (c.channel) + " cc " + juce::String (c.controller));
        ASSERT_TRUE (amp->configure (c.protocol, "s16-out", "USB"));
        ASSERT_TRUE (amp->openMidiInput ("s16-in"));
        report ("s16-in", c.channel, c.controller, c.value);

        // Goes through all 48 inputs so that a report landing at a second, wrong input is found
        // too. Taking also clears, which leaves the next case a clean start.
        for (int input = 0; input < 48; ++input)
        {
            const auto pending = amp->takePendingRx (input);

            if (input == c.input)
                EXPECT_EQ (pending, std::make_pair (c.gainStep, c.phantom));
            else
                EXPECT_EQ (pending, std::make_pair (-1, -1)) << "input " << input;
        }
    }

    // Notes are not reports; a newer report replaces one not yet taken; taking clears.
    midi.injectInput ("s16-in", juce::MidiMessage::noteOn (1, 80, (juce::uint8)100));
    report ("s16-in", 1, 80, 3);
    report ("s16-in", 1, 80, 4);
    EXPECT_EQ (amp->takePendingRx (0), std::make_pair (4, -1));
    EXPECT_EQ (amp->takePendingRx (0), std::make_pair (-1, -1));
    // Inputs outside 0 to 47 give the empty pair, so callers need no range check of their own.
    EXPECT_EQ (amp->takePendingRx (48), std::make_pair (-1, -1));
    EXPECT_EQ (amp->takePendingRx (-1), std::make_pair (-1, -1));

    // A reconfigure closes the reply input and forgets what was reported.
    report ("s16-in", 1, 81, 5);
    ASSERT_TRUE (amp->configure ("dl48-midi", "s16-out", "USB"));
    EXPECT_FALSE (amp->hasReplyInput());
    EXPECT_EQ (amp->takePendingRx (1), std::make_pair (-1, -1));
    // Channel 1, controller 81 is input 1 in the new set-up as well. An empty result therefore
    // comes from the closed input, not from a different mapping.
    report ("s16-in", 1, 81, 5);
    EXPECT_EQ (amp->takePendingRx (1), std::make_pair (-1, -1));
}

TEST_F (StageboxTest, CascadeDrivesTheS16AndTheDl32OnTheirOwnPorts)
{
    // The arguments run output then reply input, first for the S16 and then for the DL32. Console
    // inputs 0 to 15 go to the first unit and 16 to 47 to the second.
    ASSERT_TRUE (amp->configureDual ("s16-out", "s16-in", "dl32-out", "dl32-in"));

    EXPECT_EQ (amp->target (15), "DL16/16");
    EXPECT_EQ (amp->target (16), "DL32/1");
    EXPECT_EQ (amp->target (47), "DL32/32");
    EXPECT_TRUE (amp->hasInput (0) && amp->hasInput (16) && amp->hasInput (47));
    EXPECT_FALSE (amp->hasInput (48));

    EXPECT_TRUE (amp->setHeadAmp (0, 45.0f, false, true, false));
    EXPECT_TRUE (amp->setHeadAmp (16, 0.0f, true, true, true));
    EXPECT_TRUE (amp->setHeadAmp (47, 10.0f, false, true, false));
    EXPECT_EQ (describe (midi.takeSent ("s16-out")), "1:80:19");
    // Gain goes out before phantom when both are asked for. Input 47 is DL32 input 31, so channel
    // 2 and controller 95, and 10 dB is step 5.
    EXPECT_EQ (describe (midi.takeSent ("dl32-out")), "1:80:1 1:96:127 2:95:5");

    // Each unit's reports arrive by the console's input number.
    report ("dl32-in", 2, 81, 7);
    report ("s16-in", 1, 97, 127);
    // The DL32 counts its own inputs from 0, and the cascade adds the 16 of the S16: 17 + 16 = 33.
    EXPECT_EQ (amp->takePendingRx (33), std::make_pair (7, -1));
    EXPECT_EQ (amp->takePendingRx (1), std::make_pair (-1, 1));

    const auto status = amp->status();
    // The order is part of what is checked. The DL32 fields appear only while a cascade is set up.
    EXPECT_EQ (keysOf (status), "protocol,host,aes50,connected,port,dl32Host,dl32Input,dl32Connected,s16Rx,dl32Rx,haOwner,haGeneration");
    EXPECT_EQ (status["protocol"].toString(), "s16-dl32-dual-midi");
    EXPECT_EQ (status["host"].toString(), "s16-out");
    EXPECT_EQ (status["dl32Host"].toString(), "dl32-out");
    EXPECT_EQ (status["dl32Input"].toString(), "dl32-in");
    EXPECT_TRUE ((bool)status["dl32Connected"] && (bool)status["s16Rx"] && (bool)status["dl32Rx"]);
    EXPECT_EQ ((int)status["port"], 0);
}

TEST_F (StageboxTest, CascadeRefusesSharedPortsAndKeepsTheOldSetUp)
{
    ASSERT_TRUE (amp->configure ("dl48-midi", "s16-out", "USB"));
    // Kept as text, so any change to a value or to the key order shows up after the refused calls.
    const auto before = juce::JSON::toString (amp->getConfig());

    // Refused in turn: one output for both units, one reply input for both, and a missing output
    // on either side. Empty reply inputs are not the reason, as the lease test sets up a cascade
    // without them.
    EXPECT_FALSE (amp->configureDual ("s16-out", "", "s16-out", ""));
    EXPECT_FALSE (amp->configureDual ("s16-out", "s16-in", "dl32-out", "s16-in"));
    EXPECT_FALSE (amp->configureDual ("", "", "dl32-out", ""));
    EXPECT_FALSE (amp->configureDual ("s16-out", "", "", ""));
    EXPECT_EQ (juce::JSON::toString (amp->getConfig()), before);
    EXPECT_EQ (amp->getCascade(), nullptr);

    // A reply input that cannot open fails the set-up, but both outputs work.
    EXPECT_FALSE (amp->configureDual ("s16-out", "s16-in", "dl32-out", "gone-in"));
    // False from configureDual therefore does not always mean that nothing changed. Here the new
    // set-up is in force: input 3 goes to controller 83 on the S16, and input 20 becomes DL32
    // input 4 on controller 84.
    EXPECT_TRUE (amp->setHeadAmp (3, 0.0f, false, true, false));
    EXPECT_TRUE (amp->setHeadAmp (20, 0.0f, false, true, false));
    EXPECT_EQ (describe (midi.takeSent ("s16-out")), "1:83:1");
    EXPECT_EQ (describe (midi.takeSent ("dl32-out")), "1:84:1");
    EXPECT_TRUE ((bool)amp->status()["s16Rx"]);
    EXPECT_FALSE ((bool)amp->status()["dl32Rx"]);

    // Configuring the first unit alone removes the cascade unit.
    ASSERT_TRUE (amp->configure ("dl16-midi", "s16-out", "USB"));
    EXPECT_EQ (amp->getCascade(), nullptr);
    EXPECT_FALSE (amp->setHeadAmp (20, 0.0f, false, true, false));
    // Dropping the cascade unit must also release its output, or the port would stay held with
    // nothing using it.
    EXPECT_EQ (midi.openPortCount ("dl32-out"), 0);
}

TEST_F (StageboxTest, AVanishedOutputIsClosedAtTheNextDueCheck)
{
    ASSERT_TRUE (amp->configure ("dl16-midi", "s16-out", "USB"));
    EXPECT_TRUE (amp->setHeadAmp (0, 0.0f, false, true, false));
    EXPECT_EQ (midi.takeSent ("s16-out").size(), 1u);

    midi.unplugOutput ("s16-out");

    // Devices are listed at most every 2 s per unit.
    now += 1999;
    // Still reported as sent although the device is gone: until the next listing the unit knows
    // only that its port is open.
    EXPECT_TRUE (amp->setHeadAmp (0, 0.0f, false, true, false));
    now += 1;
    // At exactly 2000 ms the check is due. It runs before the write, so this same call already
    // fails.
    EXPECT_FALSE (amp->setHeadAmp (0, 0.0f, false, true, false));
    EXPECT_FALSE ((bool)amp->status()["connected"]);
    EXPECT_FALSE (amp->hasInput (0));

    // Plugged back, it stays closed until configured again.
    midi.plugOutput ("S16 MIDI out", "s16-out");
    now += 5000;
    EXPECT_FALSE (amp->setHeadAmp (0, 0.0f, false, true, false));
    ASSERT_TRUE (amp->configure ("dl16-midi", "s16-out", "USB"));
    EXPECT_TRUE (amp->setHeadAmp (0, 0.0f, false, true, false));
    // Only the write after the new configure is in the log. The one accepted while the device was
    // unplugged never reached it.
    EXPECT_EQ (midi.takeSent ("s16-out").size(), 1u);

    // A failed configure does not fall back to the output that worked a moment ago; the unit is
    // left without one.
    EXPECT_FALSE (amp->configure ("dl16-midi", "no-such-out", "USB"));
    EXPECT_FALSE ((bool)amp->status()["connected"]);
    EXPECT_FALSE (amp->setHeadAmp (0, 0.0f, false, true, false));
}

TEST_F (StageboxTest, ConfigRoundTripsWithItsKeysInOrder)
{
    const struct
    {
        const char* what;
        // Takes the unit by reference, as each case runs on a fresh one and not on the fixture's
        // amp.
        std::function<void (NativeHeadAmp&)> setUp;
        const char* keys;
    } cases[] = {
        {"network console", [] (NativeHeadAmp& a) { a.configure ("wing", "127.0.42.10", "B"); },
         "protocol,host,port,aes50,connected,midiInput"},
        {"stage box",
         [] (NativeHeadAmp& a)
         {
             a.configure ("dl32-usb17-midi", "dl32-out", "USB");
             a.openMidiInput ("dl32-in");
         },
         "protocol,host,aes50,connected,port,midiInput"},
        {"cascade", [] (NativeHeadAmp& a) { a.configureDual ("s16-out", "s16-in", "dl32-out", "dl32-in"); },
         "protocol,host,aes50,connected,port,dl32Host,dl32Input,dl32Connected,s16Rx,dl32Rx,midiInput"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto original = makeAmp();
        c.setUp (*original);
        const auto config = original->getConfig();
        EXPECT_EQ (keysOf (config), c.keys);
        // Closes the original's ports first, so a connected flag in the restored config can come
        // only from a port the new object opened.
        original.reset();

        // Through the text a session file holds, into a fresh object.
        auto restored = makeAmp();
        EXPECT_TRUE (restored->restoreConfig (juce::JSON::parse (juce::JSON::toString (config))));
        // Comparing the text covers values, types as written and key order in one go.
        EXPECT_EQ (juce::JSON::toString (restored->getConfig()), juce::JSON::toString (config));
    }

    // A network console ignores a stored reply input.
    auto wing = juce::JSON::parse (R"({"protocol": "wing", "host": "127.0.42.10", "aes50": "A", "midiInput": "s16-in"})");
    // The wing set-up succeeds with the reply input left out, although that device is plugged in
    // and could be opened.
    EXPECT_TRUE (amp->restoreConfig (wing));
    EXPECT_FALSE (amp->hasReplyInput());
    EXPECT_EQ (amp->getConfig()["midiInput"].toString(), "");

    // A stored reply input that is gone fails the restore; the output works.
    auto stagebox = juce::JSON::parse (R"({"protocol": "dl16-midi", "host": "s16-out", "midiInput": "gone-in"})");
    EXPECT_FALSE (amp->restoreConfig (stagebox));
    // A false result from restoreConfig can thus still leave a working output, just as with the
    // cascade.
    EXPECT_TRUE (amp->setHeadAmp (0, 0.0f, false, true, false));

    // Something other than an object is refused without being read as a set-up.
    EXPECT_FALSE (amp->restoreConfig (juce::var ("not an object")));
}

TEST_F (StageboxTest, AnActiveLeaseLetsOnlyTheHoldersWritesThrough)
{
    ASSERT_TRUE (amp->configureDual ("s16-out", "", "dl32-out", ""));
    auto& lease = amp->getLease();
    // From here writes need the holder's mark, and the expiry is counted from this time.
    ASSERT_TRUE (lease.grant (now));

    EXPECT_FALSE (amp->setHeadAmp (0, 10.0f, false, true, false));
    EXPECT_FALSE (amp->setHeadAmp (20, 10.0f, false, true, false)) << "the cascade unit too";
    EXPECT_TRUE (midi.takeSent ("s16-out").empty() && midi.takeSent ("dl32-out").empty());

    // Changing the set-up is locked as well, even for otherwise valid ports. It would let a write
    // reach other hardware under the holder's lease.
    EXPECT_FALSE (amp->configure ("dl16-midi", "dl32-out", "USB"));
    EXPECT_FALSE (amp->configureDual ("dl32-out", "", "s16-out", ""));
    EXPECT_FALSE (amp->restoreConfig (juce::JSON::parse (R"({"protocol": "wing", "host": "127.0.42.10"})")));
    EXPECT_EQ (amp->status()["protocol"].toString(), "s16-dl32-dual-midi");

    {
        // Marks writes as the holder's for the length of this block. The braces matter, since the
        // mark ends with the object.
        HeadAmpLease::ScopedSending sending (lease);
        EXPECT_TRUE (amp->setHeadAmp (20, 10.0f, false, true, false));
    }
    // One message only, so the refused write to input 20 was not queued for later. Input 20 is
    // DL32 input 4, and 10 dB is step 5.
    EXPECT_EQ (describe (midi.takeSent ("dl32-out")), "1:84:5");

    auto status = amp->status();
    EXPECT_EQ (status["haOwner"].toString(), "PC 2");
    EXPECT_TRUE (status["haGeneration"].isInt64());
    // Starts at 1 with the grant and has moved to 2 after the expiry below, so a reader can tell
    // the two states apart while the owner stays the same.
    EXPECT_EQ ((juce::int64)status["haGeneration"], 1);

    // Expired: nothing is written, even for the holder; still PC 2's.
    now += 30000;
    {
        HeadAmpLease::ScopedSending sending (lease);
        EXPECT_FALSE (amp->setHeadAmp (20, 10.0f, false, true, false));
    }
    EXPECT_EQ (amp->status()["haOwner"].toString(), "PC 2");
    EXPECT_EQ ((juce::int64)amp->status()["haGeneration"], 2);

    // Expiry alone does not hand control back. Only this call makes the owner PC 1 again and lets
    // unmarked writes through.
    lease.takeBack();
    EXPECT_EQ (amp->status()["haOwner"].toString(), "PC 1");
    EXPECT_TRUE (amp->setHeadAmp (20, 10.0f, false, true, false));
}

TEST_F (StageboxTest, WingProbeAndRoutingQueriesAreRefusedWhileAStageboxRuns)
{
    // Configured first so that a console address has been set before the switch. The refusals
    // below must come from the active stage box protocol.
    ASSERT_TRUE (amp->configure ("wing", "127.0.42.11", "USB"));
    ASSERT_TRUE (amp->configure ("dl16-midi", "s16-out", "USB"));

    EXPECT_FALSE (amp->testWing (0));
    amp->queryUsbRouting (0);
    // The time keeps its initial marker, which shows that no query was recorded, not just that no
    // answer came.
    EXPECT_EQ (amp->getUsbRoute (0).queryTime, HeadAmpOscBridge::never);
    EXPECT_EQ (amp->status()["protocol"].toString(), "dl16-midi");
    EXPECT_EQ (amp->status()["aes50"].toString(), "USB");
}

TEST_F (StageboxTest, ReportsAreTakenWithoutAllocating)
{
    ASSERT_TRUE (amp->configure ("dl48-midi", "s16-out", "USB"));
    // Built before the counter starts, so only the handling itself is measured.
    const auto gain = juce::MidiMessage::controllerEvent (3, 95, 12);
    const auto phantom = juce::MidiMessage::controllerEvent (2, 100, 127);
    const auto ignored = juce::MidiMessage::noteOn (1, 60, (juce::uint8)90);

    velktest::ScopedAllocationCounter counter;
    // Called directly instead of through the virtual layer, whose queue and delivery thread would
    // blur the count.
    amp->handleIncomingMidiMessage (nullptr, gain);
    amp->handleIncomingMidiMessage (nullptr, phantom);
    amp->handleIncomingMidiMessage (nullptr, ignored);
    EXPECT_EQ (counter.count(), 0u);

    // Shows that the two reports were really stored and not just skipped cheaply. Channel 3,
    // controller 95 is 32 + 15 = 47, and channel 2, controller 100 is 16 + 4 = 20.
    EXPECT_EQ (amp->takePendingRx (47), std::make_pair (12, -1));
    EXPECT_EQ (amp->takePendingRx (20), std::make_pair (-1, 1));
}
