/*
 * Shared identifier lookup for device lists, and access to the process-wide JUCE layer.
 */
#include "MidiDeviceLayer.h"

#include "JuceMidiDeviceLayer.h"

bool MidiDeviceLayer::containsIdentifier (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    for (const auto& device : devices)
        if (device.identifier == identifier)
            return true;

    return false;
}

MidiDeviceLayer& MidiDeviceLayer::getSystemLayer()
{
    // Built on the first call, then reused.
    static JuceMidiDeviceLayer layer;
    return layer;
}
