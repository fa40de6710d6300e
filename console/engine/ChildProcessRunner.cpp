/*
 * Starts one program with posix_spawn and collects its end with waitpid. A childPid above zero
 * means a child not yet reaped: start refuses another while it is set, and isRunning, waitForExit
 * and kill go through reap, which stores the exit status and clears it. A child that has ended
 * therefore still counts as present until one of these calls.
 */
#include "ChildProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

ChildProcessRunner::~ChildProcessRunner()
{
    kill();
}

bool ChildProcessRunner::start (const juce::StringArray& arguments, const juce::StringArray& extraEnvironment)
{
    if (childPid > 0 || arguments.isEmpty())
        return false;

    std::vector<std::string> argStore, envStore;

    for (auto& a : arguments)
        argStore.push_back (a.toStdString());

    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // The name keeps its '=', so an extra PATH=/x replaces PATH but not PATHEXT.
        const auto name = entry.substr (0, entry.find ('=') + 1);
        bool overridden = false;

        for (auto& x : extraEnvironment)
            if (x.toStdString().rfind (name, 0) == 0)
                overridden = true;

        if (! overridden)
            envStore.push_back (entry);
    }

    for (auto& x : extraEnvironment)
        envStore.push_back (x.toStdString());

    // Filled only once both stores are complete: these point into the strings, which a growing
    // vector could move.
    std::vector<char*> argv, envp;

    for (auto& s : argStore)
        argv.push_back (s.data());

    for (auto& s : envStore)
        envp.push_back (s.data());

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    pid_t pid = -1;

    // posix_spawn reports a missing executable as an error (glibc uses a
    // vfork/exec pipe), unlike fork + exec without a status channel.
    if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return false;

    childPid = pid;
    status = -1;
    return true;
}

bool ChildProcessRunner::reap (bool block)
{
    if (childPid <= 0)
        return true;

    int raw = 0;
    pid_t r;

    do
        r = waitpid (childPid, &raw, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);

    if (r == 0)
        return false;

    if (r == childPid)
    {
        // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
        if (WIFEXITED (raw))
            status = WEXITSTATUS (raw);
        else if (WIFSIGNALED (raw))
            status = 128 + WTERMSIG (raw);
        else
            status = 1;
    }
    else
    {
        // waitpid failed, so how the child ended is unknown; it counts as ended, with status 1.
        status = 1;
    }

    childPid = -1;
    return true;
}

bool ChildProcessRunner::isRunning()
{
    return childPid > 0 && ! reap (false);
}

bool ChildProcessRunner::waitForExit (int timeoutMs)
{
    if (timeoutMs < 0)
        return reap (true);

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        // Asked before the deadline is checked, so a timeout of 0 still looks once.
        if (reap (false))
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        juce::Thread::sleep (10);
    }
}

void ChildProcessRunner::kill()
{
    if (childPid > 0)
    {
        ::kill (childPid, SIGKILL);
        // Waits for the end, so that no zombie is left behind.
        reap (true);
    }
}
