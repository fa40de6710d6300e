// The rack worker pool: every job exactly once per dispatch, on as many
// threads as there are jobs beyond the caller's own, with denormals flushed.

#include "engine/AudioRackWorkers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <set>
#include <thread>
#include <xmmintrin.h>

namespace
{
// One record per dispatch, indexed by job number. It has 64 entries, more than the largest job
// count used here (48), so a job run past the end of its dispatch shows as a non-zero count
// instead of writing outside the arrays.
struct Jobs
{
    std::array<std::atomic<int>, 64> runs{};
    std::array<std::atomic<bool>, 64> denormalsFlushed{};
    std::array<std::thread::id, 64> threads{};

    static void run (void* data, int k)
    {
        auto& self = *static_cast<Jobs*> (data);
        self.runs[(size_t)k]++;
        // Compared with the whole mask, since a plain non-zero test would also pass with only one
        // of the two bits set.
        self.denormalsFlushed[(size_t)k] = (_mm_getcsr() & 0x8040) == 0x8040; // FTZ and DAZ
        self.threads[(size_t)k] = std::this_thread::get_id();
        // Long enough that woken workers take part.
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
};
} // namespace

TEST (RackWorkers, workerCountsFollowTheRequest)
{
    struct Case
    {
        int requested, expected;
    };

    // A request for nine shows the cap: the pool starts four.
    for (const auto& c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{9, 4}})
    {
        AudioRackWorkers pool (c.requested);
        EXPECT_EQ (pool.getNumStarted(), c.expected) << c.requested;
    }

    // A negative request leaves the count to the pool: two fewer than the physical cores, held
    // between 0 and 4. Four cores give 2 workers, sixteen give 4, and one gives 0 rather than -1.
    AudioRackWorkers automatic (-1);
    EXPECT_EQ (automatic.getNumStarted(), juce::jlimit (0, 4, juce::SystemStats::getNumPhysicalCpus() - 2));
}

TEST (RackWorkers, everyJobRunsExactlyOnceWithFlushToZeroOnEveryThread)
{
    for (int workers : {0, 1, 2, 4})
    {
        AudioRackWorkers pool (workers);

        for (int jobCount : {0, 1, 2, 3, 7, 48})
        {
            Jobs jobs;
            pool.dispatch (jobCount, &Jobs::run, &jobs);

            std::set<std::thread::id> threads;

            for (int k = 0; k < 64; ++k)
            {
                EXPECT_EQ (jobs.runs[(size_t)k].load(), k < jobCount ? 1 : 0) << workers << " workers, job " << k;

                if (k < jobCount)
                {
                    EXPECT_TRUE (jobs.denormalsFlushed[(size_t)k]);
                    threads.insert (jobs.threads[(size_t)k]);
                }
            }

            // An upper bound, not an equality: a woken worker may find every job already claimed.
            // With 4 workers and 3 jobs at most 1 + min (4, 2) = 3 threads may appear.
            EXPECT_LE ((int)threads.size(), 1 + juce::jmin (workers, juce::jmax (0, jobCount - 1)));
        }
    }
}

TEST (RackWorkers, wakesOneWorkerPerJobBeyondTheCallersOwn)
{
    AudioRackWorkers pool (4);
    ASSERT_EQ (pool.getNumStarted(), 4);

    struct Case
    {
        int jobs, woken;
    };

    // The caller takes a share itself, so one job wakes nobody; from five jobs on, all four
    // workers are woken.
    for (const auto& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{5, 4}, Case{48, 4}})
    {
        Jobs jobs;
        EXPECT_EQ (pool.dispatch (c.jobs, &Jobs::run, &jobs), c.woken) << c.jobs << " jobs";
    }
}

TEST (RackWorkers, manyDispatchesInARowNeverLoseOrRepeatAJob)
{
    AudioRackWorkers pool (3);

    struct Counter
    {
        std::array<std::atomic<int>, 48> runs{};
        static void run (void* data, int k) { static_cast<Counter*> (data)->runs[(size_t)k]++; }
    } counter;

    // The counter is shared by all dispatches and its jobs are nearly empty, so the next dispatch
    // can begin while a worker is still waking for the last one. Job counts cycle through 1 to 48.
    for (int block = 0; block < 2000; ++block)
        pool.dispatch (1 + block % 48, &Counter::run, &counter);

    int total = 0;

    for (int k = 0; k < 48; ++k)
        total += counter.runs[(size_t)k];

    // 2000 blocks are 41 full cycles of 1176 jobs and a rest of 1 to 32 (528 jobs), 48744 in all.
    int expected = 0;

    for (int block = 0; block < 2000; ++block)
        expected += 1 + block % 48;

    EXPECT_EQ (total, expected);
}
