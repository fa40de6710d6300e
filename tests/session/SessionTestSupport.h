#pragma once

#include "engine/ConsoleAudioEngine.h"
#include "engine/RackStaging.h"
#include "session/SessionFileActions.h"
#include "session/SessionJson.h"
#include "ui/console/Console.h"
#include "ui/text/Dialogs.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sessiontest
{
// A project-built VST3 bundle: the rack tests' gain plug-in, or our own plug-ins.
inline juce::File testBundle (const juce::String& name)
{
    return juce::File (VELK_TEST_PLUGIN_DIR).getChildFile (name + ".vst3");
}

// A copy of a test bundle under another name in the test's home; its module
// is a link to the built one.
inline juce::File linkBundleAs (const juce::String& builtName, const juce::String& newName)
{
    const auto bundle = velktest::testHome().getChildFile (newName + ".vst3");
    const auto binaryDir = bundle.getChildFile ("Contents").getChildFile (VELK_BUNDLE_ARCH);
    binaryDir.createDirectory();
    testBundle (builtName)
        .getChildFile ("Contents")
        .getChildFile (VELK_BUNDLE_ARCH)
        .getChildFile (builtName + ".so")
        .createSymbolicLink (binaryDir.getChildFile (newName + ".so"), true);
    return bundle;
}

inline juce::File torvikBundle()
{
    return juce::File (TORVIK_BUNDLE);
}

// Adds a bundle's plug-in to the engine's known plug-in list, as a scan
// would, and answers its identifier.
inline juce::String registerBundle (ConsoleAudioEngine& engine, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return {};

    const juce::ScopedLock lock (engine.getPluginListLock());
    engine.getKnownPlugins().addType (*found[0]);
    return found[0]->createIdentifierString();
}

// A plug-in that was scanned but whose bundle is gone by the time of a
// recall, named by slot 0 of channel 6 in a scene's data with an empty state
// (which the validator refuses); the scene's tempo becomes 150. Answers that
// slot's record, or void when the bundle could not be set up.
inline juce::var putGoneBundleInScene (ConsoleAudioEngine& engine, const juce::var& sceneData)
{
    const auto bundle = linkBundleAs ("VelkTestGain", "VelkGoneGain");
    const auto goneId = registerBundle (engine, bundle);

    if (goneId.isEmpty() || !bundle.deleteRecursively())
        return {};

    auto record = sceneData["plugins"][5 * 8];
    record.getDynamicObject()->setProperty ("id", goneId);
    record.getDynamicObject()->setProperty ("state", "");
    record.getDynamicObject()->setProperty ("parameters", juce::Array<juce::var>());
    sceneData.getDynamicObject()->setProperty ("bpm", 150.0);
    return record;
}

// Puts a new instance of a known plug-in into a slot, as a load would.
inline std::shared_ptr<juce::AudioPluginInstance> loadIntoSlot (ConsoleAudioEngine& engine, PluginSlot& slot, const juce::String& id)
{
    juce::PluginDescription description;

    {
        const juce::ScopedLock lock (engine.getPluginListLock());

        for (const auto& type : engine.getKnownPlugins().getTypes())
            if (type.createIdentifierString() == id)
                description = type;
    }

    juce::String error;
    auto instance = engine.getFormatManager().createPluginInstance (description, 48000.0, 512, error);

    if (instance == nullptr || !engine.preparePluginInstance (*instance))
    {
        ADD_FAILURE() << "cannot load " << id << ": " << error << " ins " << (instance ? instance->getTotalNumInputChannels() : -1)
                      << " outs " << (instance ? instance->getTotalNumOutputChannels() : -1) << " buses "
                      << (instance ? instance->getBusCount (true) : -1) << "/" << (instance ? instance->getBusCount (false) : -1);
        return {};
    }

    std::shared_ptr<juce::AudioPluginInstance> shared (std::move (instance));
    slot.store (shared);
    return shared;
}

// Answers the console's message boxes instead of showing them and records a
// quit instead of ending the test process.
class DialogRecorder
{
public:
    DialogRecorder()
    {
        previousPresenter = nativeUI::Dialogs::setPresenter (
            [this] (const nativeUI::DialogRequest& request, std::function<void (int)> onResult)
            {
                requests.push_back (request);
                pending.push_back (std::move (onResult));
            });
        previousQuit = nativeUI::Dialogs::setQuitHandler ([this] { ++quits; });
    }

    ~DialogRecorder()
    {
        nativeUI::Dialogs::setPresenter (std::move (previousPresenter));
        nativeUI::Dialogs::setQuitHandler (std::move (previousQuit));
    }

    // Presses a button of the newest unanswered box (1 = YES).
    void answer (int result)
    {
        ASSERT_FALSE (pending.empty());
        auto callback = std::move (pending.back());
        pending.pop_back();

        if (callback)
            callback (result);
    }

    juce::StringArray messages() const
    {
        juce::StringArray texts;

        for (const auto& r : requests)
            texts.add (r.message);

        return texts;
    }

    juce::String lastMessage() const { return requests.empty() ? juce::String() : requests.back().message; }

    std::vector<nativeUI::DialogRequest> requests;
    std::vector<std::function<void (int)>> pending;
    int quits = 0;

private:
    nativeUI::Dialogs::Presenter previousPresenter;
    std::function<void()> previousQuit;
};

// A console without persistence (no start-up load or resume of its own)
// whose scene storage is on, as the main window's console has it.
inline std::unique_ptr<nativeUI::Console> makeConsole()
{
    auto console = std::make_unique<nativeUI::Console> (false, nullptr);
    console->model().sceneStorage = true;
    return console;
}

// Runs the message loop until a completion has answered.
inline bool waitFor (const juce::var& result, int timeoutMs = 20000)
{
    return velktest::pumpUntil ([&result] { return !result.isVoid(); }, timeoutMs);
}

inline juce::var parse (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// The saved state resumed as at start, until its racks are built.
inline bool resumeUntilRacksBuilt (nativeUI::Console& console)
{
    SessionFileActions::resumeSavedState (console);
    return velktest::pumpUntil ([&console] { return !console.model().rackBusy; }, 20000);
}

// A console's run ended: audio stopped as STOP AUDIO does, then the console gone.
inline void stopConsole (std::unique_ptr<nativeUI::Console>& console)
{
    if (console->model().audioRunning)
        console->pressStartAudio();

    console.reset();
}
} // namespace sessiontest
