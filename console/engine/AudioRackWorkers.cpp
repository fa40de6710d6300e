#include "AudioRackWorkers.h"

#include <juce_audio_basics/juce_audio_basics.h>

class AudioRackWorkers::Worker final : public juce::Thread
{
public:
    explicit Worker (AudioRackWorkers& p) : juce::Thread ("VELK audio rack"), pool (p) {}

    ~Worker() override { stopThread (-1); }

    void run() override
    {
        for (;;)
        {
            startEvent.wait (-1);

            if (threadShouldExit())
                return;

            {
                const juce::ScopedNoDenormals noDenormals;
                pool.takeJobs();
            }

            doneEvent.signal();
        }
    }

    juce::WaitableEvent startEvent, doneEvent;

private:
    AudioRackWorkers& pool;
};

int AudioRackWorkers::automaticCount()
{
    return juce::jlimit (0, maxWorkers, juce::SystemStats::getNumPhysicalCpus() - 2);
}

AudioRackWorkers::AudioRackWorkers (int requested)
{
    const auto count = requested < 0 ? automaticCount() : juce::jmin (requested, maxWorkers);

    for (int i = 0; i < count; ++i)
    {
        workers[(size_t)i] = std::make_unique<Worker> (*this);
        started[(size_t)i] = workers[(size_t)i]->startThread (juce::Thread::Priority::highest);
    }
}

AudioRackWorkers::~AudioRackWorkers()
{
    for (auto& w : workers)
        if (w != nullptr)
        {
            w->signalThreadShouldExit();
            w->startEvent.signal();
        }

    for (auto& w : workers)
        if (w != nullptr)
            w->stopThread (-1);

    for (auto& w : workers)
        w.reset();
}

void AudioRackWorkers::followCallingThread() noexcept
{
    if (!followWanted.load (std::memory_order_relaxed) || !followWanted.exchange (false))
        return;

    const auto caller = ThreadScheduling::ofCallingThread();
    ThreadScheduling::Setting result = caller;
    int error = 0;

    for (size_t i = 0; i < (size_t)maxWorkers; ++i)
    {
        if (!started[i])
            continue;

        // Started workers stay alive until destruction, so the handle is valid.
        const auto outcome = ThreadScheduling::apply ((pthread_t)workers[i]->getThreadId(), caller);

        if (outcome.error != 0 || outcome.setting != caller)
        {
            result = outcome.setting;
            error = outcome.error;
        }
    }

    callerPolicy.store (caller.policy);
    callerPriority.store (caller.priority);
    workerPolicy.store (result.policy);
    workerPriority.store (result.priority);
    followError.store (error);
    followCount.fetch_add (1);
}

AudioRackWorkers::Following AudioRackWorkers::getFollowing() const noexcept
{
    Following f;
    f.count = followCount.load();
    f.caller = {callerPolicy.load(), callerPriority.load()};
    f.workers = {workerPolicy.load(), workerPriority.load()};
    f.error = followError.load();
    return f;
}

int AudioRackWorkers::getNumStarted() const noexcept
{
    int n = 0;

    for (auto s : started)
        n += s ? 1 : 0;

    return n;
}

void AudioRackWorkers::takeJobs() noexcept
{
    for (auto k = nextJob.fetch_add (1); k < jobCount; k = nextJob.fetch_add (1))
        jobFunction (jobData, k);
}

int AudioRackWorkers::dispatch (int count, JobFunction function, void* data) noexcept
{
    jobCount = count;
    jobFunction = function;
    jobData = data;
    nextJob.store (0);

    const auto wanted = count >= 2 ? count - 1 : 0;
    std::array<bool, maxWorkers> woken{};
    int wokenCount = 0;

    // The start event publishes the job fields to the worker it wakes.
    for (size_t i = 0; i < (size_t)maxWorkers && wokenCount < wanted; ++i)
        if (started[i])
        {
            woken[i] = true;
            ++wokenCount;
            workers[i]->startEvent.signal();
        }

    {
        const juce::ScopedNoDenormals noDenormals;
        takeJobs();
    }

    for (size_t i = 0; i < (size_t)maxWorkers; ++i)
        if (woken[i])
            workers[i]->doneEvent.wait (-1);

    return wokenCount;
}
