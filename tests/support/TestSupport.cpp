/*
 * Drives JUCE's message loop from a test and starts outside programs without JUCE's own process
 * class. The pumping functions build on one predicate loop that runs messages in 5 ms slices. Both
 * ways of running a program resolve its name through PATH and go through one fork helper: runTool
 * waits and collects the output, while a Tool object keeps the pid and reaps the child later.
 */
#include "TestSupport.h"

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velktest
{
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!predicate())
    {
        // The predicate gets a last look after the deadline, so a condition that came true during
        // the final slice still counts.
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool syncMessages (int timeoutMs)
{
    // Shared with the posted lambda, which may still run after a time-out has ended this call and
    // its locals.
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; }, timeoutMs);
}

juce::File testHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

juce::File buildDir()
{
    return juce::File (VELK_BUILD_DIR);
}

juce::String findInPath (const juce::String& program)
{
    for (auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (auto f = juce::File (dir).getChildFile (program); f.existsAsFile())
            return f.getFullPathName();

    return program;
}

juce::StringArray diesWithTest (const juce::StringArray& command)
{
    // setpriv execs the program in place: same process, same exit code.
    juce::StringArray withSignal{findInPath ("setpriv"), "--pdeathsig", "KILL", "--"};
    withSignal.addArray (command);
    return withSignal;
}

namespace
{
// Starts a program (a full path) with its standard output into outFd (or
// /dev/null when -1) and its errors into /dev/null, and answers its pid, or
// 0. Everything is made before the fork: the child only makes system calls.
pid_t spawn (const juce::StringArray& args, int outFd)
{
    std::vector<std::string> strings;

    for (const auto& a : args)
        strings.push_back (a.toStdString());

    std::vector<char*> argv;

    // A second loop, because growing the vector above can move its strings and leave earlier
    // pointers dangling.
    for (auto& a : strings)
        argv.push_back (a.data());

    argv.push_back (nullptr);

    const int devNull = open ("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = fork();

    if (pid == 0)
    {
        // Bare system calls until the exec: the sanitizer's wrappers of
        // dup2 and the like record a stack, which may take its allocator lock.
        syscall (SYS_dup3, outFd >= 0 ? outFd : devNull, STDOUT_FILENO, 0);
        syscall (SYS_dup3, devNull, STDERR_FILENO, 0);
        syscall (SYS_execve, argv[0], argv.data(), environ);
        syscall (SYS_exit_group, 127);
    }

    close (devNull);
    return pid > 0 ? pid : 0;
}
} // namespace

namespace
{
double toolMsOnMessageThread = 0.0; // message thread only
}

double messageThreadToolMs()
{
    return toolMsOnMessageThread;
}

juce::String runTool (const juce::StringArray& args, bool* succeeded)
{
    if (succeeded != nullptr)
        *succeeded = false;

    const auto began = juce::Time::getMillisecondCounterHiRes();
    // Decided on entry without creating a message manager; only that thread touches the total, so
    // it needs no lock.
    const bool onMessageThread = juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
                                 juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread();
    const juce::ScopeGuard timed{[&]
                                 {
                                     if (onMessageThread)
                                         toolMsOnMessageThread += juce::Time::getMillisecondCounterHiRes() - began;
                                 }};

    // Bounded: a tool that hangs (xdotool --sync, a stuck X server) must not
    // outlive the test that called it.
    juce::StringArray withPath{findInPath ("timeout"), "10"};
    withPath.addArray (args);
    // Index 2 is the tool's own name, after timeout and its limit: xdotool key a becomes timeout
    // 10, the full path of xdotool, key, a.
    withPath.set (2, findInPath (args[0]));

    int pipeEnds[2];

    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return {};

    const auto pid = spawn (withPath, pipeEnds[1]);
    // While this process held a write end, the read below would never see the end of the output.
    close (pipeEnds[1]);

    std::string out;

    if (pid > 0)
    {
        char buffer[4096];

        // The output is drained before the wait, since a tool that fills the pipe would block and
        // never exit.
        for (ssize_t n; (n = read (pipeEnds[0], buffer, sizeof buffer)) != 0;)
        {
            if (n > 0)
                out.append (buffer, (size_t)n);
            else if (errno != EINTR)
                break;
        }

        int status = 0;

        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }

        // A tool stopped by the time limit counts as failed too, as timeout then ends with 124.
        if (succeeded != nullptr)
            *succeeded = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    close (pipeEnds[0]);
    return juce::String::fromUTF8 (out.data(), (int)out.size());
}

Tool::Tool (const juce::StringArray& args)
{
    auto withPath = args;
    withPath.set (0, findInPath (args[0]));
    pid = spawn (withPath, -1);
}

Tool::~Tool()
{
    if (isRunning())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

bool Tool::isRunning()
{
    if (pid <= 0 || reaped)
        return false;

    // Once reaped, the pid may belong to another process, so it is never waited for or killed
    // again.
    reaped = waitpid (pid, nullptr, WNOHANG) == pid;
    return !reaped;
}

juce::MemoryBlock binaryXmlBlock (const std::string& utf8)
{
    juce::MemoryOutputStream out;
    // JUCE writes integers little-endian, so this one lands as the bytes of "VC2!". A text of 3
    // bytes gives a block of 4 + 4 + 3 + 1 = 12.
    out.writeInt (0x21324356);
    out.writeInt ((int)utf8.size());
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
void dropFileOverrides()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface uses two 32-bit halves; the three capabilities dropped are
    // numbered below 32, so they sit in the first. Only the effective set of the calling thread
    // changes, and threads it starts later inherit that.
    __user_cap_data_struct data[2]{};
    syscall (SYS_capget, &header, data);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    syscall (SYS_capset, &header, data);
}

} // namespace velktest
