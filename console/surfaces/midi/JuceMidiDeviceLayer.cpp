/*
 * Adapts JUCE's MIDI devices to the console's port interfaces. Each open first looks the
 * identifier up in a freshly fetched device list, then asks JUCE for the device and wraps it in a
 * port that owns it. Destroying a port therefore closes its device, and a null result tells the
 * caller that nothing was opened.
 */
#include "JuceMidiDeviceLayer.h"

namespace
{
class JuceOutputPort final : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> device) : output (std::move (device)) {}

    juce::String getIdentifier() const override { return output->getIdentifier(); }
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class JuceInputPort final : public MidiInputPort
{
public:
    explicit JuceInputPort (std::unique_ptr<juce::MidiInput> device) : input (std::move (device)) {}

    // JUCE's input deletes its port under the client's callback lock, so no
    // callback is left running once the device object is gone.
    ~JuceInputPort() override { input->stop(); }

    juce::String getIdentifier() const override { return input->getIdentifier(); }
    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceMidiDeviceLayer::getOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDeviceLayer::getInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<MidiOutputPort> JuceMidiDeviceLayer::openOutput (const juce::String& identifier)
{
    // The list is read again at each open, so a device unplugged since the caller chose it gives
    // null without reaching JUCE.
    if (identifier.isEmpty() || !containsIdentifier (getOutputs(), identifier))
        return {};

    if (auto device = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (device));

    return {};
}

std::unique_ptr<MidiInputPort> JuceMidiDeviceLayer::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (identifier.isEmpty() || !containsIdentifier (getInputs(), identifier))
        return {};

    // JUCE binds the callback here but delivers nothing until start() is called on the port.
    if (auto device = juce::MidiInput::openDevice (identifier, &callback))
        return std::make_unique<JuceInputPort> (std::move (device));

    return {};
}
