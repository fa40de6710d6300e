/*
 * Turns the host's client lists into the input and output names a device manager picks from, and
 * makes devices from those names. A scan refills both lists or leaves both empty, and every lookup
 * reads the last scan's result. A scan that meets a client still opening ends empty, and jackNews
 * repeats it.
 */
#include "JackDeviceType.h"

#include "JackDevice.h"

JackDeviceType::JackDeviceType() : juce::AudioIODeviceType ("JACK")
{
    JackClientHost::getInstance().typeCreated();
    JackClientHost::getInstance().addListener (this);
}

JackDeviceType::~JackDeviceType()
{
    JackClientHost::getInstance().removeListener (this);
    // Comes after removeListener, so closing the client for the last type can send no news to an
    // object being destroyed.
    JackClientHost::getInstance().typeGone();
}

void JackDeviceType::scanForDevices()
{
    auto& host = JackClientHost::getInstance();
    inputNames.clear();
    outputNames.clear();

    scanWaitsForClient = false;

    if (!host.connect())
    {
        scanWaitsForClient = host.isConnecting();
        return;
    }

    inputNames = host.clientsWithPorts (true);
    outputNames = host.clientsWithPorts (false);
}

// A page opened while the server was slow to let the client in lists the
// devices once it is in, without being shown again.
void JackDeviceType::jackNews (const juce::String& failure)
{
    // The flag is cleared on failure too, so only another scan can set it again.
    if (!std::exchange (scanWaitsForClient, false) || failure.isNotEmpty())
        return;

    scanForDevices();
    callDeviceChangeListeners();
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
    // A name missing from the last scan also gives -1.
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
    // One known name is enough, which allows input-only or output-only devices. The lambda
    // captures this, so the type must outlive its devices.
    if (inputNames.contains (inputDeviceName) || outputNames.contains (outputDeviceName))
        return new JackDevice (inputDeviceName, outputDeviceName, [this] { callDeviceChangeListeners(); });

    return nullptr;
}
