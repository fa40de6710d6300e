/*
 * Runs a MIDI surface on virtual ports and checks the hand-over between the MIDI thread and the
 * message thread. Incoming messages are filtered and put in a fixed-size ring on the delivering
 * side; drainInput then passes them in order to the handler on the test's own thread. A test
 * therefore injects, settles and drains, in that order, before it looks at the result. Overflow
 * and a vanished input both close the whole surface, output included, and the same ids can be
 * connected again afterwards.
 */
#include "midi/NativeMidiSurface.h"
#include "AllocationCounter.h"
#include "midi/VirtualMidiDeviceLayer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// A surface on virtual devices with a clock the test moves; the message
// thread (this test) drains by hand.
struct SurfaceRig
{
    SurfaceRig()
    {
        devices.plugInput ("Desk in", "in-1");
        devices.plugOutput ("Desk out", "out-1");
        surface.setClock ([this] { return now; });
        // Called from drainInput, so received is touched only by the draining thread and needs no
        // lock.
        surface.handler = [this] (const juce::MidiMessage& m) { received.push_back (m); };
    }

    void inject (const juce::MidiMessage& m) { devices.injectInput ("in-1", m); }

    // Waits until the layer has delivered to the surface. The messages are then in the ring, not
    // yet in received.
    void settle() { ASSERT_TRUE (devices.waitUntilDelivered (5000)); }

    int openPorts() const { return devices.openPortCount ("in-1") + devices.openPortCount ("out-1"); }

    // Declared before surface, which is built on it and may still hold its ports when the rig is
    // destroyed.
    VirtualMidiDeviceLayer devices;
    NativeMidiSurface surface{devices};
    double now = 0.0;
    std::vector<juce::MidiMessage> received;
};
} // namespace

// The ring takes 255 messages between two drains. One more is treated as a failure of the
// connection, not as a single lost message.
TEST (MidiSurfaceQueue, HoldsTwoHundredFiftyFiveMessagesInOrderAndTheNextOneClosesTheSurface)
{
    SurfaceRig rig;
    ASSERT_TRUE (rig.surface.connect ("in-1", "out-1", false));
    ASSERT_EQ (rig.openPorts(), 2);

    // Channel, controller and value all change with i, so a swapped or repeated message cannot
    // pass. The halved value keeps the last one in range: 254 / 2 = 127.
    for (int i = 0; i < 255; ++i)
        rig.inject (juce::MidiMessage::controllerEvent (1 + i % 16, i % 128, i / 2));

    rig.settle();
    rig.surface.drainInput (false);

    ASSERT_EQ (rig.received.size(), 255u);

    for (int i = 0; i < 255; ++i)
    {
        EXPECT_EQ (rig.received[(size_t)i].getChannel(), 1 + i % 16);
        EXPECT_EQ (rig.received[(size_t)i].getControllerNumber(), i % 128);
        EXPECT_EQ (rig.received[(size_t)i].getControllerValue(), i / 2);
    }

    EXPECT_EQ (rig.surface.receivedCount, 255u);
    EXPECT_TRUE (rig.surface.isInputOpen());

    // 256 without a drain: the last one finds the ring full.
    rig.received.clear();

    for (int i = 0; i < 256; ++i)
        rig.inject (juce::MidiMessage::controllerEvent (1, 7, i % 128));

    rig.settle();
    rig.surface.drainInput (false);

    // The overflow also discards the 255 messages that had found room. None of them reach the
    // handler or the count, so no partial run of moves is acted on.
    EXPECT_TRUE (rig.received.empty());
    EXPECT_FALSE (rig.surface.isInputOpen());
    EXPECT_FALSE (rig.surface.isOutputOpen());
    EXPECT_EQ (rig.openPorts(), 0);
    EXPECT_EQ (rig.surface.receivedCount, 255u);
    EXPECT_EQ (rig.surface.inputId, "in-1") << "a reconnect starts from the same devices";

    // CONNECT again starts with an empty ring.
    ASSERT_TRUE (rig.surface.connect ("in-1", "out-1", false));
    rig.inject (juce::MidiMessage::controllerEvent (1, 9, 9));
    rig.settle();
    rig.surface.drainInput (false);
    ASSERT_EQ (rig.received.size(), 1u);
    EXPECT_EQ (rig.received[0].getControllerNumber(), 9);
}

TEST (MidiSurfaceQueue, KeepsControllersNotesAndPitchWheelAndDropsEverythingElseUncounted)
{
    SurfaceRig rig;
    ASSERT_TRUE (rig.surface.connect ("in-1", "out-1", false));

    const juce::uint8 sysex[] = {0xf0, 0x00, 0x00, 0x66, 0x14, 0x12, 0xf7};
    // One of each kind to be dropped. They go in ahead of the accepted messages, so one that
    // slipped through would shift every index checked below.
    const juce::MidiMessage dropped[] = {
        juce::MidiMessage::aftertouchChange (1, 60, 50),
        juce::MidiMessage::channelPressureChange (1, 40),
        juce::MidiMessage::programChange (1, 3),
        juce::MidiMessage (sysex, (int)sizeof (sysex)),
        juce::MidiMessage::midiClock(),
    };

    for (const auto& m : dropped)
        rig.inject (m);

    rig.inject (juce::MidiMessage::noteOn (2, 60, (juce::uint8)0));
    // A 14-bit value that does not fit in 7 bits, so losing either data byte on the way through
    // the ring would show.
    rig.inject (juce::MidiMessage::pitchWheel (3, 12345));
    rig.inject (juce::MidiMessage::noteOff (4, 61, (juce::uint8)64));
    rig.inject (juce::MidiMessage::controllerEvent (16, 127, 127));
    rig.settle();
    rig.surface.drainInput (false);

    ASSERT_EQ (rig.received.size(), 4u);
    EXPECT_TRUE (rig.received[0].isNoteOn (true));
    EXPECT_EQ (rig.received[0].getVelocity(), 0) << "velocity 0 stays a note-on; the dispatch reads it as a release";
    EXPECT_TRUE (rig.received[1].isPitchWheel());
    EXPECT_EQ (rig.received[1].getPitchWheelValue(), 12345);
    EXPECT_EQ (rig.received[1].getRawDataSize(), 3);
    EXPECT_TRUE (rig.received[2].isNoteOff());
    EXPECT_EQ (rig.received[3].getControllerValue(), 127);

    EXPECT_EQ (rig.surface.receivedCount, 4u);
    // Describes the last accepted message, and the dropped ones leave no trace in it.
    EXPECT_EQ (rig.surface.lastDescription, rig.received[3].getDescription());

    // An empty drain changes nothing; without a handler messages are counted only.
    rig.surface.drainInput (false);
    EXPECT_EQ (rig.surface.receivedCount, 4u);
    rig.surface.handler = nullptr;
    rig.inject (juce::MidiMessage::controllerEvent (1, 1, 1));
    rig.settle();
    rig.surface.drainInput (false);
    EXPECT_EQ (rig.surface.receivedCount, 5u);
    EXPECT_EQ (rig.received.size(), 4u);
}

TEST (MidiSurfaceQueue, AnUnpluggedInputClosesOnTheFirstPollMoreThanTwoSecondsAfterTheLastCheck)
{
    SurfaceRig rig;
    ASSERT_TRUE (rig.surface.connect ("in-1", "out-1", false));

    // More than 2000 ms past the clock's start at 0, so this first poll is due for a check.
    rig.now = 3000.0;
    // True marks the regular poll, which may look for the device. False is the drain set off by an
    // arriving message.
    rig.surface.drainInput (true); // checks: present
    EXPECT_DOUBLE_EQ (rig.surface.lastPresenceCheck, 3000.0);

    rig.devices.unplugInput ("in-1");

    rig.now = 4000.0;
    rig.surface.drainInput (true);
    EXPECT_TRUE (rig.surface.isInputOpen()) << "the check was done a second ago";

    rig.now = 5000.0;
    rig.surface.drainInput (true);
    EXPECT_TRUE (rig.surface.isInputOpen()) << "exactly 2000 ms is not over 2000 ms";

    rig.surface.drainInput (false);
    EXPECT_TRUE (rig.surface.isInputOpen()) << "the message-driven drain never checks";

    // 5001 - 3000 = 2001 ms since the last check that ran. The polls at 4000 and 5000 did not move
    // that time forward.
    rig.now = 5001.0;
    rig.surface.drainInput (true);
    EXPECT_FALSE (rig.surface.isInputOpen());
    EXPECT_EQ (rig.openPorts(), 0);
}

TEST (MidiSurfacePorts, ConnectNeedsBothPortsExceptGenericModeWithoutAnOutput)
{
    struct Case
    {
        const char* input;
        const char* output;
        bool generic;
        bool opens;
    };

    // Generic mode forgives only an empty output. One that is named but cannot be found fails in
    // either mode.
    const Case cases[] = {
        {"in-1", "out-1", false, true}, {"in-1", "", false, false},     {"in-1", "", true, true},
        {"in-1", "gone", true, false},  {"gone", "out-1", true, false}, {"in-1", "out-1", true, true},
    };

    for (const auto& c : cases)
    {
        SurfaceRig rig;
        const bool opened = rig.surface.connect (c.input, c.output, c.generic);
        const juce::String label = juce::String (c.input) + " / " + c.output + (c.generic ? " GENERIC" : " MCU");

        EXPECT_EQ (opened, c.opens) << label;
        EXPECT_EQ (rig.surface.isInputOpen(), c.opens) << label;
        // A failed connect leaves no port open, even where one side could be opened, as with
        // "in-1" and "gone".
        EXPECT_EQ (rig.openPorts(), !c.opens ? 0 : (juce::String (c.output).isEmpty() ? 1 : 2)) << label;
        // The ids are kept after a failure too, so a later attempt can start from the same choice.
        EXPECT_EQ (rig.surface.inputId, c.input) << label;
        EXPECT_EQ (rig.surface.outputId, c.output) << label;
    }
}

TEST (MidiSurfacePorts, CloseClearsTheTouchFlagsAndSendsGoNowhereWithoutAnOutput)
{
    SurfaceRig rig;
    ASSERT_TRUE (rig.surface.connect ("in-1", "out-1", false));
    // Set by hand, since no touch message is sent here. A flag surviving the close would leave a
    // fader marked as touched with no release to come.
    rig.surface.touched[2] = true;
    rig.surface.send (juce::MidiMessage::noteOn (1, 16, (juce::uint8)127));
    EXPECT_EQ (rig.devices.takeSent ("out-1").size(), 1u);

    rig.surface.close();
    // Must do nothing, with no output behind it. The log was emptied above, so anything found
    // below would come from this call.
    rig.surface.send (juce::MidiMessage::noteOn (1, 16, (juce::uint8)127));

    for (bool t : rig.surface.touched)
        EXPECT_FALSE (t);

    EXPECT_TRUE (rig.devices.takeSent ("out-1").empty());
}

TEST (MidiSurfaceQueue, TheMidiThreadSideAllocatesNothing)
{
    SurfaceRig rig;
    ASSERT_TRUE (rig.surface.connect ("in-1", "out-1", false));

    const auto cc = juce::MidiMessage::controllerEvent (1, 7, 100);
    const auto bend = juce::MidiMessage::pitchWheel (1, 9000);
    const auto sysex = juce::MidiMessage::createSysExMessage ("abcdefgh", 8);
    // Start at 1 so that the zeros checked below can only have been written by the thread.
    std::size_t allocations = 1, frees = 1;

    std::thread midiThread (
        [&]
        {
            // The first post may grow the message queue once.
            rig.surface.handleIncomingMidiMessage (nullptr, cc);

            // Counts from after the first post, and on the thread that does the handling.
            velktest::ScopedAllocationCounter counter;

            for (int i = 0; i < 100; ++i)
            {
                rig.surface.handleIncomingMidiMessage (nullptr, cc);
                rig.surface.handleIncomingMidiMessage (nullptr, bend);
                // The dropped kind is measured too, as filtering out a long message must not copy
                // it first.
                rig.surface.handleIncomingMidiMessage (nullptr, sysex);
            }

            allocations = counter.count();
            frees = counter.frees();
        });
    // The counts and the ring are read only after the thread has ended.
    midiThread.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);

    rig.surface.drainInput (false);
    // 1 message before counting plus 100 rounds of 2 accepted ones. That stays below the 255 the
    // ring holds, so the overflow path plays no part.
    EXPECT_EQ (rig.received.size(), 201u);
}
