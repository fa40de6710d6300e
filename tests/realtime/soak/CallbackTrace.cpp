// Times the engine's own callback while the console does what a person does
// during a show: loads each plug-in type, opens the editors, every page, the
// save dialog and the remote page, and forks as a plug-in's JUCE copy does
// for gsettings. For each step it prints the longest callback (the engine's
// own measurement) and what the audio threads went through meanwhile: minor
// page faults and context switches of the JACK process thread and the rack
// workers, read from /proc. Beside them, a probe thread at the audio
// thread's scheduling that does nothing but wake every millisecond: its worst
// lateness in the same step is what the machine itself (kernel, virtual CPU)
// cost any realtime thread, so a long callback that the probe matches was
// not the console's. Run under a display and a JACK server
// (scripts/callback-trace.sh starts both).

#include "ConsoleAudioEngine.h"
#include "session/SessionFileActions.h"
#include "ui/console/Console.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace
{
juce::JUCEApplicationBase* createNoApplication()
{
    return nullptr;
}

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!predicate() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return predicate();
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Minor faults, voluntary and involuntary switches of this process's
// realtime threads (JACK's process thread and the rack workers), or of every
// thread named "VELK audio rack" and the busiest callback thread when none is realtime.
struct AudioThreadCounters
{
    long long minorFaults = 0, voluntary = 0, involuntary = 0;
};

bool isAudioThread (const juce::File& task)
{
    const auto stat = task.getChildFile ("stat").loadFileAsString();
    const auto close = stat.lastIndexOfChar (')');
    const auto fields = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), " ", "");
    const auto name = stat.substring (stat.indexOfChar ('(') + 1, close);
    if (name == "velk wake probe")
        return false;

    return name == "VELK audio rack" || (fields.size() > 38 && fields[38].getIntValue() != 0);
}

// The audio thread's priority: the highest realtime priority in the process.
int highestRealtimePriority()
{
    int priority = 0;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.substring (stat.lastIndexOfChar (')') + 1).trim(), " ", "");

        if (fields.size() > 37)
            priority = juce::jmax (priority, fields[37].getIntValue()); // field 40, rt_priority
    }

    return priority;
}

AudioThreadCounters readCounters()
{
    AudioThreadCounters c;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (!isAudioThread (task))
            continue;

        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.substring (stat.lastIndexOfChar (')') + 1).trim(), " ", "");
        c.minorFaults += fields[7].getLargeIntValue(); // field 10, minflt

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
        {
            if (line.startsWith ("voluntary_ctxt_switches:"))
                c.voluntary += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            else if (line.startsWith ("nonvoluntary_ctxt_switches:"))
                c.involuntary += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
    }

    return c;
}

// Wakes every millisecond at the given realtime priority (normal scheduling
// where refused) and keeps its worst lateness until taken.
class WakeProbe final
{
public:
    explicit WakeProbe (int priority)
        : thread ([this, priority]
                  {
                      pthread_setname_np (pthread_self(), "velk wake probe");
                      const sched_param param{priority};
                      realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
                      timespec next{};
                      clock_gettime (CLOCK_MONOTONIC, &next);

                      while (!quit.load())
                      {
                          next.tv_nsec += 1000000;

                          if (next.tv_nsec >= 1000000000)
                          {
                              next.tv_nsec -= 1000000000;
                              ++next.tv_sec;
                          }

                          clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                          timespec now{};
                          clock_gettime (CLOCK_MONOTONIC, &now);
                          const auto lateUs = (long long)(now.tv_sec - next.tv_sec) * 1000000 + (now.tv_nsec - next.tv_nsec) / 1000;

                          if (lateUs > worstUs.load())
                              worstUs.store (lateUs);

                          // After a long stall, measure from now rather than
                          // firing the missed wake-ups back to back.
                          if (lateUs > 1000)
                              next = now;
                      }
                  })
    {
    }

    ~WakeProbe()
    {
        quit = true;
        thread.join();
    }

    double takeWorstMs() { return (double)worstUs.exchange (0) / 1000.0; }
    bool isRealtime() const { return realtime.load(); }

private:
    std::atomic<bool> quit{false}, realtime{false};
    std::atomic<long long> worstUs{0};
    std::thread thread;
};

juce::String registerBundle (ConsoleAudioEngine& engine, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return {};

    engine.getPluginStore().mergeScanResults ({bundle.getFullPathName()}, {*found[0]});
    return found[0]->createIdentifierString();
}

class Window final : public juce::DocumentWindow
{
public:
    Window() : juce::DocumentWindow ("VELK callback trace", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new nativeUI::Console (true, nullptr), true);
        setBounds (0, 0, 1600, 900);
        setVisible (true);
    }

    nativeUI::Console& console() { return *static_cast<nativeUI::Console*> (getContentComponent()); }
};
} // namespace

int main()
{
    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    juce::ScopedJuceInitialiser_GUI juce;
    int status = 0;

    {
        Window window;
        auto& console = window.console();
        auto& engine = console.getEngine();
        const auto vantor = registerBundle (engine, juce::File (VANTOR_BUNDLE));
        const auto torvik = registerBundle (engine, juce::File (TORVIK_BUNDLE));

        if (vantor.isEmpty() || torvik.isEmpty())
        {
            std::fprintf (stderr, "velk-callback-trace: the plug-in bundles could not be loaded\n");
            return 1;
        }

        pump (1500);

        if (!console.model().audioRunning)
            console.pressStartAudio();

        if (!pumpUntil ([&] { return (double)engine.loadStats()["peakMax"] > 0.0; }, 10000))
        {
            std::fprintf (stderr, "velk-callback-trace: no audio callback\n");
            return 1;
        }

        pump (1000);
        const auto blockMs = 1000.0 * engine.blockSize.load() / engine.sampleRate.load();
        const auto audioPriority = highestRealtimePriority();
        WakeProbe probe (juce::jmax (1, audioPriority));
        pump (200);
        std::printf ("probe: %s\n", probe.isRealtime() ? ("SCHED_FIFO " + juce::String (juce::jmax (1, audioPriority))).toRawUTF8() : "normal scheduling (realtime refused)");
        std::printf ("%-44s %9s %9s %5s %8s %6s %6s %9s\n", "step", "worst %", "worst ms", "over", "faults", "vol", "invol", "probe ms");
        AudioThreadCounters before;
        int64_t overrunsBefore = 0;

        auto report = [&] (const char* name)
        {
            const auto after = readCounters();
            const auto worstMs = 1000.0 * engine.takeWorstCallbackSeconds();
            const auto overruns = engine.getOverrunCount();
            std::printf ("%-44s %9.1f %9.3f %5lld %8lld %6lld %6lld %9.3f\n", name, 100.0 * worstMs / blockMs, worstMs,
                         (long long)(overruns - overrunsBefore), after.minorFaults - before.minorFaults, after.voluntary - before.voluntary,
                         after.involuntary - before.involuntary, probe.takeWorstMs());
            std::fflush (stdout);
            before = after;
            overrunsBefore = overruns;
        };

        report ("audio start (first 1 s)");

        auto step = [&] (const char* name, const std::function<void()>& action, int settleMs = 2000)
        {
            engine.takeWorstCallbackSeconds();
            probe.takeWorstMs();
            before = readCounters();
            overrunsBefore = engine.getOverrunCount();
            action();
            pump (settleMs);
            report (name);
        };

        auto load = [&] (int channel, int slot, const juce::String& id)
        {
            bool done = false;
            engine.loadChannelPlugin (channel, slot, id, [&done] (juce::var) { done = true; });
            pumpUntil ([&] { return done; }, 20000);
        };

        step ("idle", [] {});
        step ("load VELK VANTOR (first of its type)", [&] { load (0, 0, vantor); });
        step ("load VELK TORVIK (first of its type)", [&] { load (0, 1, torvik); });
        step ("load VELK VANTOR (second instance)", [&] { load (1, 0, vantor); });
        step ("load VELK TORVIK (second instance)", [&] { load (1, 1, torvik); });
        step ("open VELK VANTOR editor", [&] { console.openSlotEditor (0, 0); });
        step ("open VELK TORVIK editor", [&] { console.openSlotEditor (0, 1); });
        step ("PATCH page", [&] { console.showPatch(); });
        step ("meters page", [&] { console.showMeters(); });
        step ("sends page", [&] { console.showSends (0); });
        step ("scene bank page", [&] { console.showSceneBank(); });
        step ("setup page", [&] { console.showSetupPage(); });
        step ("audio device page", [&] { console.showAudioDevicePage(); });
        step ("audio connections page", [&] { console.showAudioTools(); });
        step ("LAN bridge page", [&] { console.showLanBridge(); });
        step ("REMOTE page", [&] { console.showRemote(); });
        step ("plug-in list", [&] { console.showPluginList(); });
        step ("save dialog", [&] { SessionFileActions::saveSession (console); });
        step ("fork and exit (as a plug-in's gsettings)",
              []
              {
                  const auto start = juce::Time::getMillisecondCounterHiRes();
                  const auto pid = fork();

                  if (pid == 0)
                      _exit (0);

                  std::printf ("(fork took %.1f ms)\n", juce::Time::getMillisecondCounterHiRes() - start);

                  if (pid > 0)
                      waitpid (pid, nullptr, 0);
              });
        step ("idle", [] {});

        std::printf ("block %.3f ms; %s\n", blockMs, engine.worstCallbackNote().toRawUTF8());

        if (console.model().audioRunning)
            console.pressStartAudio();

        // The save dialog's chooser must go while JUCE still runs.
        SessionFileActions::discardChooser();
    }

    return status;
}
