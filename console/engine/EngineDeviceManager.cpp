#include "EngineDeviceManager.h"

#include "JackDeviceType.h"

void EngineDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // The console's own JACK type in place of JUCE's: one client kept for the
    // program's life, never closed at a STOP (see JackClientHost).
    types.add (new JackDeviceType());

    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);
}

juce::String EngineDeviceManager::initialiseWithFirstDevices (int numInputChannelsNeeded, int numOutputChannelsNeeded)
{
    for (auto* type : getAvailableDeviceTypes())
    {
        if (type->getDeviceNames (true).isEmpty() && type->getDeviceNames (false).isEmpty())
            continue;

        // A state that names the type and no device selects the type and
        // opens nothing; the default devices then come from that type.
        if (type->getTypeName() != getCurrentAudioDeviceType())
        {
            juce::XmlElement typeOnly ("DEVICESETUP");
            typeOnly.setAttribute ("deviceType", type->getTypeName());
            initialise (numInputChannelsNeeded, numOutputChannelsNeeded, &typeOnly, false);
        }

        break;
    }

    return initialiseWithDefaultDevices (numInputChannelsNeeded, numOutputChannelsNeeded);
}
