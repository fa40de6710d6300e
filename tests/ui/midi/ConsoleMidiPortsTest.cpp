// CONNECT, a fader move and a SysEx through both MIDI backends: the ALSA
// sequencer through JUCE where this machine has one, and the virtual devices
// everywhere. The desk is the far end: what it sends reaches the console,
// what the console sends reaches it.

#include "MidiConsoleTestSupport.h"

#include "TestSupport.h"
#include "midi/JuceMidiDeviceLayer.h"

#include <cstring>
#include <mutex>

namespace
{
using velktest::midiRow;

// The calls runDesk needs from a backend, so the same checks run unchanged against either one. The
// ids are handed straight to connectMidiSurface(), and received() empties what it returns, so a
// message is reported once.
struct Desk
{
    virtual ~Desk() = default;
    virtual MidiDeviceLayer& layer() = 0;
    virtual juce::String inputId() = 0;  // the console's input: the desk's output
    virtual juce::String outputId() = 0; // the console's output: the desk's input
    virtual void send (const juce::MidiMessage&) = 0;
    virtual std::vector<juce::MidiMessage> received (int timeoutMs) = 0;
};

struct VirtualDesk final : Desk
{
    VirtualDesk()
    {
        devices.plugInput ("Desk out", "desk-out");
        devices.plugOutput ("Desk in", "desk-in");
    }

    MidiDeviceLayer& layer() override { return devices; }
    juce::String inputId() override { return "desk-out"; }
    juce::String outputId() override { return "desk-in"; }

    // Injects on the console's input and then waits, up to 5 s, for delivery, so the caller can
    // poll the console straight afterwards.
    void send (const juce::MidiMessage& m) override
    {
        devices.injectInput ("desk-out", m);
        devices.waitUntilDelivered (5000);
    }

    std::vector<juce::MidiMessage> received (int) override { return devices.takeSent ("desk-in"); }

    VirtualMidiDeviceLayer devices;
};

// Sequencer ports of this process stand for the desk.
struct AlsaDesk final : Desk, juce::MidiInputCallback
{
    // createNewDevice() makes ports that other sequencer clients can open, so the desk's output
    // turns up as an input for the console. Either pointer can be null when creation fails; the
    // test asserts both before runDesk(), because send() uses deskOut unchecked.
    AlsaDesk()
    {
        deskOut = juce::MidiOutput::createNewDevice ("Velk test desk out");
        deskIn = juce::MidiInput::createNewDevice ("Velk test desk in", this);

        if (deskIn != nullptr)
            deskIn->start();
    }

    MidiDeviceLayer& layer() override { return system; }
    juce::String inputId() override { return deskOut != nullptr ? deskOut->getIdentifier() : juce::String(); }
    juce::String outputId() override { return deskIn != nullptr ? deskIn->getIdentifier() : juce::String(); }
    void send (const juce::MidiMessage& m) override { deskOut->sendMessageNow (m); }

    // Sleeps for the full timeout before taking the lock, so the MIDI thread can keep appending
    // meanwhile. The exchange leaves an empty list for the next call.
    std::vector<juce::MidiMessage> received (int timeoutMs) override
    {
        juce::Thread::sleep (timeoutMs);
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (messages, {});
    }

    // JUCE calls this from its own MIDI thread, while received() runs on the test's thread; both
    // touch the list only under the mutex.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        messages.push_back (m);
    }

    JuceMidiDeviceLayer system;
    std::unique_ptr<juce::MidiOutput> deskOut;
    std::unique_ptr<juce::MidiInput> deskIn;
    std::mutex mutex;
    std::vector<juce::MidiMessage> messages;
};

void runDesk (Desk& desk)
{
    velktest::DialogRecorder dialogs;
    nativeUI::Console console (false, nullptr);
    console.setMidiDevices (desk.layer());
    // The single row ties CC 7 on channel 1 to the fader of strip index 3. It has to be in place,
    // with generic mode on, before the controller message is sent.
    ASSERT_TRUE (console.midi.genericMappings.fromVar (juce::JSON::parse ("[" + midiRow (1, 1, 7, 3, 1, "\"mode\":1") + "]")));
    console.midi.midiGeneric = true;

    ASSERT_TRUE (console.connectMidiSurface (desk.inputId(), desk.outputId()));
    ASSERT_TRUE (console.getMidiSurface().isOutputOpen());

    desk.send (juce::MidiMessage::controllerEvent (1, 7, 127));
    // The condition polls the surface by hand on each try, and a full-scale 127 must become 100.0.
    // Running out of time is not an error here; the check after it reports the value.
    velktest::pumpUntil (
        [&]
        {
            console.pollMidiSurface();
            return console.model().strips[3].fader == 100.0f;
        },
        5000);
    EXPECT_FLOAT_EQ (console.model().strips[3].fader, 100.0f);

    // An LCD cell's SysEx arrives whole.
    const juce::uint8 lcd[] = {0xf0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x46, 0x4b, 0x69, 0x63, 0x6b, 0x20, 0x20, 0x20, 0xf7};
    // Byte 0x46 is the display position 70: 56 for the lower line plus 2 cells of 7 characters.
    // The seven text bytes are "Kick" and three spaces.
    console.getMidiSurface().send (juce::MidiMessage (lcd, (int)sizeof (lcd)));
    const auto got = desk.received (500);
    // Nothing was collected earlier, so a count of one also shows that CONNECT and the fader move
    // sent no message of their own.
    ASSERT_EQ (got.size(), 1u);
    ASSERT_EQ (got[0].getRawDataSize(), 15);
    EXPECT_EQ (std::memcmp (got[0].getRawData(), lcd, sizeof (lcd)), 0);

    console.setMidiDevices (MidiDeviceLayer::getSystemLayer());
}
} // namespace

TEST (MidiSurfacePorts, ConnectFaderAndSysExOnVirtualDevices)
{
    VirtualDesk desk;
    runDesk (desk);
}

TEST (MidiSurfacePorts, ConnectFaderAndSysExOnAlsaSequencerPorts)
{
    if (!juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq) on this machine; the same cases ran on the virtual devices";

    AlsaDesk desk;
    // A fatal check, since runDesk() would otherwise go through a null port.
    ASSERT_NE (desk.deskOut, nullptr);
    ASSERT_NE (desk.deskIn, nullptr);
    runDesk (desk);
}
