#pragma once

#include "MidiDeviceLayer.h"

// MIDI devices through JUCE (ALSA sequencer on Linux). On a machine without
// a sound card the lists are empty and every open answers null.
// Message thread for every method.
class JuceMidiDeviceLayer final : public MidiDeviceLayer
{
public:
    JuceMidiDeviceLayer() = default;

    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiDeviceLayer)
};
