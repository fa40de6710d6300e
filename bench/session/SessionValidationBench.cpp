// Validating a session whose 792 slots all hold plug-ins against a known
// plug-in list of 500 entries, as a session load and the start-up resume do.
// A quarter of the slots name a plug-in whose bundle has moved since.

#include "engine/ConsoleAudioEngine.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "ui/console/Console.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Fills the engine's known plug-in list with made-up descriptions, then times the validation of a
// captured session whose plug-in records are overwritten to name them. The same helper builds the
// list entries and the session's identifiers, so they agree whenever number and folder agree.
// Nothing is loaded from disk for these plug-ins: the paths serve only as text.
juce::PluginDescription knownPlugin (int i, const juce::String& folder)
{
    juce::PluginDescription d;
    d.name = "Bench Plugin " + juce::String (i);
    d.descriptiveName = d.name;
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Bench";
    d.fileOrIdentifier = folder + "/Bench Plugin " + juce::String (i) + ".vst3";
    d.uniqueId = 0x10000 + i;
    return d;
}

void validate792SlotsAgainst500KnownPlugins (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display for the console component");
        return;
    }

    auto console = std::make_unique<nativeUI::Console> (false, nullptr);
    auto& engine = console->getEngine();

    {
        // The lock covers just the filling and is released before the session is captured and
        // validated.
        const juce::ScopedLock lock (engine.getPluginListLock());

        for (int i = 0; i < 500; ++i)
            engine.getKnownPlugins().addType (knownPlugin (i, "/usr/lib/vst3"));
    }

    auto document = SessionCapture::captureSession (*console, true);

    for (int slot = 0; slot < 792; ++slot)
    {
        // 7 and 500 share no factor, so slots 0 to 499 name each plug-in once and the rest repeat;
        // slot 100 gives 700 % 500 = 200.
        const auto plugin = (slot * 7) % 500;
        // Slots 0, 4, 8 and so on, 198 in all, get an identifier that differs from the listed one
        // only in its path part.
        const auto folder = slot % 4 == 0 ? "/old/place/vst3" : "/usr/lib/vst3";
        auto* record = document["plugins"][slot].getDynamicObject();
        record->setProperty ("id", knownPlugin (plugin, folder).createIdentifierString());
        record->setProperty ("state", "4.AAAAAA");
        record->setProperty ("parameters", juce::Array<juce::var>{0.25, 0.5, 0.75});
    }

    // An empty message means the document was accepted; a refusal could return early and make the
    // timing meaningless.
    if (const auto message = SceneBankActions::validate (*console, document, true); message.isNotEmpty())
    {
        state.SkipWithError (message.toRawUTF8());
        return;
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (SceneBankActions::validate (*console, document, true));
}
} // namespace

BENCHMARK (validate792SlotsAgainst500KnownPlugins)->Unit (benchmark::kMillisecond);
