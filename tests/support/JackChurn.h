#pragma once

#include "ChildProcessRunner.h"
#include "TestSupport.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace velktest
{
// What the on-demand JACK stress tests share: a server of their own whose log
// is kept, other JACK programs coming and going beside it, and a watch on the
// message thread.

// The stress's settings from the environment: VELK_CHURN_TIMEOUT=ms gives the
// server -t (else jackd's default), VELK_CHURN_QUIET=1 runs nothing beside,
// VELK_CHURN_BUSY=n adds n busy processes, VELK_CHURN_NO_REALTIME=1 runs the
// server without realtime.
struct ChurnSettings
{
    int timeoutMs = 0;
    bool quiet = false;
    int busy = 0;
    bool realtime = true;

    static ChurnSettings fromEnvironment();
    // "-t 10000 realtime" or "default timeout not realtime", as the summaries say it.
    juce::String serverText (bool runsRealtime) const;
};

// A JACK server of the test's own (dummy backend, 48 x 48, 48 kHz, 512
// frames) with its output in a log, set as JACK_DEFAULT_SERVER for its life.
class LoggedJackServer final
{
public:
    LoggedJackServer (int timeoutMs, bool realtimeWanted);
    ~LoggedJackServer();

    bool isUp() const noexcept { return up; }
    bool isRunning();
    const juce::String& name() const noexcept { return serverName; }

    // SIGSTOP and SIGCONT: a server that answers nothing meanwhile.
    void freeze();
    void thaw();

    // Lines of the server's log so far that hold the text.
    int count (const juce::String& text) const;

    int unfinished() const { return count ("Process error") + count ("client = VELK KORVAN was not finished"); }

    // jackd falls back to normal scheduling where the system refuses realtime.
    bool runsRealtime() const { return realtime && count ("starting in realtime mode") > 0; }

private:
    const juce::String previous = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
    const juce::String serverName = "velk-churn-" + juce::String (getpid());
    juce::File log = juce::File::createTempFile ("jackd-log");
    const bool realtime;
    ChildProcessRunner server;
    bool started = false, up = false;
};

// A patchbay's `jack_lsp -c` every 20-90 ms. libjack 1.9.21 hangs jack_lsp's
// own close now and then: one still there after 2 s is left hung, registered
// on the server, its pid noted in the file named by $0, and the loop goes on.
extern const char* const churnLoop;
// A client that opens, reads the ports and closes every 0-30 ms.
extern const char* const clientLoop;

// What runs beside the server: busy processes, and unless quiet the churn
// loop and two client loops. At the end the loops stop first, then their
// jack_lsp still there (a client loop's hung one would outlive the loop and
// its server) and those left hung, by their pids, then the loops.
class ChurnBeside final
{
public:
    ChurnBeside (int busy, bool quiet);
    ~ChurnBeside();

    // How many jack_lsp the churn has left hung so far.
    int hungCount() const;

private:
    std::vector<std::unique_ptr<Tool>> beside;

    struct HungClients
    {
        juce::File list;
        ~HungClients();
    } hung;

    JUCE_DECLARE_NON_COPYABLE (ChurnBeside)
};

// The message thread's longest stall: a 20 ms timer's longest gap, and how
// many gaps were over a second. onLongStall, when set, hears of each stall
// over 250 ms as it ends. With leaveOutTestTools, the time the test's own
// runTool calls held the thread is not counted (worstLeftOut: the most in
// one gap).
struct StallWatch final : juce::Timer
{
    double last = 0.0, worst = 0.0;
    int overOneSecond = 0;
    bool leaveOutTestTools = false;
    double toolMsSeen = 0.0, worstLeftOut = 0.0;
    std::function<void (double stallMs)> onLongStall;
    StallWatch() { startTimer (20); }
    ~StallWatch() override { stopTimer(); }
    void timerCallback() override;
};
} // namespace velktest
