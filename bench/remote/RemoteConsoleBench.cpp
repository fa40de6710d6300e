// The console's remote work per tick: the full state built and written with
// VELK VANTOR in every channel and selected, the fast state, and one tick
// running 128 queued fader moves posted over loopback HTTP. Runs on the
// message thread of a console, as the console does.

#include "HttpTestClient.h"
#include "PluginLoading.h"
#include "engine/ConsoleAudioEngine.h"
#include "remote/RemoteJson.h"
#include "ui/console/Console.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
const juce::String address ("127.0.48.1");

// A console with the bundle in slot 1 of every channel; null without a display.
std::unique_ptr<nativeUI::Console> consoleWithPlugins (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display for the console component");
        return {};
    }

    auto console = std::make_unique<nativeUI::Console> (false, nullptr);
    console->stopTimer();
    auto& engine = console->getEngine();

    for (int channel = 0; channel < 48; ++channel)
    {
        juce::String error;
        auto instance = velktest::loadVst3 (juce::File (VELK_VANTOR_BUNDLE), 48000.0, 512, error);

        if (instance == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return {};
        }

        engine.installInSlot (engine.channelSlots[channel][0], std::move (instance));
    }

    // The remote selection starts on channel 1, slot 1: VELK VANTOR.
    return console;
}

void remoteStateBuiltAndWritten (benchmark::State& state)
{
    auto console = consoleWithPlugins (state);

    if (console == nullptr)
        return;

    size_t chars = 0;

    for (auto _ : state)
    {
        const auto text = RemoteJson::toText (console->remoteState());
        chars = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text.getCharPointer());
    }

    state.counters["bytes"] = (double)chars;
    state.counters["parameters"] = (double)console->remoteState()["parameters"].size();
}

void remoteFastStateBuiltAndWritten (benchmark::State& state)
{
    auto console = consoleWithPlugins (state);

    if (console == nullptr)
        return;

    size_t chars = 0;

    for (auto _ : state)
    {
        const auto text = RemoteJson::toText (console->remoteFastState());
        chars = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text.getCharPointer());
    }

    state.counters["bytes"] = (double)chars;
}

// Four batches of 32 fader moves; "slot" means nothing to a fader but keeps
// the moves of one channel apart in the queue, so all 128 wait for the tick.
void tickRunning128QueuedFaders (benchmark::State& state)
{
    auto console = consoleWithPlugins (state);

    if (console == nullptr)
        return;

    auto& server = console->getRemoteServer();

    if (!server.start (RemoteControlServer::defaultPort, address))
    {
        state.SkipWithError ("the remote port is taken");
        return;
    }

    const auto pin = server.status()["pin"].toString().toStdString();
    const auto paired =
        remotetest::request (address, RemoteControlServer::defaultPort, "POST", "/api/pair", {}, "{\"pin\":\"" + pin + "\"}");
    const auto headers = remotetest::bearer (juce::JSON::parse (juce::String (paired.body))["token"].toString());
    int round = 0;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int batch = 0; batch < 4; ++batch)
        {
            juce::StringArray commands;

            for (int i = 0; i < 32; ++i)
            {
                const int n = batch * 32 + i;
                commands.add ("{\"type\":\"fader\",\"kind\":\"channel\",\"index\":" + juce::String (n % 48) +
                              ",\"slot\":" + juce::String (n / 48) + ",\"value\":" + juce::String ((round + n) % 100) + "}");
            }

            remotetest::request (address, RemoteControlServer::defaultPort, "POST", "/api/control-batch", headers,
                                 ("[" + commands.joinIntoString (",") + "]").toStdString());
        }

        ++round;
        state.ResumeTiming();
        console->tick();
    }

    server.stop();
}
} // namespace

BENCHMARK (remoteStateBuiltAndWritten)->Unit (benchmark::kMillisecond);
BENCHMARK (remoteFastStateBuiltAndWritten)->Unit (benchmark::kMicrosecond);
BENCHMARK (tickRunning128QueuedFaders)->Unit (benchmark::kMillisecond);

