// The rack workers against the scheduling the system grants: the audio
// callback waits for them every block, so they must run in the audio
// thread's class, or fall back to normal threads (and say so) where the
// system refuses realtime.

#include "AudioRackWorkers.h"
#include "ChildProcessRunner.h"
#include "ConsoleAudioEngine.h"
#include "RealtimeJack.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{
const juce::String workerName ("VELK audio rack");

std::vector<TaskScheduling> workerTasks()
{
    std::vector<TaskScheduling> workers;

    for (const auto& task : readTasks (getpid()))
        if (task.name == workerName)
            workers.push_back (task);

    return workers;
}

// A worker names itself when it first runs, which a loaded machine may not
// have let it do yet: its name is waited for, its scheduling is not (the
// audio thread sets that on the worker's handle).
std::vector<TaskScheduling> namedWorkerTasks (size_t expected)
{
    auto tasks = workerTasks();

    for (int i = 0; i < 500 && tasks.size() < expected; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        tasks = workerTasks();
    }

    return tasks;
}

// The highest realtime priority among this process's threads that are no
// rack worker: JACK's process thread, which runs the audio callback.
int jackThreadPriority()
{
    int priority = 0;

    for (const auto& task : readTasks (getpid()))
        if (task.name != workerName && (task.policy == SCHED_FIFO || task.policy == SCHED_RR))
            priority = juce::jmax (priority, task.rtPriority);

    return priority;
}

class RealtimeServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto error = jack.start();
        ASSERT_TRUE (error.isEmpty()) << error;

        if (!jack.serverIsRealtime())
            GTEST_SKIP() << "this system refuses realtime scheduling to jackd -R";
    }

    RealtimeJack jack;
};
} // namespace

TEST_F (RealtimeServer, rackWorkersRunRealtimeAtTheJackThreadsPriority)
{
    auto engine = std::make_unique<ConsoleAudioEngine> (2);
    ConsoleAudioEngine::AudioButtonState state;
    juce::StringArray errors;
    auto report = [&errors] (const juce::String& text) { errors.add (text); };

    // Before any callback the workers are ordinary threads.
    for (const auto& task : workerTasks())
        EXPECT_EQ (task.policy, SCHED_OTHER);

    engine->pressStartStop (state, report);
    ASSERT_TRUE (state.audioRunning) << errors.joinIntoString ("\n");
    ASSERT_TRUE (velktest::pumpUntil ([&] { return engine->rackSchedulingNote().isNotEmpty(); }, 10000));

    const auto audioPriority = jackThreadPriority();
    ASSERT_GT (audioPriority, 0) << "JACK's process thread in this process is not realtime";

    const auto workers = namedWorkerTasks (2);
    ASSERT_EQ (workers.size(), 2u);

    for (const auto& task : workers)
    {
        EXPECT_EQ (task.policy, SCHED_FIFO) << "worker " << task.tid;
        EXPECT_EQ (task.rtPriority, audioPriority) << "worker " << task.tid;
    }

    const auto fifo = "SCHED_FIFO " + juce::String (audioPriority);
    EXPECT_EQ (engine->rackSchedulingNote(), "VELK audio: 2 rack workers run realtime (" + fifo + "), the audio thread " + fifo);

    engine->pressStartStop (state, report);
    EXPECT_FALSE (state.audioRunning);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
}

// The whole engine in a process that gave up realtime rights (no
// CAP_SYS_NICE, RLIMIT_RTPRIO 0), as a user without an rtprio limit runs it.
TEST_F (RealtimeServer, withoutRealtimeRightsAudioStillStartsOnNormalWorkersWithANote)
{
    const auto resultFile = velktest::testHome().getChildFile ("refused.txt");
    ChildProcessRunner child;
    ASSERT_TRUE (child.start (velktest::diesWithTest ({REFUSED_CHILD, resultFile.getFullPathName()})));
    ASSERT_TRUE (child.waitForExit (40000)) << "the console without realtime rights did not finish";

    if (child.exitCode() == 77)
        GTEST_SKIP() << "this process could not give up its realtime rights";

    ASSERT_EQ (child.exitCode(), 0) << resultFile.loadFileAsString();
    const auto lines = juce::StringArray::fromLines (resultFile.loadFileAsString().trim());

    EXPECT_TRUE (lines.contains ("audio running")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("callbacks ran")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("note VELK audio: 2 rack workers run as normal threads: the audio thread is not realtime (SCHED_OTHER)"))
        << lines.joinIntoString ("\n");
    int normalWorkers = 0;

    for (const auto& line : lines)
        normalWorkers += line == "worker SCHED_OTHER 0" ? 1 : 0;

    EXPECT_EQ (normalWorkers, 2) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("stopped")) << lines.joinIntoString ("\n");
}

namespace
{
bool pinToCpu (pid_t tid, int cpu)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (cpu, &set);
    return sched_setaffinity (tid, sizeof (set), &set) == 0;
}

bool becomeFifo (int priority)
{
    const sched_param param{priority};
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

// The calling thread alone gives up CAP_SYS_NICE (capabilities are per thread).
void dropNiceCapabilityOfThisThread()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    syscall (SYS_capget, &header, data);
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    syscall (SYS_capset, &header, data);
}

struct Counts
{
    std::atomic<int> runs[12];
};

void countJob (void* data, int job)
{
    static_cast<Counts*> (data)->runs[job].fetch_add (1);
}
} // namespace

// A realtime audio thread (SCHED_FIFO 20) whose workers the system refuses
// realtime at its priority, as where a service grants realtime to the audio
// thread alone: two workers follow it under an rtprio limit, with
// CAP_SYS_NICE dropped from the audio thread; every job still runs once.
class RackWorkersUnderAnRtprioLimit : public ::testing::Test
{
protected:
    void follow (rlim_t rtprioLimit)
    {
        ASSERT_EQ (workers.getNumStarted(), 2);
        rlimit saved{};
        getrlimit (RLIMIT_RTPRIO, &saved);
        bool realtimeGranted = false, limitSet = false;

        std::thread audio (
            [&]
            {
                realtimeGranted = becomeFifo (20);
                const rlimit limit{rtprioLimit, std::max (rtprioLimit, saved.rlim_max)};
                limitSet = realtimeGranted && setrlimit (RLIMIT_RTPRIO, &limit) == 0;

                if (!limitSet)
                    return;

                dropNiceCapabilityOfThisThread();
                workers.followCallingThread();
                woken = workers.dispatch (12, &countJob, &counts);
            });
        audio.join();
        setrlimit (RLIMIT_RTPRIO, &saved);

        if (!realtimeGranted)
            GTEST_SKIP() << "this system refuses SCHED_FIFO to the test";

        if (!limitSet)
            GTEST_SKIP() << "the hard RLIMIT_RTPRIO is below " << rtprioLimit << " and cannot be raised here";

        following = workers.getFollowing();
        EXPECT_EQ (following.count, 1);
        EXPECT_EQ (following.caller.policy, SCHED_FIFO);
        EXPECT_EQ (following.caller.priority, 20);
        EXPECT_EQ (woken, 2);

        for (auto& runs : counts.runs)
            EXPECT_EQ (runs.load(), 1);
    }

    void expectWorkers (int policy, int priority)
    {
        EXPECT_EQ (following.workers.policy, policy);
        EXPECT_EQ (following.workers.priority, priority);
        const auto tasks = namedWorkerTasks (2);
        ASSERT_EQ (tasks.size(), 2u);

        for (const auto& task : tasks)
        {
            EXPECT_EQ (task.policy, policy);
            EXPECT_EQ (task.rtPriority, priority);
        }
    }

    AudioRackWorkers workers{2};
    AudioRackWorkers::Following following;
    Counts counts;
    int woken = 0;
};

TEST_F (RackWorkersUnderAnRtprioLimit, ofZeroStayNormalThreadsAndReportTheRefusal)
{
    follow (0);

    if (IsSkipped())
        return;

    EXPECT_EQ (following.error, EPERM);
    expectWorkers (SCHED_OTHER, 0);
}

TEST_F (RackWorkersUnderAnRtprioLimit, belowTheAudioThreadsPriorityRunRealtimeAtTheLimit)
{
    follow (10);

    if (IsSkipped())
        return;

    EXPECT_EQ (following.error, 0);
    expectWorkers (SCHED_FIFO, 10);
}

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct LateJobs
{
    std::atomic<int> runs[8];
    std::atomic<pid_t> tids[8];
    std::atomic<int> finished{0};
    std::atomic<double> lastFinishedAt{0.0};

    static void run (void* data, int job)
    {
        auto& self = *static_cast<LateJobs*> (data);
        self.runs[job].fetch_add (1);
        self.tids[job] = (pid_t)syscall (SYS_gettid);
        // Time for a worker that could run to claim a share.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        self.lastFinishedAt = nowMs();
        self.finished.fetch_add (1);
    }
};

// A thread of this process as /proc shows it: its state letter ('S' asleep,
// 'R' running or waiting for a core) and how often it went to sleep.
struct TaskSleeps
{
    juce::juce_wchar state = 0;
    int64_t voluntarySwitches = -1;
};

TaskSleeps readTaskSleeps (pid_t tid)
{
    TaskSleeps t;
    const auto status = juce::StringArray::fromLines (
        juce::File ("/proc/self/task/" + juce::String (tid) + "/status").loadFileAsString());

    for (const auto& line : status)
        if (line.startsWith ("State:"))
            t.state = line.fromFirstOccurrenceOf (":", false, false).trim()[0];
        else if (line.startsWith ("voluntary_ctxt_switches:"))
            t.voluntarySwitches = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return t;
}
} // namespace

// A worker whose core is held (here by a higher realtime thread; on a live
// machine by a long kernel section or a stolen virtual CPU) must not hold up
// the block: the audio thread runs the jobs itself, and the worker, when it
// runs at last, finds the block done and touches nothing.
// The verdict is the block's, not the machine's: the audio thread starts
// realtime on its own core before the core is held and lets it go itself, so
// a normal thread that the hold starves (this test's main thread, a thread
// just started on the held core) cannot make the block look late; and the
// holder gives up only on a block that has still not ended long after its
// last job finished, not on one whose audio core other realtime work took.
TEST (RackWorkersWithALateCore, aWorkerThatCannotRunLeavesTheBlockToTheAudioThread)
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    sched_getaffinity (0, sizeof (allowed), &allowed);
    std::vector<int> cpus;

    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET (c, &allowed))
            cpus.push_back (c);

    if (cpus.size() < 2)
        GTEST_SKIP() << "needs two cores";

    const int heldCpu = cpus[0], audioCpu = cpus[1];
    AudioRackWorkers pool (1);
    ASSERT_EQ (pool.getNumStarted(), 1);
    const auto tasks = namedWorkerTasks (1);
    ASSERT_EQ (tasks.size(), 1u);
    const auto workerTid = (pid_t)tasks[0].tid;
    ASSERT_TRUE (pinToCpu (workerTid, heldCpu));

    // How long a block may go on after its last job finished before it counts
    // as waiting for the held worker; bounds for a block whose jobs never
    // finish and for an audio thread that never gets to its block.
    constexpr double afterJobsLimitMs = 5000.0, blockLimitMs = 60000.0, startLimitMs = 60000.0;
    std::atomic<bool> audioReady{false}, holding{false}, release{false}, hogGaveUp{false}, hogRefused{false};
    std::atomic<double> blockBegan{0.0};
    LateJobs first, second;
    pid_t audioTid = 0;
    int woken = -1;
    bool audioRealtime = false, blockBegun = false, returnedWhileHeld = false;
    TaskSleeps workerWhileHeld;

    std::thread audio (
        [&]
        {
            audioTid = (pid_t)syscall (SYS_gettid);
            audioRealtime = pinToCpu (0, audioCpu) && becomeFifo (10);
            audioReady = true;

            while (!holding.load())
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            if (audioRealtime && !hogRefused.load() && !hogGaveUp.load())
            {
                // The worker becomes SCHED_FIFO 10 too: below the holder, so
                // not even realtime throttling lets it run on the held core.
                pool.followCallingThread();
                blockBegun = true;
                blockBegan = nowMs();
                woken = pool.dispatch (8, &LateJobs::run, &first);
                // The holder gives up only after setting hogGaveUp: while it
                // is clear, the worker has not run since the block began.
                returnedWhileHeld = !hogGaveUp.load();
                workerWhileHeld = readTaskSleeps (workerTid);
            }

            release = true;
        });

    // The core is held only once this thread is realtime on its own core:
    // as a normal thread it could have been left waiting on the held one.
    while (!audioReady.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::thread hog (
        [&]
        {
            if (!pinToCpu (0, heldCpu) || !becomeFifo (50))
            {
                hogRefused = true;
                holding = true;
                return;
            }

            holding = true;
            const auto held = nowMs();

            while (!release.load())
            {
                const auto began = blockBegan.load();
                const auto now = nowMs();
                const auto jobsFinished = first.finished.load() == 8;
                const auto stuck = began > 0.0
                                       ? (jobsFinished && now > first.lastFinishedAt.load() + afterJobsLimitMs) || now > began + blockLimitMs
                                       : now > held + startLimitMs;

                if (stuck)
                {
                    hogGaveUp = true;
                    return;
                }
            }
        });

    audio.join();
    hog.join();

    if (hogRefused || !audioRealtime)
        GTEST_SKIP() << "this system refuses SCHED_FIFO or pinning to the test";

    ASSERT_TRUE (blockBegun) << "the audio thread did not get to its block in " << startLimitMs << " ms";
    EXPECT_EQ (woken, 1);

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (first.runs[k].load(), 1) << k;
        EXPECT_EQ (first.tids[k].load(), audioTid) << k;
    }

    // What follows needs a worker that was still held when the block ended.
    ASSERT_TRUE (returnedWhileHeld) << "the block waited for the held worker";

    // The released worker wakes late on the old block and goes back to sleep
    // on its start event; the first block's jobs never run again.
    ASSERT_GE (workerWhileHeld.voluntarySwitches, 0);
    TaskSleeps worker;

    for (int i = 0; i < 1000; ++i)
    {
        worker = readTaskSleeps (workerTid);

        if (worker.state == 'S' && worker.voluntarySwitches > workerWhileHeld.voluntarySwitches)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ASSERT_TRUE (worker.state == 'S' && worker.voluntarySwitches > workerWhileHeld.voluntarySwitches)
        << "the released worker did not go back to sleep: state " << (char)worker.state << ", "
        << worker.voluntarySwitches << " sleeps, " << workerWhileHeld.voluntarySwitches << " while held";

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (first.runs[k].load(), 1) << k;

    // Then it serves the next block like any other.
    ASSERT_TRUE (pinToCpu (workerTid, audioCpu));
    pool.dispatch (8, &LateJobs::run, &second);

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (first.runs[k].load(), 1) << k;
        EXPECT_EQ (second.runs[k].load(), 1) << k;
    }
}
