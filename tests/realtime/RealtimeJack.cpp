/*
 * Runs a private jackd for a test and reads from /proc how the kernel schedules a process's
 * threads. start() launches the server under a fresh name, exports that name to this process and
 * then polls until a client tool reaches it; the destructor ends the server. serverIsRealtime()
 * searches what readTasks() finds for the server's pid, so it is meant to be asked after start()
 * has succeeded.
 */
#include "RealtimeJack.h"

#include "TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

RealtimeJack::~RealtimeJack()
{
    if (server.isRunning())
    {
        // SIGTERM lets jackd clear its shared-memory registry entry.
        ::kill (server.pid(), SIGTERM);

        if (!server.waitForExit (5000))
            server.kill();
    }
}

juce::String RealtimeJack::start()
{
    static int serial = 0;
    // The pid keeps test processes apart and the serial keeps servers within one process apart:
    // the second server of process 4321 is velk-rt-4321-2.
    serverName = "velk-rt-" + juce::String (getpid()) + "-" + juce::String (++serial);

    const auto jackd = velktest::findInPath ("jackd");
    // -P appears twice: before -d it is the server's realtime priority, after it the dummy
    // backend's number of playback ports.
    if (!server.start (velktest::diesWithTest ({jackd, "-R", "-P", "70", "-n", serverName, "-t", "10000", "-d", "dummy", "-r", "48000",
                                                "-p", "512", "-C", "48", "-P", "48"}),
                       {"JACK_NO_AUDIO_RESERVATION=1"}))
        return "jackd could not be run";

    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    // Keeps the JACK client library from launching a server of its own when this one cannot be
    // reached.
    setenv ("JACK_NO_START_SERVER", "1", 1);

    // Liveness is checked before each attempt, so a jackd that died is reported with its exit code
    // instead of using up all ten. The limits are nested: jack_wait gives up after 2 seconds,
    // timeout ends it after 6, and the runner stops waiting after 8.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        if (!server.isRunning())
            return "jackd -R exited with " + juce::String (server.exitCode());

        ChildProcessRunner wait;

        if (wait.start ({velktest::findInPath ("timeout"), "6", velktest::findInPath ("jack_wait"), "-w", "-s", serverName, "-t", "2"})
            && wait.waitForExit (8000) && wait.exitCode() == 0)
            return {};
    }

    return "jackd -R did not come up";
}

bool RealtimeJack::serverIsRealtime() const
{
    // Policy 1 is SCHED_FIFO and 70 is the priority start() asks for; one such thread is enough.
    for (const auto& task : readTasks (server.pid()))
        if (task.policy == 1 && task.rtPriority == 70)
            return true;

    return false;
}

std::vector<TaskScheduling> readTasks (int pid)
{
    std::vector<TaskScheduling> tasks;

    for (const auto& entry : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // The name stands in parentheses and may hold spaces: fields are
        // counted after its closing parenthesis, the third field first.
        const auto open = stat.indexOfChar ('(');
        // The last parenthesis counts, as a name may contain one itself: "12 (a) b) S" holds the
        // name "a) b".
        const auto close = stat.lastIndexOfChar (')');

        // A thread that ended after the listing leaves no text to read and is passed over here.
        if (open < 0 || close < open)
            continue;

        const auto fields = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), " ", "");

        // rt_priority is field 40 and policy field 41 of proc(5); fields[0] is field 3.
        if (fields.size() < 39)
            continue;

        TaskScheduling task;
        task.tid = entry.getFileName().getIntValue();
        task.name = stat.substring (open + 1, close);
        // Field n of the manual stands at index n - 3, so field 40 is fields[37].
        task.rtPriority = fields[37].getIntValue();
        task.policy = fields[38].getIntValue();
        tasks.push_back (task);
    }

    return tasks;
}
