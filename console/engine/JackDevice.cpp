#include "JackDevice.h"

namespace
{
const char* const serverStoppedText = "JACK server stopped";
}

JackDevice::JackDevice (const juce::String& inputDevice, const juce::String& outputDevice, std::function<void()> changed)
    : juce::AudioIODevice (outputDevice.isEmpty() ? inputDevice : outputDevice, "JACK"), inputName (inputDevice), outputName (outputDevice),
      channelsChanged (std::move (changed))
{
}

JackDevice::~JackDevice()
{
    close();
}

juce::StringArray JackDevice::getOutputChannelNames()
{
    return host.channelNames (outputName, false);
}

juce::StringArray JackDevice::getInputChannelNames()
{
    return host.channelNames (inputName, true);
}

juce::Array<double> JackDevice::getAvailableSampleRates()
{
    juce::Array<double> rates;

    if (const auto rate = host.getSampleRate(); rate > 0.0)
        rates.add (rate);

    return rates;
}

juce::Array<int> JackDevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;

    if (const auto size = host.getBlockSize(); size > 0)
        sizes.add (size);

    return sizes;
}

int JackDevice::getDefaultBufferSize()
{
    return getCurrentBufferSizeSamples();
}

juce::String JackDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int)
{
    close();
    lastError = host.open (*this, inputName, outputName, inputChannels, outputChannels);
    opened = lastError.isEmpty();

    if (opened && channelsChanged != nullptr)
        channelsChanged();

    return lastError;
}

void JackDevice::close()
{
    stop();

    if (std::exchange (opened, false))
        host.close (*this);
}

bool JackDevice::isOpen()
{
    return opened && host.isOpen (*this);
}

void JackDevice::start (juce::AudioIODeviceCallback* next)
{
    if (next == callback || (next != nullptr && !isOpen()))
        return;

    if (next != nullptr)
        next->audioDeviceAboutToStart (this);

    auto* previous = std::exchange (callback, next);
    host.swapCallback (*this, next);

    if (previous != nullptr)
        previous->audioDeviceStopped();
}

void JackDevice::stop()
{
    start (nullptr);
}

bool JackDevice::isPlaying()
{
    return callback != nullptr;
}

juce::String JackDevice::getLastError()
{
    return lastError;
}

int JackDevice::getCurrentBufferSizeSamples()
{
    return host.getBlockSize();
}

double JackDevice::getCurrentSampleRate()
{
    return host.getSampleRate();
}

int JackDevice::getCurrentBitDepth()
{
    return 32;
}

juce::BigInteger JackDevice::getActiveOutputChannels() const
{
    return host.getActive (*this, false);
}

juce::BigInteger JackDevice::getActiveInputChannels() const
{
    return host.getActive (*this, true);
}

int JackDevice::getOutputLatencyInSamples()
{
    return 0;
}

int JackDevice::getInputLatencyInSamples()
{
    return 0;
}

int JackDevice::getXRunCount() const noexcept
{
    return host.getXRunCount (*this);
}

// As JUCE's device: the callback is stopped while the ports it is handed change.
void JackDevice::activePortsChanged()
{
    if (host.getConnected (*this, true) == getActiveInputChannels() && host.getConnected (*this, false) == getActiveOutputChannels())
        return;

    auto* running = callback;
    stop();
    host.takeConnections (*this);

    if (running != nullptr)
        start (running);

    if (channelsChanged != nullptr)
        channelsChanged();
}

// The caller hears of it as a device error, which the device manager hands to its callbacks.
void JackDevice::serverStopped()
{
    if (callback != nullptr)
        callback->audioDeviceError (serverStoppedText);
}
