/*
 * Stands in for the device type it owns: calls go down to inner, and inner's list changes come
 * back up through the private Listener base. Code that registers with this type therefore needs no
 * knowledge of the inner one.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// JUCE's JACK device type, handing out its devices as JackLeavingDevice.
// Message thread, like any AudioIODeviceType.
class JackLeavingDeviceType final : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    explicit JackLeavingDeviceType (std::unique_ptr<juce::AudioIODeviceType> jackType);
    ~JackLeavingDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    void audioDeviceListChanged() override;

    // Set once by the constructor and used without a null check by the other methods.
    std::unique_ptr<juce::AudioIODeviceType> inner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackLeavingDeviceType)
};
