#pragma once

#include "UiTestSupport.h"
#include "midi/VirtualMidiDeviceLayer.h"

#include <gtest/gtest.h>

namespace velktest
{
// A primary console whose MIDI surface runs on virtual devices: messages go
// MIDI thread -> ring -> the console's poll -> dispatch, as on a real desk.
class MidiConsoleTest : public ClockedConsoleTest
{
public:
    // Case tables run lambdas that reach the fixture's parts.
    using ClockedConsoleTest::console;
    using ClockedConsoleTest::m;
    using ClockedConsoleTest::menus;
    using ClockedConsoleTest::now;

protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        devices.plugInput ("Desk in", "in-1");
        devices.plugOutput ("Desk out", "out-1");
        console.setMidiDevices (devices);
    }

    void TearDown() override
    {
        // The ports belong to the virtual devices, which go first.
        console.setMidiDevices (MidiDeviceLayer::getSystemLayer());
    }

public:
    // Installs rows (the JSON array text of a mapping file) as the user's table.
    void useRows (const juce::String& json, bool generic = true)
    {
        ASSERT_TRUE (console.midi.genericMappings.fromVar (juce::JSON::parse (json))) << json;
        console.midi.midiGeneric = generic;
    }

    bool connect() { return console.connectMidiSurface ("in-1", "out-1"); }

    // Through the device's MIDI thread and the console's poll.
    void play (const juce::MidiMessage& message)
    {
        devices.injectInput ("in-1", message);
        ASSERT_TRUE (devices.waitUntilDelivered (5000));
        console.pollMidiSurface();
    }

    VirtualMidiDeviceLayer devices;
};

// One CC row as a mapping file writes it; extra is appended as more keys.
inline juce::String midiRow (int type, int channel, int number, int target, int action, const juce::String& extra = {})
{
    return "{\"type\":" + juce::String (type) + ",\"channel\":" + juce::String (channel) + ",\"number\":" + juce::String (number) +
           ",\"target\":" + juce::String (target) + ",\"action\":" + juce::String (action) + (extra.isEmpty() ? "" : "," + extra) + "}";
}
} // namespace velktest
