#include "JackLeavingDevice.h"

namespace
{
const char* const serverStoppedText = "JACK server stopped";
}

// Sits between JUCE's JACK device and the caller's callback. The caller's
// callback is swapped without a lock: the audio thread marks itself busy
// before reading it, and the message thread waits for that mark to clear after
// a swap, so no call reaches a callback once stop() has returned.
class JackLeavingDevice::Relay final : public juce::AudioIODeviceCallback, private juce::AsyncUpdater
{
public:
    explicit Relay (juce::AudioIODevice& o) : outer (o) {}
    ~Relay() override { cancelPendingUpdate(); }

    // Message thread. Answers the previous callback, no longer called.
    juce::AudioIODeviceCallback* swapTarget (juce::AudioIODeviceCallback* next)
    {
        auto* previous = target.exchange (next);

        while (busy.load())
            juce::Thread::yield();

        return previous;
    }

    juce::AudioIODeviceCallback* getTarget() const noexcept { return target.load(); }

    // JACK process thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        exit.leaveIfAsked (outputs, numOutputs, numSamples);

        busy.store (true);

        if (auto* t = target.load())
            t->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
        else
            for (int c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[c], numSamples);

        busy.store (false);
    }

    // Message thread: JUCE's device stops and restarts us when its connected
    // ports change; the caller sees that as before.
    void audioDeviceAboutToStart (juce::AudioIODevice*) override
    {
        if (auto* t = target.load())
            t->audioDeviceAboutToStart (&outer);
    }

    void audioDeviceStopped() override
    {
        // JUCE's device stops us off the message thread only when the server
        // went away: its shutdown callback closes the device on JACK's
        // thread. Nothing more happens there than handing the news on.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && !mm->isThisTheMessageThread())
        {
            serverGone.store (true);
            triggerAsyncUpdate();
            return;
        }

        if (auto* t = target.load())
            t->audioDeviceStopped();
    }

    void audioDeviceError (const juce::String& message) override
    {
        if (auto* t = target.load())
            t->audioDeviceError (message);
    }

    // Any thread: the server went away under the open device.
    bool hasServerGone() const noexcept { return serverGone.load(); }

    // Message thread, before the device opens again.
    void clearServerGone() noexcept { serverGone.store (false); }

    // Message thread, for a relay that is never freed: it calls nobody again.
    void forget()
    {
        target.store (nullptr);
        cancelPendingUpdate();
    }

    AudioThreadExit exit;

private:
    // Message thread: the caller hears of the stop as a device error, which
    // the device manager hands to its callbacks.
    void handleAsyncUpdate() override
    {
        if (!serverGone.load())
            return;

        if (auto* t = target.load())
            t->audioDeviceError (serverStoppedText);
    }

    juce::AudioIODevice& outer;
    std::atomic<juce::AudioIODeviceCallback*> target{nullptr};
    std::atomic<bool> busy{false};
    std::atomic<bool> serverGone{false};
};

JackLeavingDevice::JackLeavingDevice (std::unique_ptr<juce::AudioIODevice> jackDevice)
    : juce::AudioIODevice (jackDevice->getName(), jackDevice->getTypeName()), inner (std::move (jackDevice)),
      relay (std::make_unique<Relay> (*this))
{
}

JackLeavingDevice::~JackLeavingDevice()
{
    // JUCE's shutdown callback tells us the server went away from inside
    // JUCE's device and goes on writing to it on JACK's thread after that:
    // nothing orders its return before this. Neither JUCE's device nor the
    // relay it calls is freed then, so that thread never writes into freed
    // memory; a few kilobytes per server death, beside the client JUCE
    // leaves open.
    if (relay->hasServerGone())
    {
        relay->forget();
        [[maybe_unused]] auto* keptDevice = inner.release();
        [[maybe_unused]] auto* keptRelay = relay.release();
        return;
    }

    close();
    inner.reset();
}

juce::String JackLeavingDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                                      int bufferSizeSamples)
{
    // JUCE's open closes an open device itself, without us.
    close();

    auto error = inner->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);

    if (error.isEmpty() && inner->isOpen())
    {
        relay->clearServerGone();
        relay->exit.reset();
        inner->start (relay.get());
    }

    return error;
}

void JackLeavingDevice::close()
{
    stop();

    // Once the server has gone, JUCE's device has closed itself on JACK's
    // thread: there is no process thread left to wait for.
    if (relay->hasServerGone() || !inner->isOpen())
        return;

    // With no port connected JUCE never calls us, so there is no callback to
    // leave from; the thread then spends only a moment of each cycle in
    // JUCE's code.
    if (!inner->getActiveInputChannels().isZero() || !inner->getActiveOutputChannels().isZero())
        relay->exit.leaveBeforeClose (inner->getCurrentSampleRate(), inner->getCurrentBufferSizeSamples());

    inner->close();
}

bool JackLeavingDevice::isOpen()
{
    return !relay->hasServerGone() && inner->isOpen();
}

void JackLeavingDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (!inner->isOpen() || callback == relay->getTarget())
        return;

    if (callback != nullptr)
        callback->audioDeviceAboutToStart (this);

    if (auto* previous = relay->swapTarget (callback))
        previous->audioDeviceStopped();
}

void JackLeavingDevice::stop()
{
    start (nullptr);
}

bool JackLeavingDevice::isPlaying()
{
    return relay->getTarget() != nullptr;
}

// Everything else is JUCE's device as it is.
juce::StringArray JackLeavingDevice::getOutputChannelNames()
{
    return inner->getOutputChannelNames();
}
juce::StringArray JackLeavingDevice::getInputChannelNames()
{
    return inner->getInputChannelNames();
}
juce::Array<double> JackLeavingDevice::getAvailableSampleRates()
{
    return inner->getAvailableSampleRates();
}
juce::Array<int> JackLeavingDevice::getAvailableBufferSizes()
{
    return inner->getAvailableBufferSizes();
}
int JackLeavingDevice::getDefaultBufferSize()
{
    return inner->getDefaultBufferSize();
}
juce::String JackLeavingDevice::getLastError()
{
    return inner->getLastError();
}
int JackLeavingDevice::getCurrentBufferSizeSamples()
{
    return inner->getCurrentBufferSizeSamples();
}
double JackLeavingDevice::getCurrentSampleRate()
{
    return inner->getCurrentSampleRate();
}
int JackLeavingDevice::getCurrentBitDepth()
{
    return inner->getCurrentBitDepth();
}
juce::BigInteger JackLeavingDevice::getActiveOutputChannels() const
{
    return inner->getActiveOutputChannels();
}
juce::BigInteger JackLeavingDevice::getActiveInputChannels() const
{
    return inner->getActiveInputChannels();
}
int JackLeavingDevice::getOutputLatencyInSamples()
{
    return inner->getOutputLatencyInSamples();
}
int JackLeavingDevice::getInputLatencyInSamples()
{
    return inner->getInputLatencyInSamples();
}
int JackLeavingDevice::getXRunCount() const noexcept
{
    return inner->getXRunCount();
}
