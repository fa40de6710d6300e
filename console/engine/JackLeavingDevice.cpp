#include "JackLeavingDevice.h"

#include "JackServerProbe.h"

#include <utility>

namespace
{
const char* const serverStoppedText = "JACK server stopped";
std::atomic<int> numDevicesKept{0};
} // namespace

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
    close();

    // JACK's thread may still be inside JUCE's device or the relay it calls:
    // neither is freed, so it never writes into freed memory. A few kilobytes
    // per server death, beside the client JUCE leaves open.
    if (kept)
    {
        relay->forget();
        [[maybe_unused]] auto* keptDevice = inner.release();
        [[maybe_unused]] auto* keptRelay = relay.release();
        return;
    }

    // Closed by us (or never opened): JACK calls JUCE's shutdown callback with
    // no device now, and JUCE's jack_client_close joins JACK's threads.
    inner.reset();
}

juce::String JackLeavingDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                                      int bufferSizeSamples)
{
    // JUCE's open closes an open device itself, without us.
    close();

    if (kept)
        return serverStoppedText;

    auto error = inner->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);

    if (error.isEmpty() && inner->isOpen())
    {
        opened = true;
        openedSampleRate = inner->getCurrentSampleRate();
        openedBlockSize = inner->getCurrentBufferSizeSamples();
        relay->exit.reset();
        startRelay();
    }

    return error;
}

void JackLeavingDevice::startRelay()
{
    // The sanitizer knows the message thread's side of JUCE's race on its
    // callback pointer by this frame (scripts/tsan.supp), so nothing of ours
    // may run beneath it: the relay has no target yet (open() closed first),
    // so JUCE's start calls nothing of ours but the relay's read of that
    // atomic, and JUCE's device has no callback of its own left to stop.
    jassert (relay->getTarget() == nullptr && !inner->isPlaying());
    inner->start (relay.get());
}

void JackLeavingDevice::close()
{
    stop();

    if (!opened)
        return;

    opened = false;

    // JUCE's shutdown callback reaches the relay only while the relay is JUCE's
    // callback, which JUCE's own close ends before it stops listening for the
    // shutdown. So the server must show itself alive first: with ports
    // connected, JACK runs our callback each cycle, and a cycle that comes and
    // lets its thread leave is one. Without one (a server killed just now,
    // whose shutdown may not have reached the relay yet) or once the shutdown
    // was heard, JACK's thread may be in JUCE's device: it is kept. With no
    // port connected JUCE never calls us; only the shutdown heard tells then.
    const bool connected = !inner->getActiveInputChannels().isZero() || !inner->getActiveOutputChannels().isZero();

    if (relay->hasServerGone() || (connected && !relay->exit.leaveBeforeClose (openedSampleRate, openedBlockSize)) ||
        relay->hasServerGone())
    {
        keep();
        return;
    }

    inner->close();

    // Told during JUCE's close: that thread is still on its way out. A server
    // that died after that cycle, before the close reached it, may still run
    // JUCE's shutdown callback on JACK's thread, which a close with a dead
    // server does not wait for; a close that a live server took ended every
    // call of JACK's thread into the device.
    if (relay->hasServerGone() || !jackServer::answers())
        keep();
}

void JackLeavingDevice::keep()
{
    if (!std::exchange (kept, true))
        numDevicesKept.fetch_add (1);
}

bool JackLeavingDevice::isLost() const noexcept
{
    // The shutdown callback drops JUCE's client before telling the relay.
    return kept || relay->hasServerGone();
}

int JackLeavingDevice::getNumKept() noexcept
{
    return numDevicesKept.load();
}

bool JackLeavingDevice::isOpen()
{
    return opened && !relay->hasServerGone();
}

void JackLeavingDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (!isOpen() || callback == relay->getTarget())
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

// Everything else is JUCE's device as it is, but what reads JUCE's client,
// which the shutdown callback drops, is not asked of a lost device.
juce::StringArray JackLeavingDevice::getOutputChannelNames()
{
    return isLost() ? juce::StringArray() : inner->getOutputChannelNames();
}
juce::StringArray JackLeavingDevice::getInputChannelNames()
{
    return isLost() ? juce::StringArray() : inner->getInputChannelNames();
}
juce::Array<double> JackLeavingDevice::getAvailableSampleRates()
{
    return isLost() ? juce::Array<double>() : inner->getAvailableSampleRates();
}
juce::Array<int> JackLeavingDevice::getAvailableBufferSizes()
{
    return isLost() ? juce::Array<int>() : inner->getAvailableBufferSizes();
}
int JackLeavingDevice::getDefaultBufferSize()
{
    return isLost() ? 0 : inner->getDefaultBufferSize();
}
juce::String JackLeavingDevice::getLastError()
{
    return inner->getLastError();
}
int JackLeavingDevice::getCurrentBufferSizeSamples()
{
    return isLost() ? 0 : inner->getCurrentBufferSizeSamples();
}
double JackLeavingDevice::getCurrentSampleRate()
{
    return isLost() ? 0.0 : inner->getCurrentSampleRate();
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
    return isLost() ? 0 : inner->getOutputLatencyInSamples();
}
int JackLeavingDevice::getInputLatencyInSamples()
{
    return isLost() ? 0 : inner->getInputLatencyInSamples();
}
int JackLeavingDevice::getXRunCount() const noexcept
{
    return inner->getXRunCount();
}
