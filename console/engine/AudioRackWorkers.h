#pragma once

#include "platform/ThreadScheduling.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// A small pool of "VELK audio rack" threads that the audio thread hands
// independent rack jobs to, once per block. The audio thread owns every
// dispatch: it wakes as many workers as it has jobs beyond its own, takes
// jobs itself from the same atomic counter, and waits until every woken
// worker is done, so the jobs' buffers are complete when dispatch returns.
// Because the audio thread waits for them, the workers take the audio
// thread's own scheduling: realtime at its priority when it is realtime
// (JACK's process thread under a realtime server), where the system allows.
class AudioRackWorkers final
{
public:
    using JobFunction = void (*) (void* data, int jobIndex);

    static constexpr int maxWorkers = 4;

    // Message thread. requested < 0: the automatic count, physical cores
    // minus 2, within 0 to 4; otherwise min(requested, 4).
    explicit AudioRackWorkers (int requested);

    // Message thread, after the audio callback is gone: tells every worker
    // to exit, wakes it and joins it.
    ~AudioRackWorkers();

    // Audio thread. Runs function(data, k) exactly once for every k in
    // 0 .. jobCount - 1, on this thread and on woken workers, with
    // flush-to-zero and denormals-are-zero set. Answers the number of
    // workers it woke (0 with fewer than 2 jobs or no started worker).
    int dispatch (int jobCount, JobFunction function, void* data) noexcept;

    // Audio thread, at the start of a block: after followCallerNext (and
    // once after construction), gives every started worker the calling
    // thread's scheduling class and priority. A few system calls then;
    // otherwise one atomic load.
    void followCallingThread() noexcept;

    // Any thread: the next followCallingThread looks at its caller again
    // (a device start: a new audio thread, maybe of another class).
    void followCallerNext() noexcept { followWanted.store (true); }

    // Any thread. What the workers were last given by followCallingThread:
    // the caller's setting, the workers' resulting setting, the error of a
    // refused realtime request (0 when granted or not asked) and a count of
    // how many times they followed.
    struct Following
    {
        ThreadScheduling::Setting caller, workers;
        int error = 0;
        int count = 0;
    };

    Following getFollowing() const noexcept;

    // Any thread.
    int getNumStarted() const noexcept;

    static int automaticCount();

private:
    class Worker;

    void takeJobs() noexcept;

    std::array<std::unique_ptr<Worker>, maxWorkers> workers;
    std::array<bool, maxWorkers> started{};
    std::atomic<bool> followWanted{true};
    std::atomic<int> callerPolicy{0}, callerPriority{0}, workerPolicy{0}, workerPriority{0}, followError{0}, followCount{0};
    std::atomic<int32_t> nextJob{0};
    int32_t jobCount = 0;
    JobFunction jobFunction = nullptr;
    void* jobData = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRackWorkers)
};
