#pragma once

#include "ChildProcessRunner.h"

#include <juce_core/juce_core.h>

#include <vector>

// A realtime JACK server of the test's own (jackd -R -P 70, dummy backend,
// 48 x 48, 48 kHz, 512 frames) under a name no other server has, stopped
// when this goes. Clients of this process reach it through
// JACK_DEFAULT_SERVER, which start() exports.
class RealtimeJack final
{
public:
    ~RealtimeJack();

    // Answers an empty string when the server is up, else why not.
    juce::String start();

    const juce::String& name() const noexcept { return serverName; }

    // Whether the server's own process thread runs SCHED_FIFO 70: the system
    // granted realtime to it.
    bool serverIsRealtime() const;

private:
    ChildProcessRunner server;
    juce::String serverName;
};

// One thread of a process as the kernel shows it in /proc/<pid>/task/<tid>/stat.
struct TaskScheduling
{
    int tid = 0;
    juce::String name;
    int policy = -1;     // SCHED_OTHER 0, SCHED_FIFO 1, SCHED_RR 2 ...
    int rtPriority = -1; // 0 for the normal policies
};

std::vector<TaskScheduling> readTasks (int pid);
