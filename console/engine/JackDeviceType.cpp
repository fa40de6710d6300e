#include "JackDeviceType.h"

#include "JackClientHost.h"
#include "JackDevice.h"

JackDeviceType::JackDeviceType() : juce::AudioIODeviceType ("JACK")
{
    JackClientHost::getInstance().typeCreated();
}

JackDeviceType::~JackDeviceType()
{
    JackClientHost::getInstance().typeGone();
}

void JackDeviceType::scanForDevices()
{
    auto& host = JackClientHost::getInstance();
    inputNames.clear();
    outputNames.clear();

    if (!host.connect())
        return;

    inputNames = host.clientsWithPorts (true);
    outputNames = host.clientsWithPorts (false);
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* d = dynamic_cast<JackDevice*> (device))
        return asInput ? inputNames.indexOf (d->inputName) : outputNames.indexOf (d->outputName);

    return -1;
}

bool JackDeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (inputNames.contains (inputDeviceName) || outputNames.contains (outputDeviceName))
        return new JackDevice (inputDeviceName, outputDeviceName, [this] { callDeviceChangeListeners(); });

    return nullptr;
}
