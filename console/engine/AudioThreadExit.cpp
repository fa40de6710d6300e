#include "AudioThreadExit.h"

#include <pthread.h>

namespace
{
std::atomic<int> numLeft{0};
}

void AudioThreadExit::reset() noexcept
{
    asked.store (false);
    left.store (false);
}

bool AudioThreadExit::leaveBeforeClose (double sampleRate, int blockSize)
{
    JUCE_ASSERT_MESSAGE_THREAD

    left.store (false);
    asked.store (true);

    const auto periodMs = sampleRate > 0.0 ? 1000.0 * blockSize / sampleRate : 50.0;
    const auto until = juce::Time::getMillisecondCounterHiRes() + 2000.0 + 4.0 * periodMs;

    while (!left.load() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (1);

    // Given up (no callback came): withdraw the request, unless the thread has
    // already taken it, in which case it is on its way out.
    if (!asked.exchange (false))
        while (!left.load())
            juce::Thread::yield();

    return left.load();
}

void AudioThreadExit::leaveIfAsked (float* const* outputs, int numOutputChannels, int numSamples)
{
    if (!asked.load (std::memory_order_acquire) || !asked.exchange (false))
        return;

    for (int c = 0; c < numOutputChannels; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    numLeft.fetch_add (1);
    left.store (true, std::memory_order_release);

    // A synchronous unwind from this call: the device's locks are released on
    // the way out, and nothing between here and the thread's start is noexcept.
    pthread_exit (nullptr);
}

int AudioThreadExit::getNumLeft() noexcept
{
    return numLeft.load();
}
