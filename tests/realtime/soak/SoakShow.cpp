// Writes the heavy show that scripts/soak.sh resumes the console from, into
// the data folder under $HOME: the known plug-in list with VELK VANTOR and
// VELK TORVIK, and a "last-saved-session.json" with every input on its own
// port, every send of every strip on, and 128 plug-ins: VANTOR (every band
// dynamic) in slot 1 and TORVIK in slot 2 of input channels 1-48 and buses
// 1-16.

#include "ConsoleAudioEngine.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "session/SessionJson.h"
#include "ui/console/Console.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
juce::JUCEApplicationBase* createNoApplication()
{
    return nullptr;
}

struct ShowPlugin
{
    juce::String id, state;
    juce::Array<juce::var> parameters;
};

// Registers the bundle's plug-in and answers its id with the state of an
// instance made as the show wants it.
bool preparePlugin (ConsoleAudioEngine& engine, const juce::File& bundle, bool allBandsDynamic, ShowPlugin& plugin)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return false;

    engine.getPluginStore().mergeScanResults ({bundle.getFullPathName()}, {*found[0]});
    juce::String error;
    auto instance = engine.getFormatManager().createPluginInstance (*found[0], 48000.0, 512, error);

    if (instance == nullptr)
        return false;

    for (auto* parameter : instance->getParameters())
        if (allBandsDynamic && parameter->getName (64).endsWith ("Dynamic"))
            parameter->setValue (1.0f);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    plugin.id = found[0]->createIdentifierString();
    plugin.state = state.toBase64Encoding();

    for (auto* parameter : instance->getParameters())
        plugin.parameters.add ((double)parameter->getValue());

    return true;
}
} // namespace

int main()
{
    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    juce::ScopedJuceInitialiser_GUI juce;

    int plugins = 0;

    {
        auto console = std::make_unique<nativeUI::Console> (false, nullptr);
        auto& engine = console->getEngine();
        ShowPlugin vantor, torvik;

        if (!preparePlugin (engine, juce::File (VANTOR_BUNDLE), true, vantor) || !preparePlugin (engine, juce::File (TORVIK_BUNDLE), false, torvik))
        {
            std::fprintf (stderr, "velk-soak-show: the plug-in bundles could not be loaded\n");
            return 1;
        }

        auto document = SessionCapture::captureSession (*console, true);

        if (auto* channels = document["channels"].getArray())
            for (auto& channel : *channels)
                if (auto* sends = channel["sends"].getArray())
                    for (auto& send : *sends)
                    {
                        send.getDynamicObject()->setProperty ("on", true);
                        send.getDynamicObject()->setProperty ("db", -10.0);
                    }

        if (auto* records = document["plugins"].getArray())
            for (auto& record : *records)
            {
                const auto kind = record["kind"].toString();
                const int index = record["index"];
                const int slot = record["slot"];

                if (slot > 1 || !((kind == "channel" && index < 48) || (kind == "bus" && index < 16)))
                    continue;

                const auto& plugin = slot == 0 ? vantor : torvik;
                auto* object = record.getDynamicObject();
                object->setProperty ("id", plugin.id);
                object->setProperty ("state", plugin.state);
                object->setProperty ("parameters", plugin.parameters);
                ++plugins;
            }

        const auto file = SessionFileActions::lastSavedSessionFile();
        file.getParentDirectory().createDirectory();

        if (!SessionJson::writeFile (file, SessionCapture::makeObject ({{"data", document}, {"title", "Soak show"}, {"active", -1}})))
        {
            std::fprintf (stderr, "velk-soak-show: %s could not be written\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("%s: %d plug-ins\n", file.getFullPathName().toRawUTF8(), plugins);
    }

    return plugins == 128 ? 0 : 1;
}
