#include "EngineDeviceManager.h"

void EngineDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    for (auto* type : {juce::AudioIODeviceType::createAudioIODeviceType_JACK(), juce::AudioIODeviceType::createAudioIODeviceType_ALSA()})
        if (type != nullptr)
            types.add (type);
}
