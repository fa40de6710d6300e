/*
 * Runs jobs from one shared queue on a fixed number of threads. add appends and wakes one thread;
 * work takes the oldest job, runs and deletes it outside the lock, then signals idle. The mutex
 * guards the queue, the running count and the quitting flag.
 */
#include "WorkerThreads.h"

#include <pthread.h>

WorkerThreads::WorkerThreads (const char* threadName, int numThreads) : name (threadName)
{
    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([this] { work(); });
}

WorkerThreads::~WorkerThreads()
{
    // Emptying the queue comes first, because work leaves only when the queue is empty and would
    // otherwise run what is left.
    removeAllJobs();

    {
        const std::lock_guard<std::mutex> l (mutex);
        quitting = true;
    }

    wake.notify_all();

    for (auto& t : threads)
        t.join();
}

void WorkerThreads::add (std::unique_ptr<Job> job)
{
    {
        const std::lock_guard<std::mutex> l (mutex);
        queue.push_back (std::move (job));
    }

    wake.notify_one();
}

void WorkerThreads::add (std::function<void()> job)
{
    struct FunctionJob final : Job
    {
        explicit FunctionJob (std::function<void()> f) : function (std::move (f)) {}
        void run() override { function(); }
        std::function<void()> function;
    };

    add (std::make_unique<FunctionJob> (std::move (job)));
}

void WorkerThreads::removeAllJobs()
{
    std::deque<std::unique_ptr<Job>> dropped;

    {
        const std::lock_guard<std::mutex> l (mutex);
        dropped.swap (queue);
    }

    // A job's destructor may take its owner's locks: delete them outside ours.
    dropped.clear();

    std::unique_lock<std::mutex> l (mutex);
    idle.wait (l, [this] { return running == 0; });
}

void WorkerThreads::work()
{
    // Linux limits a thread name to 15 characters plus the terminator and refuses longer ones.
    pthread_setname_np (pthread_self(), name.substring (0, 15).toRawUTF8());

    for (;;)
    {
        std::unique_ptr<Job> job;

        {
            std::unique_lock<std::mutex> l (mutex);
            wake.wait (l, [this] { return quitting || !queue.empty(); });

            if (queue.empty())
                return; // quitting

            job = std::move (queue.front());
            queue.pop_front();
            // Counted under the same lock as the pop, so removeAllJobs cannot find a job that is
            // neither queued nor running.
            ++running;
        }

        job->run();
        job.reset(); // its clean-up counts as running, so removeAllJobs waits for it

        {
            const std::lock_guard<std::mutex> l (mutex);
            --running;
        }

        idle.notify_all();
    }
}
