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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineDeviceManager)
};
