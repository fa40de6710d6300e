#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <string>
#include <sys/types.h>

namespace velktest
{
// Runs the message loop until the predicate holds or the time runs out.
// Answers whether the predicate held.
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs);

// Runs the message loop for a while.
void pump (int milliseconds);

// Runs the message loop until a message posted now has been delivered: all
// that was posted before it (by an event just handled) has run too.
bool syncMessages (int timeoutMs = 5000);

// The private HOME this test runs in (a fresh one for each test).
juce::File testHome();

// Directory that holds the built project (CMake binary dir).
juce::File buildDir();

// A program's full path from PATH (the name itself when not found).
juce::String findInPath (const juce::String& program);

// A program's command line for a test, made to die with the test process: a
// test killed by CTest's time-out must not leave a console behind holding the
// display, the JACK client name and the single-instance lock.
juce::StringArray diesWithTest (const juce::StringArray& command);

// Root writes into read-only folders: the test process gives that up so a
// folder's mode counts as it does for a user.
void dropFileOverrides();

// Runs a tool for at most ten seconds and answers what it wrote to its
// standard output; succeeded, when given, tells whether it ended with 0.
juce::String runTool (const juce::StringArray& args, bool* succeeded = nullptr);

// How long runTool has held the message thread so far, in milliseconds: a
// stall watch can leave the test's own tools (xdotool, xwininfo) out.
double messageThreadToolMs();

// A tool running beside the test (args[0] found in PATH), its output
// discarded. Its child process only makes system calls before the exec: a
// forked child of this threaded process that allocates first, as JUCE's
// ChildProcess does, can wait forever on a lock another thread held at the
// fork (the thread sanitizer's allocator does).
class Tool final
{
public:
    explicit Tool (const juce::StringArray& args);
    ~Tool();

    bool started() const noexcept { return pid > 0; }
    bool isRunning();
    pid_t processId() const noexcept { return pid; }

private:
    pid_t pid = 0;
    bool reaped = false;

    JUCE_DECLARE_NON_COPYABLE (Tool)
};

// XML in JUCE's binary form, as hosts and plug-ins store state: "VC2!", the
// text's byte count, the text and a zero.
juce::MemoryBlock binaryXmlBlock (const std::string& utf8);
} // namespace velktest
