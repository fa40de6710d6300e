/*
 * Passes scans, names and default indexes straight to a wrapped device type and steps in only
 * where device objects cross over. A created device leaves inside a JackLeavingDevice, and an
 * index lookup takes that wrapper off again before the inner type is asked. List changes travel
 * the other way, from the inner type to this one's listeners.
 */
#include "JackLeavingDeviceType.h"

#include "JackLeavingDevice.h"

// The base is built before inner, so the name is read while jackType still holds the type. It must
// not be null.
JackLeavingDeviceType::JackLeavingDeviceType (std::unique_ptr<juce::AudioIODeviceType> jackType)
    : juce::AudioIODeviceType (jackType->getTypeName()), inner (std::move (jackType))
{
    inner->addListener (this);
}

JackLeavingDeviceType::~JackLeavingDeviceType()
{
    // The destructor's body runs before inner is destroyed, so the type is still there to
    // unregister from.
    inner->removeListener (this);
}

void JackLeavingDeviceType::scanForDevices()
{
    inner->scanForDevices();
}

juce::StringArray JackLeavingDeviceType::getDeviceNames (bool wantInputNames) const
{
    return inner->getDeviceNames (wantInputNames);
}

int JackLeavingDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return inner->getDefaultDeviceIndex (forInput);
}

int JackLeavingDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // JUCE's type recognises only its own devices.
    if (auto* leaving = dynamic_cast<JackLeavingDevice*> (device))
        device = &leaving->getInner();

    return inner->getIndexOfDevice (device, asInput);
}

bool JackLeavingDeviceType::hasSeparateInputsAndOutputs() const
{
    return inner->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* JackLeavingDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    std::unique_ptr<juce::AudioIODevice> device (inner->createDevice (outputDeviceName, inputDeviceName));

    if (device == nullptr)
        return nullptr;

    return new JackLeavingDevice (std::move (device));
}

// JUCE's device reports connection changes to its own type's listeners.
void JackLeavingDeviceType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}
