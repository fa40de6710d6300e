// Head-amp control in the console: gain writes checked on the wire (a WING or
// XR18 stand-in over UDP on loopback, a stage box on a virtual MIDI output)
// and in the per-input tables, phantom power behind its question, the input
// panels' head-amp sections and the upkeep at the top of the tick.
// Each test that binds a console port uses its own 127.0.43.x address.

#include "HeadAmpTestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "session/SessionApply.h"
#include "session/SessionCapture.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/InputPanel.h"
#include "ui/console/Strip.h"

#include <gtest/gtest.h>

namespace
{
using velktest::HeadAmpConsoleTest;
using velktest::WingStandIn;

// Adds nothing to the base fixture. GoogleTest takes the suite name from the class given to
// TEST_F, so the tests below report as ConsoleHeadAmp while console, amp(), m, midi, dialogs and
// now come from HeadAmpConsoleTest.
class ConsoleHeadAmp : public HeadAmpConsoleTest
{
};

// The value of the next message the peer receives within the time, or none.
std::vector<velktest::OscSeen> writesWithin (WingStandIn& peer, size_t count, int timeoutMs = 2000)
{
    // The result of the wait is dropped, so a timeout shows up in the caller's size check. The
    // wait ends as soon as count messages are in, which means a surplus message arriving later is
    // missed. Tests that must rule one out pump for a fixed time instead. The list returned holds
    // every write since the peer was created or last cleared.
    velktest::pumpUntil ([&] { return peer.writes().size() >= count; }, timeoutMs);
    return peer.writes();
}
} // namespace

TEST_F (ConsoleHeadAmp, GainWritesAreSnappedToTheConsolesRangeAndRecorded)
{
    // Inputs count from 0 and wire addresses from 1, so input 4 is A/5 on the WING. The WING takes
    // dB in steps of 0.5: 10.26 / 0.5 = 20.52, rounded to 21, gives 10.5. The M32 takes a position
    // within -12 to 60 dB: 70 is clamped to 60, and (60 + 12) / 72 = 1.0. Its bank A starts at
    // index 32, hence 036 for input 4.
    const struct
    {
        const char* protocol;
        const char* address;
        int port;
        int input;
        float requested;
        const char* wireAddress;
        float wireValue;
        float recorded;
    } cases[] = {
        {"wing", "127.0.43.1", 2223, 4, 50.0f, "/io/in/A/5/g", 45.5f, 45.5f},
        {"wing", "127.0.43.1", 2223, 4, 10.26f, "/io/in/A/5/g", 10.5f, 10.5f},
        {"wing", "127.0.43.1", 2223, 4, -12.0f, "/io/in/A/5/g", -3.0f, -3.0f},
        {"m32", "127.0.43.1", 10023, 4, 70.0f, "/headamp/036/gain", 1.0f, 60.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.protocol) + " " + juce::String (c.requested));
        // Created anew for each case: the previous peer has left scope and freed the port, and the
        // write list starts empty, so the single write counted below belongs to this case.
        WingStandIn peer (c.address, c.port);
        ASSERT_TRUE (peer.isBound());
        ASSERT_TRUE (amp().configure (c.protocol, c.address, "A"));
        feed (0, c.input);

        EXPECT_TRUE (console.setHeadAmpGain (0, c.requested));
        const auto writes = writesWithin (peer, 1);
        ASSERT_EQ (writes.size(), 1u);
        EXPECT_EQ (writes[0].address, c.wireAddress);
        EXPECT_NEAR (writes[0].value, c.wireValue, 1e-5);
        // The table keeps the snapped gain in dB, not the number sent: the M32 case sends 1.0 and
        // records 60. Multiples of 0.5 are exact in a float, so plain equality works here.
        EXPECT_EQ (m.headAmpGain[0], c.recorded);
        EXPECT_TRUE (m.headAmpGainKnown[0]);
        // The target is stored beside the gain, which ties the value to one particular head amp
        // and not just to the channel.
        EXPECT_EQ (m.headAmpTarget[0], amp().target (c.input));
    }
}

TEST_F (ConsoleHeadAmp, XrWritesAsReadByOscdumpAndInput17HasNoHeadAmp)
{
    // oscdump (liblo) reads independently; it listens on every address, so
    // this executable and the bridge's own oscdump test take turns on the port.
    const auto output = velktest::testHome().getChildFile ("console-oscdump.txt");
    ChildProcessRunner oscdump;
    // With exec the shell is replaced by oscdump in the same process, so the later kill() reaches
    // oscdump itself. Without it the shell could die and leave oscdump holding the port.
    ASSERT_TRUE (oscdump.start ({"/bin/sh", "-c", "exec oscdump -L 10024 > '" + output.getFullPathName() + "' 2>&1"}));

    juce::OSCSender probe;
    ASSERT_TRUE (probe.connect ("127.0.43.2", 10024));
    // UDP datagrams sent before oscdump has bound its port are lost, so the probe is repeated
    // until one appears in the file. Several /ready lines may end up there, which is why the
    // output is filtered by address further down.
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            probe.send (oscMessage ("/ready"));
            juce::Thread::sleep (50);
            return output.loadFileAsString().contains ("/ready");
        },
        5000))
        << output.loadFileAsString();

    ASSERT_TRUE (amp().configure ("xr18", "127.0.43.2", "LCL"));
    feed (0, 0);
    feed (1, 16);

    // 7.74 / 0.5 = 15.48, which rounds down to 15 steps, or 7.5 dB.
    EXPECT_TRUE (console.setHeadAmpGain (0, 7.74f));
    EXPECT_EQ (m.headAmpGain[0], 7.5f);

    // The seventeenth input has no head amp: refused, and its panel is disabled.
    EXPECT_FALSE (console.hasHeadAmp (1));
    EXPECT_FALSE (console.setHeadAmpGain (1, 10.0f));
    EXPECT_FALSE (m.headAmpGainKnown[1]);
    nativeUI::InputPanel panel;
    console.bindHaPanel (panel, 1);
    EXPECT_FALSE (panel.headAmpGain.isEnabled());
    EXPECT_FALSE (panel.phantom.isEnabled());

    // Sent last as an end marker: once it is in the file, the gain write sent before it over
    // loopback has been printed too, and oscdump can be stopped.
    probe.send (oscMessage ("/end"));
    ASSERT_TRUE (velktest::pumpUntil ([&] { return output.loadFileAsString().contains ("/end"); }, 5000));
    oscdump.kill();

    juce::StringArray gains;

    // Keeps the text from the address onwards, so whatever oscdump prints ahead of it on the line
    // does not matter to the comparison.
    for (const auto& line : juce::StringArray::fromLines (output.loadFileAsString()))
        if (line.contains ("/headamp/"))
            gains.add (line.fromFirstOccurrenceOf ("/headamp/", true, false).trim());

    // Exactly one line also proves that the refused write for strip 1 put nothing on the wire.
    ASSERT_EQ (gains.size(), 1) << output.loadFileAsString();
    // 7.5 dB as a position in the range of -12 to 60 dB: (7.5 + 12) / 72 = 0.270833. Only the
    // leading digits are compared.
    EXPECT_TRUE (gains[0].startsWith ("/headamp/01/gain f 0.27083")) << gains[0];
}

TEST_F (ConsoleHeadAmp, StageboxGainsSnapHalvesAwayFromZero)
{
    midi.plugOutput ("Stagebox", "sb-out");
    ASSERT_TRUE (amp().configure ("dl16-midi", "sb-out", "USB"));
    feed (0, 0);

    // The gain is -2.5 + 2.5 * step. 3.75 lies exactly between two steps, (3.75 + 2.5) / 2.5 =
    // 2.5, and goes up to 3, so 5.0 dB. 1.24 gives 1.496 and goes down to 1, so 0 dB. 60 and -10
    // are clamped to the end steps 19 and 0.
    const struct
    {
        float requested;
        int step;
        float recorded;
    } cases[] = {{3.75f, 3, 5.0f}, {60.0f, 19, 45.0f}, {-10.0f, 0, -2.5f}, {1.24f, 1, 0.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        EXPECT_TRUE (console.setHeadAmpGain (0, c.requested));
        const auto sent = midi.takeSent ("sb-out");
        ASSERT_EQ (sent.size(), 1u);
        // The controller value is the step number, not the dB figure. Comparing the raw bytes
        // checks the MIDI channel and controller number along with it.
        const auto expected = juce::MidiMessage::controllerEvent (1, 80, c.step);
        EXPECT_EQ (juce::MemoryBlock (sent[0].getRawData(), (size_t)sent[0].getRawDataSize()),
                   juce::MemoryBlock (expected.getRawData(), (size_t)expected.getRawDataSize()));
        EXPECT_EQ (m.headAmpGain[0], c.recorded);
    }

    EXPECT_EQ (console.headAmpRange(), std::make_pair (-2.5f, 45.0f));
}

TEST_F (ConsoleHeadAmp, LinkedPairsWriteBothHeadAmpsOnceAndRefuseWhenOneIsUnresolved)
{
    WingStandIn wing ("127.0.43.3");
    ASSERT_TRUE (wing.isBound());
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.3", "A"));
    link (4);

    // Two head amps: both written, both recorded.
    feed (4, 4);
    feed (5, 5);
    // Only the left channel is named in the call; the link carries the same gain to its partner,
    // channel 5.
    EXPECT_TRUE (console.setHeadAmpGain (4, 20.0f));
    auto writes = writesWithin (wing, 2);
    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0].address, "/io/in/A/5/g");
    EXPECT_EQ (writes[1].address, "/io/in/A/6/g");
    EXPECT_EQ (m.headAmpGain[5], 20.0f);

    // One head amp behind both channels: written once, true.
    wing.clear();
    feed (5, 4);
    EXPECT_TRUE (console.setHeadAmpGain (4, 22.0f));
    // A fixed pause, because waiting for one write would return on the first and overlook a
    // duplicate to the same head amp.
    velktest::pump (150);
    EXPECT_EQ (wing.writes().size(), 1u);
    EXPECT_EQ (m.headAmpGain[4], 22.0f);
    EXPECT_EQ (m.headAmpGain[5], 22.0f);

    // The partner on an input the bank cannot reach: neither is written.
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.3", "LCL"));
    feed (4, 4);
    feed (5, 30);
    wing.clear();
    // Asked from either side of the pair, since the rule must hold whichever fader strip the user
    // touches. Both targets have to resolve before the first write goes out, or the pair would end
    // up with unequal gains.
    EXPECT_FALSE (console.setHeadAmpGain (4, 10.0f));
    EXPECT_FALSE (console.setHeadAmpGain (5, 10.0f));
    velktest::pump (150);
    EXPECT_TRUE (wing.writes().empty());
    // The 22 dB recorded under bank A no longer counts as known, and the refused write has not
    // brought it back.
    EXPECT_FALSE (m.headAmpGainKnown[4]);
}

TEST_F (ConsoleHeadAmp, ASourceChangeForgetsGainAndPhantom)
{
    WingStandIn wing ("127.0.43.4");
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.4", "A"));
    feed (2, 2);
    ASSERT_TRUE (console.setHeadAmpGain (2, 30.0f));
    // Phantom is reported by head amp, not by channel: "A/3" reaches channel 2 because that
    // channel is fed from input 2, counted from 0.
    console.noteHeadAmpPhantom ("A/3", true);
    ASSERT_EQ (m.headAmpPhantom[2], 1);

    // Set directly in the strip, leaving the head-amp tables on the old input until the tick
    // notices the difference.
    m.strips[2].input = 7;
    tickAt (now + 40.0);

    EXPECT_EQ (m.headAmpInput[2], 7);
    EXPECT_EQ (m.headAmpTarget[2], "A/8");
    // 0.0 is merely the reset value. The known flag is what tells it apart from a real setting of
    // 0 dB, just as -1 marks phantom as unknown where 0 would mean off.
    EXPECT_EQ (m.headAmpGain[2], 0.0f);
    EXPECT_FALSE (m.headAmpGainKnown[2]);
    EXPECT_EQ (m.headAmpPhantom[2], -1);

    nativeUI::InputPanel panel;
    console.bindHaPanel (panel, 2);
    EXPECT_EQ (panel.phantom.getButtonText(), "+48V ?");
}

TEST_F (ConsoleHeadAmp, RefusedWritesRecordNothingAndThePanelSaysSo)
{
    midi.plugOutput ("Stagebox", "sb-out");
    nativeUI::InputPanel panel;

    // Each entry breaks a working link in one way; message tells whether the refusal is reported
    // in the status line. An ASSERT that fails inside a lambda leaves only that lambda, so the
    // loop body still runs on.
    const struct
    {
        const char* name;
        std::function<void()> breakIt;
        bool message;
    } cases[] = {
        {"lease active", [this] { ASSERT_TRUE (amp().getLease().grant (now)); }, true},
        {"vanished output", [this] { midi.unplugOutput ("sb-out"); }, true},
        {"link down", [this] { amp().configure ("dl16-midi", "no-such-port", "USB"); }, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Undoes the previous case before the next begins: the lease is taken back, the output
        // plugged in again and the link configured afresh.
        amp().getLease().takeBack();
        midi.plugOutput ("Stagebox", "sb-out");
        ASSERT_TRUE (amp().configure ("dl16-midi", "sb-out", "USB"));
        now += 5000.0; // past the output check interval
        feed (0, 0);
        console.bindHaPanel (panel, 0);
        // Cleared so that a message left by the previous case cannot pass for this one's.
        console.setStatus ({});

        c.breakIt();
        // The synchronous notification runs the panel's callback before setValue returns, so the
        // status can be read straight away. JUCE notifies only on a change, so the slider must not
        // already stand at 20 here.
        panel.headAmpGain.setValue (20.0, juce::sendNotificationSync);

        EXPECT_FALSE (m.headAmpGainKnown[0]);
        EXPECT_EQ (m.headAmpGain[0], 0.0f);
        EXPECT_TRUE (midi.takeSent ("sb-out").empty());
        EXPECT_EQ (status(), c.message ? "HA TX failed / check controller" : "");
        EXPECT_FALSE (console.setHeadAmpGain (0, 20.0f));
    }
}

TEST_F (ConsoleHeadAmp, PhantomIsSwitchedOnlyAfterTheQuestionNamingBothHeadAmps)
{
    WingStandIn wing ("127.0.43.5");
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.5", "A"));
    link (4);
    feed (4, 4);
    feed (5, 5);

    console.confirmLinkedPhantom (4);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Phantom power");
    EXPECT_EQ (dialogs.requests[0].buttons, juce::StringArray ({"YES", "NO"}));
    EXPECT_EQ (dialogs.requests[0].message, "Enable +48V HA A/5 + HA A/6? Verify BOTH connected devices. TX only.");

    // Nothing before the answer.
    velktest::pump (100);
    EXPECT_TRUE (wing.writes().empty());

    // 1 means YES and 0 means NO, although YES comes first in the button list.
    dialogs.answer (1);
    const auto writes = writesWithin (wing, 2);
    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0].address, "/io/in/A/5/vph");
    EXPECT_EQ (writes[0].value, 1.0f);
    EXPECT_EQ (writes[1].address, "/io/in/A/6/vph");
    EXPECT_EQ (m.headAmpPhantom[4], 1);
    EXPECT_EQ (m.headAmpPhantom[5], 1);

    // Known on: the question is to disable; NO sends nothing.
    wing.clear();
    console.confirmLinkedPhantom (4);
    ASSERT_EQ (dialogs.requests.size(), 2u);
    EXPECT_TRUE (dialogs.requests[1].message.startsWith ("Disable +48V HA A/5 + HA A/6?"));
    dialogs.answer (0);
    velktest::pump (150);
    EXPECT_TRUE (wing.writes().empty());
    EXPECT_EQ (m.headAmpPhantom[4], 1);
}

TEST_F (ConsoleHeadAmp, YesAfterTheEquipmentChangedSendsNothing)
{
    WingStandIn wing ("127.0.43.6");

    // Each change makes the question out of date: bank B turns the targets into other head amps,
    // unlinking leaves one channel where two were named, and feed (5, 9) moves only the partner.
    // Even then channel 4 must not be switched alone.
    const struct
    {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"reconfigured", [this] { amp().configure ("wing", "127.0.43.6", "B"); }},
        {"unlinked", [this] { link (4, false); }},
        {"source changed", [this] { feed (5, 9); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (amp().configure ("wing", "127.0.43.6", "A"));
        link (4);
        feed (4, 4);
        feed (5, 5);
        dialogs.requests.clear();

        console.confirmLinkedPhantom (4);
        ASSERT_EQ (dialogs.requests.size(), 1u);
        c.change();
        dialogs.answer (1);

        velktest::pump (150);
        EXPECT_TRUE (wing.writes().empty());
        EXPECT_EQ (m.headAmpPhantom[4], -1);
    }
}

TEST_F (ConsoleHeadAmp, YesAfterTheWingReroutedTheUsbInputSendsNothing)
{
    WingStandIn wing ("127.0.43.10");
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.10", "USB"));
    // Routes count from 1: USB 5 is input 4. The target comes from the WING's reply, which arrives
    // asynchronously, so the test has to pump until it resolves.
    wing.setUsbRoute (5, "A", 5);
    feed (4, 4);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return amp().target (4) == "A/5"; }, 3000));
    console.followHeadAmpSource (4);

    console.confirmLinkedPhantom (4);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].message, "Enable +48V HA A/5? Verify BOTH connected devices. TX only.");

    // The WING now feeds USB 5 from another head amp.
    wing.setUsbRoute (5, "B", 2);
    // The test clock moves on 2.1 s before the source is followed again, and the new route then
    // arrives as another asynchronous reply.
    now += 2100.0;
    console.followHeadAmpSource (4);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return amp().target (4) == "B/2"; }, 3000));

    // The user agreed to A/5 but the channel now resolves to B/2. Neither may be switched: one no
    // longer feeds the channel, the other was not in the question.
    dialogs.answer (1);
    velktest::pump (150);
    EXPECT_TRUE (wing.writes().empty());
}

TEST_F (ConsoleHeadAmp, PhantomOnAnUnresolvedPairOnlyExplains)
{
    WingStandIn wing ("127.0.43.7");
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.7", "USB"));
    link (4);
    feed (4, 4);
    feed (5, 5);

    console.confirmLinkedPhantom (5);
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Native session");
    EXPECT_EQ (dialogs.requests[0].message, "Configure HA source untuk kedua channel stereo dahulu.");
    EXPECT_TRUE (dialogs.requests[0].buttons.isEmpty());
    // A notice without buttons must not treat a result of 1 as a YES.
    dialogs.answer (1);
    velktest::pump (150);
    EXPECT_TRUE (wing.writes().empty());
}

TEST_F (ConsoleHeadAmp, PanelsShowTheRangeStateAndSourceOfTheirChannel)
{
    WingStandIn wing ("127.0.43.8");
    nativeUI::InputPanel panel;
    int gainCalls = 0, sourceCalls = 0;

    // WING bank A.
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.8", "A"));
    feed (4, 4);
    console.bindHaPanel (panel, 4);
    EXPECT_EQ (panel.headAmpGain.getRange(), juce::Range<double> (-3.0, 45.5));
    EXPECT_EQ (panel.headAmpGain.getInterval(), 0.5);
    EXPECT_EQ (panel.headAmpSource.getSelectedId(), 6);
    EXPECT_FALSE (panel.headAmpSource.isEnabled());
    EXPECT_TRUE (panel.headAmpGain.isEnabled());
    EXPECT_EQ (panel.headAmpSource.getTooltip(), "AUTO: HA follows USB input number in configured LOCAL/AES bank. PC playback has no HA.");

    const struct
    {
        int phantom;
        const char* text;
        bool toggled;
    } states[] = {{-1, "+48V ?", false}, {1, "+48 TX ON", true}, {0, "+48 TX OFF", false}};

    // The panel's callbacks stay silent while it is refreshed.
    panel.onHeadAmpGain = [&] (float) { ++gainCalls; };
    panel.onHeadAmpSource = [&] (int) { ++sourceCalls; };

    for (const auto& s : states)
    {
        m.headAmpPhantom[4] = s.phantom;
        m.headAmpGain[4] = 33.0f;
        console.syncHeadAmpPanel (panel, 4);
        EXPECT_EQ (panel.phantom.getButtonText(), s.text);
        EXPECT_EQ (panel.phantom.getToggleState(), s.toggled);
        EXPECT_EQ (panel.headAmpGain.getValue(), 33.0);
    }

    EXPECT_EQ (gainCalls, 0);
    EXPECT_EQ (sourceCalls, 0);

    // M32: the wide range.
    ASSERT_TRUE (amp().configure ("m32", "127.0.43.8", "A"));
    // A sync without a new bind is enough to pick up the range of another protocol.
    console.syncHeadAmpPanel (panel, 4);
    EXPECT_EQ (panel.headAmpGain.getRange(), juce::Range<double> (-12.0, 60.0));

    // WING bank USB without routing replies: unresolved and disabled.
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.8", "USB"));
    console.bindHaPanel (panel, 4);
    EXPECT_EQ (panel.headAmpSource.getText(), "USB 5 -> HA UNRESOLVED");
    EXPECT_FALSE (panel.headAmpGain.isEnabled());
    EXPECT_FALSE (panel.phantom.isEnabled());

    // A strip that is no input channel.
    console.syncHeadAmpPanel (panel, 60);
    EXPECT_EQ (panel.headAmpSource.getText(), "USB 0 -> HA UNRESOLVED");

    // Stage box: its own grid, and the source names the box's head amp.
    midi.plugOutput ("Stagebox", "sb-out");
    ASSERT_TRUE (amp().configure ("dl16-midi", "sb-out", "USB"));
    // The 33 dB left by the loop above is not on the stage box's 2.5 dB grid.
    m.headAmpGain[4] = 0.0f;
    console.bindHaPanel (panel, 4);
    EXPECT_EQ (panel.headAmpGain.getRange(), juce::Range<double> (-2.5, 45.0));
    EXPECT_EQ (panel.headAmpGain.getInterval(), 2.5);
    EXPECT_TRUE (panel.headAmpSource.getText().startsWith ("USB 5 -> ")) << panel.headAmpSource.getText();
    EXPECT_FALSE (panel.headAmpSource.getText().contains ("UNRESOLVED"));

    // The source callback sets the input and forgets phantom.
    m.headAmpPhantom[4] = 1;
    // The bind just above put the console's callback back in place of the counter, so this call
    // reaches the head-amp tables.
    panel.onHeadAmpSource (9);
    EXPECT_EQ (m.headAmpInput[4], 9);
    EXPECT_EQ (m.headAmpPhantom[4], -1);
}

TEST_F (ConsoleHeadAmp, TheTickKeepsTheInputDeckPanelsInStep)
{
    WingStandIn wing ("127.0.43.9");
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.9", "A"));
    console.setDeckView (nativeUI::Console::inputDeck);
    // The deck panels are checked only after a tick has run with the new view.
    tickAt (now + 40.0);

    const auto& panels = console.getSurface().getDeckPanels();
    ASSERT_FALSE (panels.isEmpty());
    // Panel 0 shows the first visible strip, whose id need not be 0. It must be below 48 to be an
    // input channel with a head amp.
    const int id = console.getSurface().getStrips()[0]->getStripId();
    ASSERT_LT (id, 48);

    console.noteHeadAmpPhantom (amp().target (m.strips[(size_t)id].input), true);
    tickAt (now + 40.0);
    EXPECT_EQ (panels[0]->phantom.getButtonText(), "+48 TX ON");
    EXPECT_EQ (panels[0]->headAmpGain.getRange(), juce::Range<double> (-3.0, 45.5));

    // Its phantom button asks through the console.
    panels[0]->phantom.triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !dialogs.requests.empty(); }, 2000));
    EXPECT_TRUE (dialogs.requests.back().message.startsWith ("Disable +48V HA "));
}

TEST_F (ConsoleHeadAmp, UpkeepExpiresTheLeaseAndCancelsRecallWhileLeased)
{
    auto& lease = amp().getLease();
    ASSERT_TRUE (lease.grant (now));
    // Read after the grant, so the difference below comes from the expiry alone.
    const auto generation = lease.getGeneration();

    // The remote server is not running: the lease cannot outlive it.
    tickAt (now + 40.0);
    EXPECT_TRUE (lease.isExpired());
    // Expiry does not end the lease: it stays active, and still blocks recall, until takeBack() is
    // called. The generation goes up by one to mark the change.
    EXPECT_TRUE (lease.isActive());
    EXPECT_EQ (lease.getGeneration(), generation + 1);

    // While leased, a queued recall is emptied at the next tick.
    console.headAmpRecallState().queue.push_back ({0, 0, "A/1", 10.0f, true, -1});
    tickAt (now + 40.0);
    EXPECT_TRUE (console.headAmpRecallState().queue.empty());

    // With the server running, a lease runs out by time only.
    lease.takeBack();
    auto& server = console.getRemoteServer();
    ASSERT_TRUE (server.start (47932, "127.0.43.12"));
    ASSERT_TRUE (lease.grant (now));
    // The clock advances with each tick, so these two steps add up: the lease still holds 29 s
    // after the grant and has run out at 30 s.
    tickAt (now + 29000.0);
    EXPECT_FALSE (lease.isExpired());
    tickAt (now + 1000.0);
    EXPECT_TRUE (lease.isExpired());
    server.stop();
}

TEST_F (ConsoleHeadAmp, ScenesCarryWhatIsKnownAndApplyingForgetsIt)
{
    WingStandIn wing ("127.0.43.11");
    ASSERT_TRUE (amp().configure ("wing", "127.0.43.11", "A"));
    feed (2, 2);
    feed (3, 3);
    ASSERT_TRUE (console.setHeadAmpGain (2, 20.0f));
    console.noteHeadAmpPhantom ("A/3", true);

    auto preset = SessionCapture::captureHeadAmpPreset (console);
    EXPECT_EQ (preset[2]["target"].toString(), "A/3");
    EXPECT_TRUE ((bool)preset[2]["gainKnown"]);
    EXPECT_EQ ((double)preset[2]["gain"], 20.0);
    EXPECT_EQ ((int)preset[2]["phantom"], 1);
    EXPECT_FALSE ((bool)preset[3]["gainKnown"]) << "never written, read back or reported";

    // A source changed since the value was known: the scene does not claim it.
    m.strips[2].input = 5;
    auto moved = SessionCapture::captureHeadAmpPreset (console);
    EXPECT_EQ (moved[2]["target"].toString(), "A/6");
    EXPECT_FALSE ((bool)moved[2]["gainKnown"]);
    EXPECT_EQ ((int)moved[2]["phantom"], -1);
    feed (2, 2);
    ASSERT_TRUE (console.setHeadAmpGain (2, 20.0f));
    console.noteHeadAmpPhantom ("A/3", true);

    // Applying a document forgets what the units reported and queues the
    // scene's known values for the paced recall.
    const auto document = SessionCapture::captureSession (console, false);
    SessionApply::applySessionState (console, document);
    EXPECT_FALSE (m.headAmpGainKnown[2]);
    EXPECT_EQ (m.headAmpPhantom[2], -1);
    // The scene's gain stays in the table as the figure to show, while the cleared known flag says
    // that no head amp has confirmed it.
    EXPECT_EQ (m.headAmpGain[2], 20.0f);
    // Only channel 2 is queued; channel 3 had no known value in the scene, so there is nothing to
    // recall for it.
    ASSERT_EQ (console.headAmpRecallState().queue.size(), 1u);
    EXPECT_EQ (console.headAmpRecallState().queue.front().target, "A/3");
    EXPECT_EQ (status(), "HA scene: waiting for WING routing + readback");
}
