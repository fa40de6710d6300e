#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// Runs one child process with an exact argument list (no shell). JUCE's own
// ChildProcess on Linux reports "started" for a missing executable and exit
// code 0 for a child killed by a signal; this one reports both truthfully.
// Owned and used by one thread.
class ChildProcessRunner final
{
public:
    ChildProcessRunner() = default;
    ~ChildProcessRunner();  // kills and reaps a child that still runs

    // Starts the child. Extra environment entries ("NAME=value") are added to
    // the current environment. Answers false when the program could not be run.
    bool start (const juce::StringArray& arguments, const juce::StringArray& extraEnvironment = {});

    bool isRunning();

    // Waits up to timeoutMs (negative: without limit). Answers true when the
    // child has ended; its exit code is then exitCode().
    bool waitForExit (int timeoutMs);

    // Exit status: the program's exit code, or 128 + signal number when a
    // signal ended it; -1 while it runs or when it never started.
    int exitCode() const noexcept { return status; }

    void kill();

    pid_t pid() const noexcept { return childPid; }

private:
    bool reap (bool block);

    pid_t childPid = -1;
    int status = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChildProcessRunner)
};
