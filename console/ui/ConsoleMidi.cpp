// The console's MIDI surface: its devices, CONNECT and the 25 Hz poll.
// Message thread.

#include "ui/Console.h"

namespace nativeUI
{

void Console::setMidiDevices (MidiDeviceLayer& devices)
{
    midiSurface.setDevices (devices);
    headAmpObject.setMidiDevices (devices);
}

bool Console::connectMidiSurface (const juce::String& inputId, const juce::String& outputId)
{
    if (!isPrimary())
        return false;

    return midiSurface.connect (inputId, outputId, midiGeneric);
}

void Console::pollMidiSurface()
{
    if (!isPrimary())
        return;

    midiSurface.drainInput (true);
}

void Console::disarmMidiLearn()
{
    genericMappings.learnTarget = -1;
    genericMappings.editRow = -1;
}

} // namespace nativeUI
