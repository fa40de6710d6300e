/*
 * Runs a jackd of its own with the output sent to a log file, keeps shell loops opening and
 * closing JACK clients beside it, and measures how late a 20 ms timer fires on the message thread.
 * The loops name no server, so they rely on JACK_DEFAULT_SERVER, which the server object sets in
 * its constructor and puts back in its destructor: make the server first and destroy it last.
 * Server messages and hung clients are counted by rereading files the processes append to, so both
 * counts can be asked for while everything runs.
 */
#include "JackChurn.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace velktest
{
ChurnSettings ChurnSettings::fromEnvironment()
{
    ChurnSettings s;
    s.timeoutMs = juce::SystemStats::getEnvironmentVariable ("VELK_CHURN_TIMEOUT", "0").getIntValue();
    // Any non-empty value counts as set, so VELK_CHURN_QUIET=0 is quiet too;
    // VELK_CHURN_NO_REALTIME is read the same way.
    s.quiet = juce::SystemStats::getEnvironmentVariable ("VELK_CHURN_QUIET", {}).isNotEmpty();
    s.busy = juce::SystemStats::getEnvironmentVariable ("VELK_CHURN_BUSY", "0").getIntValue();
    s.realtime = juce::SystemStats::getEnvironmentVariable ("VELK_CHURN_NO_REALTIME", {}).isEmpty();
    return s;
}

juce::String ChurnSettings::serverText (bool runsRealtime) const
{
    return (timeoutMs > 0 ? "-t " + juce::String (timeoutMs) : juce::String ("default timeout")) +
           (runsRealtime ? " realtime" : " not realtime");
}

LoggedJackServer::LoggedJackServer (int timeoutMs, bool realtimeWanted) : realtime (realtimeWanted)
{
    // Realtime as at a show, so the counts are the console's cycles and not
    // the server's own thread starved by whatever else the machine runs.
    juce::StringArray jackd{findInPath ("jackd"), "-n", serverName};
    jackd.add (realtime ? "-R" : "--no-realtime");

    if (timeoutMs > 0)
        jackd.addArray ({"-t", juce::String (timeoutMs)});

    jackd.addArray ({"-d", "dummy", "-r", "48000", "-p", "512", "-C", "48", "-P", "48"});
    // The argument after the script becomes $0, here the log, and the rest is "$@", the jackd
    // command. With exec jackd replaces the shell, so no shell stands between it and the signals
    // sent later.
    juce::StringArray command{findInPath ("sh"), "-c", "exec \"$@\" >\"$0\" 2>&1", log.getFullPathName()};
    command.addArray (jackd);
    started = server.start (diesWithTest (command), {"JACK_NO_AUDIO_RESERVATION=1"});
    // The member initialiser of previous has read the old value by now, which the destructor
    // needs.
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);

    // The limits nest: jack_wait gives up after 2 s, timeout ends a stuck one at 6 s, and the 8 s
    // wait outlasts both.
    for (int attempt = 0; started && attempt < 10 && !up; ++attempt)
    {
        ChildProcessRunner wait;
        up = wait.start ({findInPath ("timeout"), "6", findInPath ("jack_wait"), "-w", "-s", serverName, "-t", "2"}) &&
             wait.waitForExit (8000) && wait.exitCode() == 0;
    }
}

LoggedJackServer::~LoggedJackServer()
{
    if (server.isRunning())
    {
        // A frozen server would not hear the end.
        ::kill (server.pid(), SIGCONT);
        ::kill (server.pid(), SIGTERM);

        if (!server.waitForExit (5000))
            server.kill();
    }

    if (previous.isNotEmpty())
        setenv ("JACK_DEFAULT_SERVER", previous.toRawUTF8(), 1);
    else
        unsetenv ("JACK_DEFAULT_SERVER");

    if (juce::SystemStats::getEnvironmentVariable ("VELK_CHURN_KEEP_LOG", {}).isEmpty())
        log.deleteFile();
    else
        std::fprintf (stderr, "server log: %s\n", log.getFullPathName().toRawUTF8());
}

bool LoggedJackServer::isRunning()
{
    return server.isRunning();
}

void LoggedJackServer::freeze()
{
    ::kill (server.pid(), SIGSTOP);
}

void LoggedJackServer::thaw()
{
    ::kill (server.pid(), SIGCONT);
}

int LoggedJackServer::count (const juce::String& text) const
{
    int n = 0;

    // Counts lines, not occurrences: a line holding the text twice adds one. The case must match.
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        n += line.contains (text) ? 1 : 0;

    return n;
}

// 40 polls of 0.05 s make the 2 s limit. The pause is 20 + (0 to 70) ms, padded to three digits:
// 20 gives 0.020, where an unpadded 0.20 would be ten times as long.
const char* const churnLoop = "while :; do jack_lsp -c >/dev/null 2>&1 & p=$!; n=0; "
                              "while kill -0 $p 2>/dev/null && [ $n -lt 40 ]; do sleep 0.05; n=$((n + 1)); done; "
                              "kill -0 $p 2>/dev/null && echo $p >>\"$0\"; "
                              "sleep $(printf 0.%03d $((20 + RANDOM % 71))); done";
const char* const clientLoop = "while :; do jack_lsp >/dev/null 2>&1; sleep $(printf 0.%03d $((RANDOM % 31))); done";

ChurnBeside::ChurnBeside (int busy, bool quiet) : hung{juce::File::createTempFile ("hung-jack-lsp")}
{
    for (int n = 0; n < busy; ++n)
        beside.push_back (std::make_unique<Tool> (juce::StringArray{"bash", "-c", "while :; do :; done"}));

    if (!quiet)
    {
        beside.push_back (std::make_unique<Tool> (juce::StringArray{"bash", "-c", churnLoop, hung.list.getFullPathName()}));

        for (const auto* loop : {clientLoop, clientLoop})
            beside.push_back (std::make_unique<Tool> (juce::StringArray{"bash", "-c", loop}));
    }
}

// After this body the members go in reverse order of declaration: hung kills the noted pids and
// deletes the list while the churn loop is still stopped and cannot add to it, then beside
// destroys the loops.
ChurnBeside::~ChurnBeside()
{
    // Stopped, the loops start no more clients meanwhile.
    for (auto& tool : beside)
        if (tool->isRunning())
            ::kill (tool->processId(), SIGSTOP);

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // The name in brackets may itself hold spaces or brackets, hence first "(" to last ")".
        // From "4211 (jack_lsp) S 4198 ..." this takes jack_lsp, and the next line skips the state
        // S to read the parent, 4198.
        const auto comm = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto parent = stat.fromLastOccurrenceOf (")", false, false).trim().fromFirstOccurrenceOf (" ", false, false).getIntValue();

        // The parent must be one of our loops, so a jack_lsp started by another program is left
        // alone.
        if (comm == "jack_lsp")
            for (auto& tool : beside)
                if (parent == tool->processId())
                    ::kill (entry.getFileName().getIntValue(), SIGKILL);
    }
}

int ChurnBeside::hungCount() const
{
    // Without the trim, the newline echo puts after the last pid would count as one more line.
    return juce::StringArray::fromLines (hung.list.loadFileAsString().trim()).size();
}

ChurnBeside::HungClients::~HungClients()
{
    // Only a jack_lsp still there: one that ended late may have left its
    // pid to another process.
    for (const auto& pid : juce::StringArray::fromLines (list.loadFileAsString()))
        if (pid.getIntValue() > 0 && juce::File ("/proc/" + pid.trim() + "/comm").loadFileAsString().trim() == "jack_lsp")
            ::kill (pid.getIntValue(), SIGKILL);

    list.deleteFile();
}

void StallWatch::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    const auto toolMs = messageThreadToolMs();
    const auto leftOut = leaveOutTestTools ? toolMs - toolMsSeen : 0.0;
    // Kept up to date even when tool time is not left out, so switching that on midway subtracts
    // only the current gap's share.
    toolMsSeen = toolMs;
    worstLeftOut = std::max (worstLeftOut, leftOut);

    // The first tick has no earlier one to measure from.
    if (last > 0.0)
    {
        // A tick 1300 ms after the last, with 200 ms of tools left out, is a stall of 1300 - 20 -
        // 200 = 1080 ms: it counts as over a second and is reported.
        const auto stall = now - last - 20.0 - leftOut;
        worst = std::max (worst, stall);
        overOneSecond += stall > 1000.0 ? 1 : 0;

        if (stall > 250.0 && onLongStall)
            onLongStall (stall);
    }

    // This is the time taken on entry, so whatever onLongStall spends falls into the next gap.
    last = now;
}
} // namespace velktest
