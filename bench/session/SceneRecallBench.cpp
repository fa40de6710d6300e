// Scene recall between songs: validating and applying a full session document
// without plug-ins, and a recall whose 48 input channels each hold a plug-in
// (racks rebuilt strip by strip through the engine's staging, then the mix).
// Runs on the message thread of a console, as the console does.

#include "engine/ConsoleAudioEngine.h"
#include "session/SceneBankActions.h"
#include "session/SessionApply.h"
#include "session/SessionCapture.h"
#include "ui/console/Console.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
juce::String registerTestPlugin (ConsoleAudioEngine& engine)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, juce::File (VELK_TEST_PLUGIN_DIR).getChildFile ("VelkTestGain.vst3").getFullPathName());

    if (found.isEmpty())
        return {};

    const juce::ScopedLock lock (engine.getPluginListLock());
    engine.getKnownPlugins().addType (*found[0]);
    return found[0]->createIdentifierString();
}

// A document whose strips all differ from a fresh console's.
juce::var busyDocument (nativeUI::Console& console, const juce::String& pluginId)
{
    auto document = SessionCapture::captureSession (console, true);

    for (int id = 0; id < 99; ++id)
    {
        auto* strip = document["channels"][id].getDynamicObject();
        strip->setProperty ("fader", 50.0 + id % 20);
        strip->setProperty ("mute", id % 2 == 0);

        for (auto& send : *strip->getProperty ("sends").getArray())
        {
            send.getDynamicObject()->setProperty ("db", -12.0);
            send.getDynamicObject()->setProperty ("on", true);
        }
    }

    if (pluginId.isNotEmpty())
    {
        for (int channel = 0; channel < 48; ++channel)
        {
            auto* record = document["plugins"][channel * 8].getDynamicObject();
            record->setProperty ("id", pluginId);
            record->setProperty ("state", juce::MemoryBlock ("\0\0\0?", 4).toBase64Encoding());
            record->setProperty ("parameters", juce::Array<juce::var>{0.5});
        }
    }

    return document;
}

bool hasDisplay()
{
    return std::getenv ("DISPLAY") != nullptr;
}

// Two documents applied in turn; the first is the console's own state with
// `changed` strips differing from it, the second every strip differing.
void applyInTurn (benchmark::State& state, int changed)
{
    if (!hasDisplay())
    {
        state.SkipWithError ("needs a display for the console component");
        return;
    }

    auto console = std::make_unique<nativeUI::Console> (false, nullptr);
    const auto busy = busyDocument (*console, {});
    auto other = SessionCapture::captureSession (*console, true);

    if (changed > 0)
    {
        other = juce::JSON::parse (juce::JSON::toString (busy));

        for (int id = 0; id < changed; ++id)
            other["channels"][id * 99 / changed].getDynamicObject()->setProperty ("fader", 10.0 + id);
    }

    SessionApply::applySessionState (*console, busy);
    bool first = true;

    for (auto _ : state)
    {
        const auto& document = first ? other : busy;
        first = !first;
        const auto message = SceneBankActions::validate (*console, document, true);
        SessionApply::applySessionState (*console, document);
        benchmark::DoNotOptimize (message);
    }
}

// Every strip differs from the live state each time.
void applyFullDocument (benchmark::State& state)
{
    applyInTurn (state, 0);
}

// A song change: eight strips differ, the rest are untouched.
void applyDocumentChangingEightStrips (benchmark::State& state)
{
    applyInTurn (state, 8);
}

void recallWith48ChannelPlugins (benchmark::State& state)
{
    if (!hasDisplay())
    {
        state.SkipWithError ("needs a display for the console component");
        return;
    }

    auto console = std::make_unique<nativeUI::Console> (false, nullptr);
    const auto id = registerTestPlugin (console->getEngine());

    if (id.isEmpty())
    {
        state.SkipWithError ("test plug-in bundle not built");
        return;
    }

    const auto document = busyDocument (*console, id);

    for (auto _ : state)
    {
        juce::var result;
        SessionApply::restoreLiveRacks (
            *console, document["plugins"], 0, [&result] (juce::var r) { result = r; }, false);

        while (result.isVoid())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        if (!result.isBool())
        {
            state.SkipWithError (result.toString().toRawUTF8());
            return;
        }

        SessionApply::applySessionState (*console, document);
    }
}
} // namespace

BENCHMARK (applyFullDocument)->Unit (benchmark::kMillisecond);
BENCHMARK (applyDocumentChangingEightStrips)->Unit (benchmark::kMillisecond);
BENCHMARK (recallWith48ChannelPlugins)->Unit (benchmark::kMillisecond)->Iterations (5);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
