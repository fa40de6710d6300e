#include "EngineDeviceManager.h"

#include "JackLeavingDeviceType.h"

void EngineDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // JACK's process thread must leave before its device closes (see JackLeavingDevice).
    if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
        types.add (new JackLeavingDeviceType (std::unique_ptr<juce::AudioIODeviceType> (jack)));

    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);
}
