#pragma once

// The MIDI console test with what the X-Touch tests read: the bytes the
// surface was sent, pass by pass on the test's clock, and a fresh data
// folder for "midi-controller.json".

#include "MidiConsoleTestSupport.h"
#include "TestSupport.h"
#include "engine/DataFolder.h"

#include <sys/stat.h>

#include <vector>

namespace velktest
{
inline juce::String hexOf (const juce::MidiMessage& m)
{
    return juce::String::toHexString (m.getRawData(), m.getRawDataSize()).toUpperCase();
}

inline juce::String hexOf (const std::vector<juce::MidiMessage>& messages)
{
    juce::StringArray parts;

    for (const auto& m : messages)
        parts.add (hexOf (m));

    return parts.joinIntoString (" | ");
}

// Whether one of the messages has exactly these bytes ("E0 7F 5F").
inline bool contains (const std::vector<juce::MidiMessage>& messages, const juce::String& bytes)
{
    const auto wanted = bytes.toUpperCase();

    for (const auto& m : messages)
        if (hexOf (m) == wanted)
            return true;

    return false;
}

// Messages whose first byte is this status byte.
inline int count (const std::vector<juce::MidiMessage>& messages, int status)
{
    int n = 0;

    for (const auto& m : messages)
        if (m.getRawDataSize() > 0 && m.getRawData()[0] == status)
            ++n;

    return n;
}

// One mapping row; every other field keeps its default.
inline GenericMidiMapping mappingRow (int type, int channel, int number, int target, int action, const juce::String& name = {})
{
    GenericMidiMapping r;
    r.type = type;
    r.channel = channel;
    r.number = number;
    r.target = target;
    r.action = action;
    r.name = name;
    return r;
}

class XTouchConsoleTest : public MidiConsoleTest
{
protected:
    void SetUp() override
    {
        MidiConsoleTest::SetUp();
        console.stopTimer();
        now = 1.0e6;
        dataFolder().deleteRecursively();
    }

    void TearDown() override
    {
        MidiConsoleTest::TearDown();
        dataFolder().deleteRecursively();
    }

    static juce::File dataFolder() { return getDataFolder(); }

    bool connect (bool generic)
    {
        console.midi.midiGeneric = generic;
        const bool ok = MidiConsoleTest::connect();
        devices.takeSent ("out-1");
        return ok;
    }

    // One poll of the surface (drain, bank, feedback) at time t; what it sent.
    std::vector<juce::MidiMessage> passAt (double t)
    {
        now = t;
        console.pollMidiSurface();
        return devices.takeSent ("out-1");
    }

    // Makes the data folder read-only for this process, root included (it
    // gives up overriding file modes for the rest of the test).
    void makeDataFolderReadOnly (bool readOnly)
    {
        dropFileOverrides();
        chmod (dataFolder().getFullPathName().toRawUTF8(), readOnly ? 0555 : 0755);
    }

    void inject (const juce::MidiMessage& message) { devices.injectInput ("in-1", message); }

    void drain()
    {
        devices.waitUntilDelivered (2000);
        console.getMidiSurface().drainInput (false);
    }
};
} // namespace velktest
