// A console engine in a process without realtime rights: no CAP_SYS_NICE
// (nor for anything it runs) and RLIMIT_RTPRIO 0, as a user without an
// rtprio limit runs the console. Starts audio on the JACK server named by
// JACK_DEFAULT_SERVER, waits for callbacks and the workers' scheduling note,
// stops audio and writes what it saw to the file named by its argument.
// Exit 77: the rights could not be given up.

#include "ConsoleAudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>

namespace
{
juce::JUCEApplicationBase* createNoApplication()
{
    return nullptr;
}

bool giveUpRealtimeRights()
{
    prctl (PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    syscall (SYS_capget, &header, data);
    const auto mask = ~(1u << CAP_SYS_NICE);
    data[0].effective &= mask;
    data[0].permitted &= mask;
    data[0].inheritable &= mask;
    syscall (SYS_capset, &header, data);

    const rlimit none{0, 0};
    setrlimit (RLIMIT_RTPRIO, &none);

    // Refused now, as for such a user.
    const sched_param param{1};
    return sched_setscheduler (0, SCHED_FIFO, &param) != 0;
}

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!predicate() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return predicate();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    if (!giveUpRealtimeRights())
        return 77;

    juce::StringArray lines;
    const juce::File result (argv[1]);

    {
        juce::JUCEApplicationBase::createInstance = &createNoApplication;
        juce::ScopedJuceInitialiser_GUI juce;
        auto engine = std::make_unique<ConsoleAudioEngine> (2);
        ConsoleAudioEngine::AudioButtonState state;
        auto report = [&lines] (const juce::String& text) { lines.add ("error " + text); };

        engine->pressStartStop (state, report);

        if (state.audioRunning)
            lines.add ("audio running");

        if (pumpUntil ([&] { return (double)engine->loadStats()["peakMax"] > 0.0; }, 10000))
            lines.add ("callbacks ran");

        pumpUntil ([&] { return engine->rackSchedulingNote().isNotEmpty(); }, 5000);
        lines.add ("note " + engine->rackSchedulingNote());

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != "VELK audio rack")
                continue;

            const auto tid = task.getFileName().getIntValue();
            const auto policy = sched_getscheduler (tid);
            sched_param param{};
            sched_getparam (tid, &param);
            lines.add ("worker " + juce::String (policy == SCHED_OTHER ? "SCHED_OTHER" : juce::String (policy)) + " "
                       + juce::String (param.sched_priority));
        }

        engine->pressStartStop (state, report);

        if (!state.audioRunning)
            lines.add ("stopped");
    }

    return result.replaceWithText (lines.joinIntoString ("\n") + "\n") ? 0 : 1;
}
