#pragma once

#include "JackClientHost.h"

#include <juce_audio_devices/juce_audio_devices.h>

// The console's JACK device type ("JACK"): devices are the JACK clients with
// ports, listed through the console's kept client (JackClientHost), never a
// client of its own. Message thread, like any AudioIODeviceType.
class JackDeviceType final : public juce::AudioIODeviceType, private JackClientHost::Listener
{
public:
    JackDeviceType();
    ~JackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    juce::StringArray inputNames, outputNames;
    // A scan met the client still opening: the list comes when it is there.
    bool scanWaitsForClient = false;

    void jackNews (const juce::String& failure) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDeviceType)
};
