#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// The console's only road to MIDI devices: device lists, opening by
// identifier, start and stop, immediate send. The production form sits on
// JUCE's MidiInput/MidiOutput (ALSA on Linux); tests plug in a virtual one.
// Head amps and surfaces never know which one they have.

// One open MIDI output. Message thread.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    virtual juce::String getIdentifier() const = 0;

    // Sends at once, no queue. MIDI sends report no failure.
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

// One open MIDI input. Its callback runs on a MIDI input thread of the
// backend, never on the message thread; the callback's source pointer may be
// null and must not be relied on. Message thread for every method.
class MidiInputPort
{
public:
    // Once the port is destroyed no callback runs or will run.
    virtual ~MidiInputPort() = default;

    virtual juce::String getIdentifier() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Message thread for every method.
class MidiDeviceLayer
{
public:
    virtual ~MidiDeviceLayer() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;

    // Null when no device has this identifier or it cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    // Opened stopped; null when no device has this identifier or it cannot be
    // opened. The callback must outlive the port.
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    // True when a device with this identifier is listed.
    static bool containsIdentifier (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier);

    // The system's devices (JUCE's MIDI, ALSA on Linux); lives for the process.
    static MidiDeviceLayer& getSystemLayer();
};
