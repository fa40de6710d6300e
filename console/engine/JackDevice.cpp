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
    // The ports of an earlier open go behind this start; no wait for them.
    stop();
    pending = false;

    if (std::exchange (opened, false))
        host.close (*this, false);

    askedInputs = inputChannels;
    askedOutputs = outputChannels;

    const auto opening = host.open (*this, inputName, outputName, inputChannels, outputChannels);
    lastError = opening.error;
    pending = opening.pending;
    opened = lastError.isEmpty();

    if (opened && !pending && channelsChanged != nullptr)
        channelsChanged();

    return lastError;
}

void JackDevice::close()
{
    stop();
    pending = false;

    if (std::exchange (opened, false))
        host.close (*this);
}

bool JackDevice::isOpen()
{
    return opened && !pending && host.isOpen (*this);
}

void JackDevice::start (juce::AudioIODeviceCallback* next)
{
    if (next == callback || (next != nullptr && !isOpen() && !pending))
        return;

    // While the start is under way the callback waits for the ports.
    const bool startsNow = next != nullptr && !pending;

    if (startsNow)
        next->audioDeviceAboutToStart (this);

    auto* previous = std::exchange (callback, next);
    const bool previousStarted = std::exchange (callbackStarted, startsNow);
    host.swapCallback (*this, startsNow ? next : nullptr);

    if (previous != nullptr && previousStarted)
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
    // Opened, and its ports no longer on a live server: the server went.
    if (lastError.isEmpty() && opened && !pending && !host.isOpen (*this))
        return serverStoppedText;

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

// While the start is under way, the channels asked: the device manager keeps
// them as the choice.
juce::BigInteger JackDevice::getActiveOutputChannels() const
{
    return pending ? askedOutputs : host.getActive (*this, false);
}

juce::BigInteger JackDevice::getActiveInputChannels() const
{
    return pending ? askedInputs : host.getActive (*this, true);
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
    if (pending)
        return;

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
    pending = false;

    if (callback != nullptr)
        callback->audioDeviceError (serverStoppedText);
}

// The start open() left under way ended: the waiting callback starts, or
// hears why the device did not open.
void JackDevice::startFinished (const juce::String& error)
{
    if (!std::exchange (pending, false))
        return;

    if (error.isNotEmpty())
    {
        opened = false;
        lastError = error;

        if (callback != nullptr)
            callback->audioDeviceError (error);

        return;
    }

    if (auto* waiting = std::exchange (callback, nullptr))
        start (waiting);

    if (channelsChanged != nullptr)
        channelsChanged();
}
