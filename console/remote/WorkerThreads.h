#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads running queued jobs in order. Unlike juce::ThreadPool,
// whose destructor gives its threads 500 ms and then kills them by force
// (which can abort the process when a loaded machine runs a thread late),
// these threads are always waited for without a time limit.
class WorkerThreads final
{
public:
    struct Job
    {
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    WorkerThreads (const char* threadName, int numThreads);
    ~WorkerThreads(); // drops queued jobs and waits for every thread

    // Any thread. The job is deleted on a worker thread once it has run, or
    // where it is dropped.
    void add (std::unique_ptr<Job> job);
    void add (std::function<void()> job);

    // Any thread but a worker: deletes the jobs not yet started and waits,
    // without a time limit, until no job runs.
    void removeAllJobs();

private:
    void work();

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::unique_ptr<Job>> queue;
    int running = 0;
    bool quitting = false;
    const juce::String name;
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (WorkerThreads)
};
