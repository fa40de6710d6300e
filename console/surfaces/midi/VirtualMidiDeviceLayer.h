#pragma once

#include "MidiDeviceLayer.h"

#include <memory>
#include <thread>
#include <vector>

// In-process MIDI devices for tests and for running without hardware.
// Devices can be plugged and unplugged at any time. Messages a device sends
// to the computer are delivered on the layer's own MIDI thread, as real MIDI
// input is; messages sent to an output device are recorded.
//
// Plugging, injecting and reading what was sent: any thread. The
// MidiDeviceLayer methods: message thread, as for every layer.
class VirtualMidiDeviceLayer final : public MidiDeviceLayer
{
public:
    VirtualMidiDeviceLayer();
    ~VirtualMidiDeviceLayer() override;

    void plugOutput (const juce::String& name, const juce::String& identifier);
    void plugInput (const juce::String& name, const juce::String& identifier);

    // Open ports of an unplugged device stay objects, but an output's sends
    // go nowhere and an input receives nothing more.
    void unplugOutput (const juce::String& identifier);
    void unplugInput (const juce::String& identifier);

    // The input device sends a message: it reaches every started port open on
    // that device, later, on the layer's MIDI thread. Nothing happens while
    // the device is unplugged.
    void injectInput (const juce::String& identifier, const juce::MidiMessage& message);

    // Waits until every injected message has been delivered.
    bool waitUntilDelivered (int timeoutMs);

    // Messages that reached the output device, oldest first; take also forgets them.
    std::vector<juce::MidiMessage> sentTo (const juce::String& identifier) const;
    std::vector<juce::MidiMessage> takeSent (const juce::String& identifier);

    // Number of ports currently open on a device (inputs and outputs).
    int openPortCount (const juce::String& identifier) const;

    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

    struct State;

private:
    std::shared_ptr<State> state;
    std::thread deliveryThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiDeviceLayer)
};
