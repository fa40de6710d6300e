#pragma once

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

    // Any thread.
    int getNumStarted() const noexcept;

    static int automaticCount();

private:
    class Worker;

    void takeJobs() noexcept;

    std::array<std::unique_ptr<Worker>, maxWorkers> workers;
    std::array<bool, maxWorkers> started{};
    std::atomic<int32_t> nextJob{0};
    int32_t jobCount = 0;
    JobFunction jobFunction = nullptr;
    void* jobData = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRackWorkers)
};
