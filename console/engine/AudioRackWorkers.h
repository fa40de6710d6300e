#pragma once

#include "platform/ThreadScheduling.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// A small pool of "VELK audio rack" threads that the audio thread hands
// independent rack jobs to, once per block. The audio thread owns every
// dispatch: it wakes as many workers as it has jobs beyond its own and takes
// jobs itself from the same claim word, so every job's buffer is complete
// when dispatch returns. It waits only for jobs a worker has claimed, never
// for a worker to wake: a worker whose core is late (a long kernel section
// on a kernel without full preemption, a stolen virtual CPU) leaves its jobs
// to the audio thread. A late worker finds the block's jobs all claimed and
// sleeps again, touching nothing.
// Because the audio thread waits for claimed jobs, the workers take the audio
// thread's own scheduling: realtime at its priority when it is realtime
// (JACK's process thread under a realtime server), where the system allows.
class AudioRackWorkers final
{
public:
    using JobFunction = void (*) (void* data, int jobIndex);

    static constexpr int maxWorkers = 4;
    static constexpr int maxJobs = 0xffff;

    // Message thread. requested < 0: the automatic count, physical cores
    // minus 2, within 0 to 4; otherwise min(requested, 4).
    explicit AudioRackWorkers (int requested);

    // Message thread, after the audio callback is gone: tells every worker
    // to exit, wakes it and joins it.
    ~AudioRackWorkers();

    // Audio thread. Runs function(data, k) exactly once for every k in
    // 0 .. jobCount - 1 (at most maxJobs), on this thread and on woken
    // workers, with flush-to-zero and denormals-are-zero set. Answers the
    // number of workers it woke (0 with fewer than 2 jobs or no started
    // worker).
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

    // Claims and runs jobs of the current block until none is left; a
    // worker (not the audio thread) that finishes the block's last job
    // wakes the audio thread.
    void takeJobs (bool isWorker) noexcept;

    std::array<std::unique_ptr<Worker>, maxWorkers> workers;
    std::array<bool, maxWorkers> started{};
    std::atomic<bool> followWanted{true};
    std::atomic<int> callerPolicy{0}, callerPriority{0}, workerPolicy{0}, workerPriority{0}, followError{0}, followCount{0};
    // The claim word: block number (high 32 bits), job count (16 bits) and
    // next job (low 16 bits). A claim is a compare-and-swap on the whole
    // word, so a worker that read a finished block's word can never claim a
    // job of the next one. The job fields change only between blocks, and a
    // block is finished only when every claimed job is done, so a claim
    // always reads the fields of its own block.
    std::atomic<uint64_t> claim{0};
    std::atomic<int32_t> jobsDone{0};
    JobFunction jobFunction = nullptr;
    void* jobData = nullptr;
    juce::WaitableEvent blockDone;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRackWorkers)
};
