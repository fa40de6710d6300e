// The start-up resume of the last saved state: it rebuilds the racks and
// applies the mix before START AUDIO, and leaves audio off with a message
// when the state cannot be recalled.

#include "SessionTestSupport.h"

#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"

namespace
{
class StartupResume : public ::testing::Test
{
protected:
    void SetUp() override
    {
        console = sessiontest::makeConsole();
        gainId = sessiontest::registerBundle (console->getEngine(), sessiontest::testBundle ("VelkTestGain"));
        ASSERT_TRUE (gainId.isNotEmpty());
    }

    void TearDown() override
    {
        if (console != nullptr && console->model().audioRunning)
            console->pressStartAudio();
    }

    // Writes "last-saved-session.json" holding a document with a plug-in in channel 1.
    void writeLastSaved (const juce::String& pluginId, const juce::String& title, int active)
    {
        auto document = SessionCapture::captureSession (*console, true);
        document.getDynamicObject()->setProperty ("bpm", 111.0);
        auto record = document["plugins"][0];
        record.getDynamicObject()->setProperty ("id", pluginId);
        record.getDynamicObject()->setProperty ("state", "4.AAAAAA");
        record.getDynamicObject()->setProperty ("parameters", juce::Array<juce::var>{0.5});

        SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (SessionJson::writeFile (SessionFileActions::lastSavedSessionFile(),
                                             SessionCapture::makeObject ({{"data", document}, {"title", title}, {"active", active}})));
    }

    void resume()
    {
        SessionFileActions::resumeSavedState (*console);
        ASSERT_TRUE (velktest::pumpUntil ([this] { return !console->model().rackBusy; }, 20000));
    }

    sessiontest::DialogRecorder dialogs;
    std::unique_ptr<nativeUI::Console> console;
    juce::String gainId;
};
} // namespace

TEST_F (StartupResume, AMissingPluginCancelsTheResumeAndLeavesAudioOff)
{
    writeLastSaved ("VST3-Gone-0badf00d-12345678", "Show", -1);
    resume();
    EXPECT_EQ (
        dialogs.lastMessage(),
        "Startup recall dibatalkan, audio OFF: Plugin tidak ditemukan: VST3-Gone-0badf00d-12345678. Gunakan IMPORT WEB LIST dahulu.");
    EXPECT_FALSE (console->model().audioRunning);
    EXPECT_EQ (console->model().tempo, 120.0);
}

TEST_F (StartupResume, AFileThatIsNotJsonCancelsTheResume)
{
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (SessionFileActions::lastSavedSessionFile().replaceWithText ("{\"data\": "));
    resume();
    EXPECT_EQ (dialogs.lastMessage(),
               "Startup recall dibatalkan, audio OFF: Bukan session native versi 1. Scene Web tidak dapat dibuka di preview ini.");
    EXPECT_FALSE (console->model().audioRunning);
}

TEST_F (StartupResume, AFileNestedTooDeeplyIsRefusedWithTheReasonAndKept)
{
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    const auto text = "{\"data\": " + juce::String::repeatedString ("[", 70) + juce::String::repeatedString ("]", 70) + "}";
    ASSERT_TRUE (SessionFileActions::lastSavedSessionFile().replaceWithText (text));
    resume();
    EXPECT_EQ (dialogs.lastMessage(),
               "Startup recall dibatalkan, audio OFF: last-saved-session.json: nested deeper than 64 levels (byte 72)");
    EXPECT_FALSE (console->model().audioRunning);
    EXPECT_EQ (SessionFileActions::lastSavedSessionFile().loadFileAsString(), text);
}

// A start that died while it rebuilt the racks (a power cut, a plug-in that
// crashes) must not cost the next start the whole mix.
TEST_F (StartupResume, AResumeThatNeverFinishedBringsTheMixBackWithoutItsPluginsThenTriesThemAgain)
{
    writeLastSaved (gainId, "Show", -1);
    const auto saved = SessionFileActions::lastSavedSessionFile().loadFileAsString();

    // Left by a start that died while it rebuilt the racks.
    ASSERT_TRUE (SessionFileActions::resumeMarkerFile().replaceWithText ("resume started"));
    resume();

    EXPECT_EQ (dialogs.lastMessage(),
               "Startup recall tanpa plugin, audio ON: startup sebelumnya berhenti saat memulihkan plugin sesi ini. Mix dipulihkan; "
               "plugin ditahan: VELK Test Plugin. File last-saved-session.json tidak diubah; start berikutnya mencoba plugin lagi.");
    EXPECT_EQ (console->getStatusLabel().getText(), "Startup tanpa plugin; plugin ditahan: VELK Test Plugin");
    EXPECT_TRUE (console->model().audioRunning);
    EXPECT_EQ (console->model().tempo, 111.0) << "the mix was applied";
    EXPECT_EQ (console->model().mixTitle, "Show");
    EXPECT_EQ (console->getEngine().channelSlots[0][0].load(), nullptr) << "the plug-in was held back";
    EXPECT_EQ (SessionFileActions::lastSavedSessionFile().loadFileAsString(), saved);
    EXPECT_FALSE (SessionFileActions::resumeMarkerFile().existsAsFile()) << "the start after must try the plug-ins";

    // The following start (audio off again, as at any start) creates them.
    console->pressStartAudio();
    ASSERT_FALSE (console->model().audioRunning);
    resume();
    EXPECT_NE (console->getEngine().channelSlots[0][0].load(), nullptr);
    EXPECT_TRUE (console->model().audioRunning) << dialogs.lastMessage();
}

// Each held-back plug-in is named once, with its number of slots; an id no
// longer listed is named by itself.
TEST_F (StartupResume, TheHeldBackPluginsAreNamedOnceEachWithTheirSlotCount)
{
    auto document = SessionCapture::captureSession (*console, true);
    auto* plugins = document["plugins"].getArray();
    ASSERT_NE (plugins, nullptr);

    for (int slot : {0, 3, 9})
    {
        auto* record = (*plugins)[slot].getDynamicObject();
        record->setProperty ("id", slot == 9 ? juce::String ("VST3-Gone-0badf00d-12345678") : gainId);
        record->setProperty ("state", "4.AAAAAA");
        record->setProperty ("parameters", juce::Array<juce::var>{0.5});
    }

    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (SessionJson::writeFile (SessionFileActions::lastSavedSessionFile(),
                                         SessionCapture::makeObject ({{"data", document}, {"title", "Show"}, {"active", -1}})));
    ASSERT_TRUE (SessionFileActions::resumeMarkerFile().replaceWithText ("resume started"));
    resume();

    EXPECT_TRUE (dialogs.lastMessage().contains ("plugin ditahan: VELK Test Plugin (2 slot), VST3-Gone-0badf00d-12345678."))
        << dialogs.lastMessage();
    EXPECT_TRUE (console->model().audioRunning);
}

TEST_F (StartupResume, TheMarkerStandsOnlyWhileTheRacksAreRebuilt)
{
    writeLastSaved (gainId, "Show", -1);
    SessionFileActions::resumeSavedState (*console);
    EXPECT_TRUE (console->model().rackBusy);
    EXPECT_TRUE (SessionFileActions::resumeMarkerFile().existsAsFile());

    ASSERT_TRUE (velktest::pumpUntil ([this] { return !console->model().rackBusy; }, 20000));
    EXPECT_FALSE (SessionFileActions::resumeMarkerFile().existsAsFile());
    EXPECT_TRUE (console->model().audioRunning) << dialogs.lastMessage();
}

TEST_F (StartupResume, APluginWhoseBundleMovedIsFoundAtItsNewPathAndLoaded)
{
    // The list knows the plug-in only at its new place; the saved state names the old one.
    const auto moved = sessiontest::linkBundleAs ("VelkTestGain", "VelkTestGain");
    auto& engine = console->getEngine();
    {
        const juce::ScopedLock lock (engine.getPluginListLock());
        engine.getKnownPlugins().clear();
    }
    const auto movedId = sessiontest::registerBundle (engine, moved);
    ASSERT_TRUE (movedId.isNotEmpty());
    ASSERT_NE (movedId, gainId);
    EXPECT_EQ (engine.resolvePluginId (gainId), movedId);

    writeLastSaved (gainId, "Moved", -1);
    resume();
    EXPECT_TRUE (console->model().audioRunning) << dialogs.lastMessage();
    const auto instance = engine.channelSlots[0][0].load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getPluginDescription().fileOrIdentifier, moved.getFullPathName());
}

TEST_F (StartupResume, ARackThatCannotBeRebuiltLeavesAudioOff)
{
    const auto bundle = sessiontest::linkBundleAs ("VelkTestGain", "VelkVanishedGain");
    const auto goneId = sessiontest::registerBundle (console->getEngine(), bundle);
    ASSERT_TRUE (bundle.deleteRecursively());

    writeLastSaved (goneId, "Show", -1);
    resume();
    EXPECT_TRUE (dialogs.lastMessage().startsWith ("Startup recall gagal; audio OFF: ")) << dialogs.lastMessage();
    EXPECT_FALSE (console->model().audioRunning);
    EXPECT_EQ (console->model().tempo, 120.0);
}

TEST_F (StartupResume, ASavedStateIsRecalledThenAudioStarts)
{
    auto& m = console->model();

    for (const auto* name : {"A", "B", "C", "Other"})
        m.sceneBank.add (SessionCapture::makeObject ({{"name", name}, {"data", SessionCapture::captureSession (*console, true)}}));

    // The saved "active" 3 names another scene than the saved title: no active scene.
    writeLastSaved (gainId, "Encore", 3);
    resume();
    EXPECT_EQ (m.tempo, 111.0);
    EXPECT_NE (console->getEngine().channelSlots[0][0].load(), nullptr);
    EXPECT_EQ (m.mixTitle, "Encore");
    EXPECT_EQ (console->consoleButton (nativeUI::Console::titleButton).getButtonText(), "Encore");
    EXPECT_EQ (m.activeScene, -1);
    EXPECT_TRUE (m.audioRunning) << dialogs.lastMessage();
}

TEST_F (StartupResume, TheSavedActiveSceneIsKeptWhenItsNameMatches)
{
    auto& m = console->model();

    for (const auto* name : {"A", "B", "C", "Encore"})
        m.sceneBank.add (SessionCapture::makeObject ({{"name", name}, {"data", SessionCapture::captureSession (*console, true)}}));

    writeLastSaved (gainId, "Encore", 3);
    resume();
    EXPECT_EQ (m.activeScene, 3);
}

TEST_F (StartupResume, WithoutASavedStateAudioStartsAtOnce)
{
    ASSERT_FALSE (SessionFileActions::lastSavedSessionFile().exists());
    SessionFileActions::resumeSavedState (*console);
    EXPECT_TRUE (console->model().audioRunning) << dialogs.lastMessage();
}

// The main window's console loads the bank when it is built and resumes 500 ms later.
TEST (StartupOfTheMainConsole, LoadsTheBankAndResumesHalfASecondAfterConstruction)
{
    sessiontest::DialogRecorder dialogs;
    juce::var scene;

    {
        auto scratch = sessiontest::makeConsole();
        scene = SessionCapture::captureSession (*scratch, true);
    }

    scene.getDynamicObject()->setProperty ("bpm", 77.0);
    const auto bank = SessionCapture::makeObject (
        {{"sceneBank", juce::Array<juce::var>{SessionCapture::makeObject ({{"name", "Opener"}, {"data", scene}})}}});
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (SessionJson::writeFile (SceneBankActions::sceneBankFile(), bank));
    ASSERT_TRUE (SessionJson::writeFile (SessionFileActions::lastSavedSessionFile(),
                                         SessionCapture::makeObject ({{"data", scene}, {"title", "Opener"}, {"active", 0}})));

    nativeUI::Console console (true, nullptr);
    EXPECT_EQ (console.model().sceneBank.size(), 1);
    EXPECT_EQ (console.model().tempo, 120.0);

    velktest::pump (300);
    EXPECT_EQ (console.model().tempo, 120.0) << "not before 500 ms";

    ASSERT_TRUE (velktest::pumpUntil ([&console] { return console.model().tempo == 77.0 && !console.model().rackBusy; }, 5000));
    EXPECT_EQ (console.model().activeScene, 0);
    EXPECT_EQ (console.model().mixTitle, "Opener");
    EXPECT_TRUE (console.model().audioRunning) << dialogs.lastMessage();

    console.pressStartAudio();
}

TEST (StartupOfTheMainConsole, AKnownPluginListThatCannotBeReadIsReportedAndKept)
{
    sessiontest::DialogRecorder dialogs;
    const auto list = SceneBankActions::sceneBankFile().getSiblingFile ("plugins.xml");
    list.getParentDirectory().createDirectory();
    const auto text = "<KNOWNPLUGINS>" + juce::String::repeatedString ("<a>", 100) + "</KNOWNPLUGINS>";
    ASSERT_TRUE (list.replaceWithText (text));

    {
        nativeUI::Console console (true, nullptr);
        ASSERT_FALSE (dialogs.requests.empty());
        EXPECT_EQ (dialogs.requests.front().title, "Plugin list");
        EXPECT_EQ (
            dialogs.requests.front().message,
            "Daftar plugin tidak dapat dibaca; daftar kosong, file dipertahankan. plugins.xml: nested deeper than 64 levels (byte 203)");
        EXPECT_EQ (console.getEngine().scannedPluginList().size(), 0);
        velktest::pump (700);

        if (console.model().audioRunning)
            console.pressStartAudio();
    }

    EXPECT_EQ (list.loadFileAsString(), text);
}

TEST (StartupOfTheMainConsole, ABankNestedTooDeeplyIsReportedWithTheReasonAndKept)
{
    sessiontest::DialogRecorder dialogs;
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    const auto text = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    ASSERT_TRUE (SceneBankActions::sceneBankFile().replaceWithText (text));

    {
        nativeUI::Console console (true, nullptr);
        EXPECT_EQ (dialogs.lastMessage(),
                   "Scene bank / recall safe disk tidak valid; file dipertahankan. scenes.json: nested deeper than 64 levels (byte 64)");
        EXPECT_FALSE (console.model().sceneStorage);
        velktest::pump (700);

        if (console.model().audioRunning)
            console.pressStartAudio();
    }

    EXPECT_EQ (SceneBankActions::sceneBankFile().loadFileAsString(), text);
}

TEST (StartupOfTheMainConsole, ACorruptBankIsReportedAndStorageStaysOffForTheRun)
{
    sessiontest::DialogRecorder dialogs;
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (SceneBankActions::sceneBankFile().replaceWithText ("[not a bank"));

    {
        nativeUI::Console console (true, nullptr);
        EXPECT_EQ (dialogs.lastMessage(), "Scene bank / recall safe disk tidak valid; file dipertahankan.");
        EXPECT_FALSE (console.model().sceneStorage);

        // The close dialog's SAVE refuses to write over it.
        SceneBankActions::saveActiveSceneAndQuit (console);
        EXPECT_EQ (dialogs.quits, 0);
        velktest::pump (700);

        if (console.model().audioRunning)
            console.pressStartAudio();
    }

    EXPECT_EQ (SceneBankActions::sceneBankFile().loadFileAsString(), "[not a bank");
}
