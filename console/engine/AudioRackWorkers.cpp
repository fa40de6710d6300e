/*
 * Runs a block's jobs on the calling thread and on a few helper threads. dispatch publishes the
 * job function, its data and a fresh claim word, signals helpers and then claims jobs itself
 * through takeJobs, the same loop a helper enters when woken. A counter of finished jobs tells
 * dispatch when it may return. Scheduling is kept apart from this: followCallingThread copies the
 * caller's class and priority to the started helpers and records the result in atomics that
 * getFollowing reads.
 */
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
            // A signal sent while this worker is still busy is kept, so the next wait returns at
            // once; at worst takeJobs then finds nothing to claim.
            startEvent.wait (-1);

            if (threadShouldExit())
                return;

            const juce::ScopedNoDenormals noDenormals;
            pool.takeJobs (true);
        }
    }

    juce::WaitableEvent startEvent;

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
        // A failed start leaves false here, and dispatch and followCallingThread then pass over
        // this slot.
        started[(size_t)i] = workers[(size_t)i]->startThread (juce::Thread::Priority::highest);
    }
}

AudioRackWorkers::~AudioRackWorkers()
{
    for (auto& w : workers)
        if (w != nullptr)
        {
            // The flag goes up before the signal: a worker woken first would see no reason to
            // leave and wait again.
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
    // followCount is raised last and read first, so the settings read after it are at least as new
    // as this count.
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

void AudioRackWorkers::takeJobs (bool isWorker) noexcept
{
    auto word = claim.load (std::memory_order_acquire);

    for (;;)
    {
        // For 3 jobs the low half of the word starts as 0x00030000 and ends at 0x00030003, where
        // next equals count and claiming stops.
        const auto count = (int32_t)((word >> 16) & 0xffff);
        const auto next = (int32_t)(word & 0xffff);

        if (next >= count)
            return;

        // A failed claim reloads the word: another thread took this job, or
        // a new block began.
        if (!claim.compare_exchange_weak (word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;

        jobFunction (jobData, next);

        // The release half hands this job's results to dispatch's acquire load. The dispatching
        // thread needs no signal, since it checks the counter itself next.
        if (jobsDone.fetch_add (1, std::memory_order_acq_rel) + 1 == count && isWorker)
            blockDone.signal();

        // Guesses that nobody else claimed meanwhile; if someone did, the next exchange fails and
        // reloads the word.
        ++word;
    }
}

int AudioRackWorkers::dispatch (int count, JobFunction function, void* data) noexcept
{
    // The claim word holds 16 bits of job count.
    jassert (count <= maxJobs);
    count = juce::jlimit (0, maxJobs, count);
    const auto block = (claim.load (std::memory_order_relaxed) >> 32) + 1;
    jobFunction = function;
    jobData = data;
    jobsDone.store (0, std::memory_order_relaxed);
    // Publishes the fields above to whoever claims from the new word.
    claim.store ((block << 32) | ((uint64_t)count << 16), std::memory_order_release);

    const auto wanted = count >= 2 ? count - 1 : 0;
    int wokenCount = 0;

    for (size_t i = 0; i < (size_t)maxWorkers && wokenCount < wanted; ++i)
        if (started[i])
        {
            ++wokenCount;
            workers[i]->startEvent.signal();
        }

    {
        const juce::ScopedNoDenormals noDenormals;
        takeJobs (false);
    }

    // Only jobs a running worker claimed are left. A signal from the
    // previous block's last worker can arrive late: the loop looks again.
    while (jobsDone.load (std::memory_order_acquire) < count)
        blockDone.wait (-1);

    return wokenCount;
}
