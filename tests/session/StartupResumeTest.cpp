// The start-up resume of the last saved state: it rebuilds the racks and
// applies the mix before START AUDIO, and leaves audio off with a message
// when the state cannot be recalled.

#include "SessionTestSupport.h"

#include "engine/DataFolder.h"
#include "engine/RackSlotRecords.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"

#include <functional>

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
               "plugin ditahan: VELK Test Plugin. File last-saved-session.json tidak diubah; start berikutnya mencoba plugin lagi. "
               "SAVE, STORE dan SAVE FILE tetap menyimpan plugin yang ditahan beserta state-nya, kecuali di strip yang rack-nya Anda "
               "ubah di start ini.");
    EXPECT_EQ (console->getStatusLabel().getText(), "Startup tanpa plugin; plugin ditahan: VELK Test Plugin; tetap ikut tersimpan saat save.");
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

    const auto built = juce::Time::getMillisecondCounterHiRes();
    nativeUI::Console console (true, nullptr);
    EXPECT_EQ (console.model().sceneBank.size(), 1);
    EXPECT_EQ (console.model().tempo, 120.0);

    // Seen no sooner than 500 ms after the console was built, however slow the machine.
    double seenAt = 0.0;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            if (console.model().tempo == 77.0 && seenAt == 0.0)
                seenAt = juce::Time::getMillisecondCounterHiRes();

            return seenAt > 0.0 && !console.model().rackBusy;
        },
        5000));
    EXPECT_GE (seenAt - built, 500.0) << "not before 500 ms";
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

// A start that held plug-ins back, then a save: the held-back plug-ins stay in
// what the save wrote, so the next normal start brings them back with their
// settings. A strip whose rack the user changed in that start keeps the
// change. Checked for each writer that stores the live mix.
TEST (HeldBackPlugins, EverySaveKeepsThemForTheNextStartUnlessTheUserChangedTheRack)
{
    struct Writer
    {
        const char* name;
        std::function<void (nativeUI::Console&, sessiontest::DialogRecorder&)> save;
    };

    const auto sessionFile = velktest::testHome().getChildFile ("Show.korvannative");

    const Writer writers[] = {
        {"close dialog SAVE",
         [] (nativeUI::Console& c, sessiontest::DialogRecorder& dialogs)
         {
             c.requestClose();
             ASSERT_EQ (dialogs.requests.back().title, "Close VELK Native");
             dialogs.answer (1);
             EXPECT_EQ (dialogs.quits, 1) << dialogs.lastMessage();
         }},
        {"STORE to the active scene",
         [] (nativeUI::Console& c, sessiontest::DialogRecorder& dialogs)
         {
             SceneBankActions::selectScene (c, c.model().activeScene);
             SceneBankActions::storeToSelectedScene (c);
             ASSERT_EQ (dialogs.requests.back().title, "Store scene");
             dialogs.answer (1);
         }},
        {"SAVE FILE", [&sessionFile] (nativeUI::Console& c, sessiontest::DialogRecorder&)
         { EXPECT_TRUE (SessionFileActions::saveSessionTo (c, sessionFile)); }},
        {"phone sceneStore",
         [] (nativeUI::Console& c, sessiontest::DialogRecorder&)
         {
             auto command = juce::JSON::parse (R"({"type":"nativeAction","request":"r1","op":"sceneStore","confirmed":true,"scene":0})");
             command.getDynamicObject()->setProperty ("expected", c.sceneToken (0));
             c.runPeerAction (command);
             ASSERT_EQ (c.getActionResults().size(), 1);
             EXPECT_TRUE ((bool)c.getActionResults()[0]["ok"]) << c.getActionResults()[0]["message"].toString();
         }},
    };

    // Gain values by slot: channel 1 slots 1 and 6, bus 1 slot 1 (held back
    // and untouched), channel 4 slot 1 (the user adds slot 2), channel 5
    // slot 1 (the user loads slot 3 and removes it again).
    struct Held
    {
        const char* kind;
        int index, slot;
        float gain;
    };

    const Held held[] = {{"channel", 0, 0, 0.2f}, {"channel", 0, 5, 0.7f}, {"bus", 0, 0, 0.35f}, {"channel", 3, 0, 0.4f}, {"channel", 4, 0, 0.6f}};

    auto startConsole = [] (juce::String& gainId)
    {
        auto console = sessiontest::makeConsole();
        gainId = sessiontest::registerBundle (console->getEngine(), sessiontest::testBundle ("VelkTestGain"));
        SceneBankActions::loadSceneBank (*console);
        return console;
    };

    auto resume = [] (nativeUI::Console& console)
    {
        SessionFileActions::resumeSavedState (console);
        return velktest::pumpUntil ([&console] { return !console.model().rackBusy; }, 20000);
    };

    auto stop = [] (std::unique_ptr<nativeUI::Console>& console)
    {
        if (console->model().audioRunning)
            console->pressStartAudio();

        console.reset();
    };

    auto gainOf = [] (nativeUI::Console& console, const juce::String& kind, int index, int slot)
    {
        const auto instance = RackSlotRecords::slotInstance (console.getEngine(), kind, index, slot);
        return instance != nullptr ? instance->getParameters()[0]->getValue() : -1.0f;
    };

    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);
        sessiontest::DialogRecorder dialogs;
        getDataFolder().deleteRecursively();
        sessionFile.deleteFile();
        juce::String gainId;

        // The saved show: scene "Show", active, with the plug-ins; the start
        // after it died while it rebuilt their racks.
        {
            auto show = startConsole (gainId);
            ASSERT_TRUE (gainId.isNotEmpty());

            for (const auto& h : held)
            {
                auto* slot = RackSlotRecords::findSlot (show->getEngine(), h.kind, h.index, h.slot);
                ASSERT_NE (slot, nullptr);
                const auto instance = sessiontest::loadIntoSlot (show->getEngine(), *slot, gainId);
                ASSERT_NE (instance, nullptr);
                instance->getParameters()[0]->setValueNotifyingHost (h.gain);
            }

            show->model().tempo = 111.0;
            SceneBankActions::storeNewScene (*show);
            ASSERT_TRUE (velktest::pumpUntil ([] { return SceneBankActions::sceneBankFile().existsAsFile(); }, 2000));
            stop (show);
        }

        ASSERT_TRUE (SessionFileActions::resumeMarkerFile().replaceWithText ("resume started"));

        // The start that holds them back; the user changes two of the racks.
        {
            auto console = startConsole (gainId);
            ASSERT_TRUE (resume (*console));
            ASSERT_EQ (console->model().tempo, 111.0);
            ASSERT_EQ (gainOf (*console, "channel", 0, 0), -1.0f) << "held back";
            EXPECT_TRUE (dialogs.lastMessage().contains ("SAVE, STORE dan SAVE FILE tetap menyimpan plugin yang ditahan"))
                << dialogs.lastMessage();

            auto& engine = console->getEngine();
            juce::var loaded, loadedAgain;
            engine.loadChannelPlugin (3, 1, gainId, [&loaded] (juce::var answer) { loaded = answer; });
            engine.loadChannelPlugin (4, 2, gainId, [&loadedAgain] (juce::var answer) { loadedAgain = answer; });
            ASSERT_TRUE (sessiontest::waitFor (loaded));
            ASSERT_TRUE (sessiontest::waitFor (loadedAgain));
            ASSERT_TRUE (loaded.isObject() && loadedAgain.isObject());
            console->model().selectedStrip = 4;
            console->model().selectedSlot = 2;
            console->removeSelectedPlugin();

            writer.save (*console, dialogs);
            stop (console);
        }

        ASSERT_FALSE (SessionFileActions::resumeMarkerFile().exists());

        // A normal start: the bank loads with scene storage on, the resume
        // passes the check and creates the held-back plug-ins with their values.
        {
            const auto before = dialogs.requests.size();
            auto console = startConsole (gainId);
            EXPECT_TRUE (console->model().sceneStorage);
            EXPECT_EQ (console->model().sceneBank.size(), 1);
            ASSERT_TRUE (resume (*console));
            EXPECT_EQ (dialogs.requests.size(), before) << dialogs.lastMessage();
            EXPECT_TRUE (console->model().audioRunning);

            for (const auto& h : held)
            {
                SCOPED_TRACE (juce::String (h.kind) + " " + juce::String (h.index + 1) + " slot " + juce::String (h.slot + 1));

                if (h.index == 3 || h.index == 4)
                    EXPECT_EQ (gainOf (*console, h.kind, h.index, h.slot), -1.0f) << "the user's rack, not the held one";
                else
                    EXPECT_NEAR (gainOf (*console, h.kind, h.index, h.slot), h.gain, 1e-6);
            }

            EXPECT_NE (gainOf (*console, "channel", 3, 1), -1.0f) << "the user's load";
            EXPECT_EQ (gainOf (*console, "channel", 4, 2), -1.0f) << "the user's remove";

            // The stored scene holds them too, as a recall would need.
            const auto scene = console->model().sceneBank[0]["data"]["plugins"];
            EXPECT_TRUE (scene[0]["id"].toString().isNotEmpty());
            EXPECT_TRUE (scene[5]["id"].toString().isNotEmpty());
            stop (console);
        }
    }
}
