#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The engine's device manager: the one place that decides which device types
// the console offers. On Linux JACK comes first, then ALSA, so a failing ALSA
// "default" device is never what an empty device state opens.
// Message thread only, like juce::AudioDeviceManager.
class EngineDeviceManager final : public juce::AudioDeviceManager
{
public:
    EngineDeviceManager() = default;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    // The default devices of the first type that has devices at its last
    // scan, as a start with those devices there opens them. JUCE's own
    // initialiseWithDefaultDevices keeps the type its first scan found
    // devices for: a console started before its JACK server kept ALSA's
    // "JACK Audio Connection Kit" (2 x 2) once JACK had its 48 x 48.
    // Leaves no device state, as JUCE's does; answers the open's error.
    juce::String initialiseWithFirstDevices (int numInputChannelsNeeded, int numOutputChannelsNeeded);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineDeviceManager)
};
