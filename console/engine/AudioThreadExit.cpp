#include "AudioThreadExit.h"

#include <pthread.h>

void AudioThreadExit::reset() noexcept
{
    asked.store (false);
    left.store (false);
}

bool AudioThreadExit::leaveBeforeClose (juce::AudioIODevice* device)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (device == nullptr || device->getTypeName() != "JACK" || !device->isPlaying())
        return false;

    left.store (false);
    asked.store (true);

    const auto rate = device->getCurrentSampleRate();
    const auto periodMs = rate > 0.0 ? 1000.0 * device->getCurrentBufferSizeSamples() / rate : 50.0;
    const auto until = juce::Time::getMillisecondCounterHiRes() + 500.0 + 4.0 * periodMs;

    while (!left.load() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (1);

    // No callback came (no connected port): leave the thread to libjack.
    asked.store (false);
    return left.load();
}

void AudioThreadExit::leaveIfAsked (float* const* outputs, int numOutputChannels, int numSamples)
{
    if (!asked.load (std::memory_order_acquire))
        return;

    asked.store (false);

    for (int c = 0; c < numOutputChannels; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    left.store (true, std::memory_order_release);

    // A synchronous unwind from this call: the device's and the device
    // manager's locks are released on the way out, and nothing between here
    // and the thread's start is noexcept.
    pthread_exit (nullptr);
}
