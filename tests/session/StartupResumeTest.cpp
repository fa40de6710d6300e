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
// Drives the console's start-up resume end to end with real test plug-ins and saved files, then
// checks the racks, the mix, the audio state, the dialogs and the files on disk. The fixture's
// tests write a last saved session, call the resume and pump the message loop until the racks are
// no longer busy. A marker file left on disk stands for a start that died during the rebuild and
// makes the next resume hold plug-ins back. Later tests build the main console, which loads and
// resumes by itself, or run several consoles in turn over one data folder to follow held-back
// plug-ins through a save.
class StartupResume : public ::testing::Test
{
protected:
    // GoogleTest skips the test body when this ends in a fatal failure, so a test never runs with
    // an empty gainId.
    void SetUp() override
    {
        console = sessiontest::makeConsole();
        gainId = sessiontest::registerBundle (console->getEngine(), sessiontest::testBundle ("VelkTestGain"));
        ASSERT_TRUE (gainId.isNotEmpty());
    }

    // GoogleTest calls this even after a fatal failure in SetUp, hence the null check.
    // pressStartAudio is a toggle, so it may be pressed only while audio runs; pressed with audio
    // off it would start it.
    void TearDown() override
    {
        if (console != nullptr && console->model().audioRunning)
            console->pressStartAudio();
    }

    // Writes "last-saved-session.json" holding a document with a plug-in in
    // channel 1, and optionally others by record number (strip * 8 + slot).
    void writeLastSaved (const juce::String& pluginId, const juce::String& title, int active,
                         std::initializer_list<std::pair<int, juce::String>> more = {})
    {
        // The document begins as a capture of the live console, so it has the full set of records
        // and put has to fill in just the slots a test cares about.
        auto document = SessionCapture::captureSession (*console, true);
        // A fresh console runs at 120, so a tempo of 111 after the resume proves that the mix came
        // from the file.
        document.getDynamicObject()->setProperty ("bpm", 111.0);

        // A juce::var holding a DynamicObject shares it by reference, so setting properties
        // through getDynamicObject edits the document itself and nothing has to be written back.
        // Record n is strip * 8 + slot, both from zero: 1 is the second slot of channel 1.
        auto put = [&document] (int n, const juce::String& id)
        {
            auto* record = document["plugins"][n].getDynamicObject();
            record->setProperty ("id", id);
            record->setProperty ("state", "4.AAAAAA");
            record->setProperty ("parameters", juce::Array<juce::var>{0.5});
        };

        put (0, pluginId);

        for (const auto& [n, id] : more)
            put (n, id);

        SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
        // The wrapper around the document carries what the resume restores beside the mix: the
        // title, and the index of the active scene, with -1 for none.
        ASSERT_TRUE (SessionJson::writeFile (SessionFileActions::lastSavedSessionFile(),
                                             SessionCapture::makeObject ({{"data", document}, {"title", title}, {"active", active}})));
    }

    // Rack rebuilding goes on after resumeSavedState returns and needs the message loop, so
    // results may be checked only once rackBusy has cleared. When the resume is refused before any
    // rebuild, the wait ends at once.
    void resume()
    {
        SessionFileActions::resumeSavedState (*console);
        ASSERT_TRUE (velktest::pumpUntil ([this] { return !console->model().rackBusy; }, 20000));
    }

    // Members are destroyed in reverse order, so the recorder declared first outlives the console
    // and can still take a dialog raised while the console goes away.
    sessiontest::DialogRecorder dialogs;
    std::unique_ptr<nativeUI::Console> console;
    juce::String gainId;
};

using sessiontest::resumeUntilRacksBuilt;
using sessiontest::stopConsole;
} // namespace

// A plug-in the known list lacks (a rescan dropped it, another list was
// imported) costs its own slot, not the mix: the rest comes back, audio
// starts, and its record stays for the saves.
TEST_F (StartupResume, APluginTheListLacksIsHeldBackWhileTheRestOfTheMixComesBack)
{
    const juce::String gone ("VST3-Gone-0badf00d-12345678");
    // Record 0 gets the unlisted id and record 1 the known gain plug-in, both on the same strip,
    // to show that the hold-back works by slot and not by strip.
    writeLastSaved (gone, "Show", -1, {{1, gainId}});
    resume();

    EXPECT_EQ (dialogs.lastMessage(), "Startup recall tanpa plugin yang tidak ada di daftar plugin, audio ON. Mix dan plugin lain "
                                      "dipulihkan; plugin ditahan: CH 01 slot 1 Gone. SAVE, STORE dan SAVE FILE tetap menyimpan plugin "
                                      "yang ditahan beserta state-nya, kecuali di slot yang Anda ubah sendiri di start ini (load, REMOVE, "
                                      "paste). Setelah SCAN VST3 atau IMPORT WEB LIST menemukannya, start berikutnya memuatnya lagi.");
    EXPECT_EQ (console->getStatusLabel().getText(), "Plugin tidak ditemukan, ditahan: CH 01 slot 1 Gone; tetap ikut tersimpan saat save.");
    EXPECT_TRUE (console->model().audioRunning);
    EXPECT_EQ (console->model().tempo, 111.0);
    EXPECT_EQ (console->model().mixTitle, "Show");
    EXPECT_EQ (console->getEngine().channelSlots[0][0].load(), nullptr);
    EXPECT_NE (console->getEngine().channelSlots[0][1].load(), nullptr) << "the known plug-in of the same strip";
    // No marker may remain after a finished resume, or the next start would hold back all the
    // plug-ins instead of just the unlisted one.
    EXPECT_FALSE (SessionFileActions::resumeMarkerFile().existsAsFile());

    // What a save captures holds the held-back record as it was saved.
    juce::var stored;
    // An empty result means the capture succeeded. Slot 1 has no live instance at this point, so
    // its record can come only from what the resume kept aside.
    ASSERT_TRUE (SceneBankActions::captureForStore (*console, stored).isEmpty());
    EXPECT_EQ (stored["plugins"][0]["id"].toString(), gone);
    EXPECT_EQ (stored["plugins"][0]["state"].toString(), "4.AAAAAA");
    EXPECT_TRUE (stored["plugins"][1]["id"].toString().isNotEmpty());
}

// The text breaks off after the colon, so there is no document to apply. The resume gives the
// general format message and does not start audio.
TEST_F (StartupResume, AFileThatIsNotJsonCancelsTheResume)
{
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (SessionFileActions::lastSavedSessionFile().replaceWithText ("{\"data\": "));
    resume();
    EXPECT_EQ (dialogs.lastMessage(),
               "Startup recall dibatalkan, audio OFF: Bukan session native versi 1. Scene Web tidak dapat dibuka di preview ini.");
    EXPECT_FALSE (console->model().audioRunning);
}

// Unlike broken JSON, a file past the depth limit gets a message with the file name and the
// position, and its contents must stay as they were.
TEST_F (StartupResume, AFileNestedTooDeeplyIsRefusedWithTheReasonAndKept)
{
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    // The opening brace is level 1 and fills the first of the 9 bytes before the brackets. Bracket
    // k is level k + 1 at byte 9 + k - 1, so level 65 is bracket 64 at byte 72, counted from zero,
    // which is the position in the message.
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
    // Read back before the resume, to show further down that a start without plug-ins leaves the
    // file byte for byte as it was.
    const auto saved = SessionFileActions::lastSavedSessionFile().loadFileAsString();

    // Left by a start that died while it rebuilt the racks.
    ASSERT_TRUE (SessionFileActions::resumeMarkerFile().replaceWithText ("resume started"));
    resume();

    EXPECT_EQ (dialogs.lastMessage(),
               "Startup recall tanpa plugin, audio ON: startup sebelumnya berhenti saat memulihkan plugin sesi ini. Mix dipulihkan; "
               "plugin ditahan: CH 01 slot 1 VELK Test Plugin. File last-saved-session.json tidak diubah; start berikutnya mencoba "
               "plugin lagi. SAVE, STORE dan SAVE FILE tetap menyimpan plugin yang ditahan beserta state-nya, kecuali di slot yang Anda "
               "ubah sendiri di start ini (load, REMOVE, paste).");
    EXPECT_EQ (console->getStatusLabel().getText(),
               "Startup tanpa plugin; plugin ditahan: CH 01 slot 1 VELK Test Plugin; tetap ikut tersimpan saat save.");
    EXPECT_TRUE (console->model().audioRunning);
    EXPECT_EQ (console->model().tempo, 111.0) << "the mix was applied";
    EXPECT_EQ (console->model().mixTitle, "Show");
    EXPECT_EQ (console->getEngine().channelSlots[0][0].load(), nullptr) << "the plug-in was held back";
    // An unchanged file is what lets the following start try the same plug-ins again.
    EXPECT_EQ (SessionFileActions::lastSavedSessionFile().loadFileAsString(), saved);
    EXPECT_FALSE (SessionFileActions::resumeMarkerFile().existsAsFile()) << "the start after must try the plug-ins";

    // The following start (audio off again, as at any start) creates them.
    console->pressStartAudio();
    ASSERT_FALSE (console->model().audioRunning);
    resume();
    EXPECT_NE (console->getEngine().channelSlots[0][0].load(), nullptr);
    EXPECT_TRUE (console->model().audioRunning) << dialogs.lastMessage();
}

// The box and the status name each held-back slot, strip by strip, with the
// strip's name from the show; a plug-in no longer listed is named from its
// id. Past sixteen slots the rest are counted, so the box stays on screen.
TEST_F (StartupResume, TheHeldBackSlotsAreNamedStripByStrip)
{
    struct Case
    {
        // Record numbers, strip * 8 + slot: 3 is slot 4 of the first strip, and 9 is 1 * 8 + 1,
        // slot 2 of CH 02.
        std::vector<int> records;
        const char* named;
    };

    // The second case fills 20 records. The first 16 cover two whole strips and are named one by
    // one; records 16 to 19 on the third strip become the count of 4 at the end.
    const Case cases[] = {
        {{0, 3, 9}, "plugin ditahan: Vox slot 1 VELK Test Plugin, slot 4 VELK Test Plugin; CH 02 slot 2 Gone."},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         "plugin ditahan: Vox slot 1 VELK Test Plugin, slot 2 VELK Test Plugin, slot 3 VELK Test Plugin, slot 4 VELK Test Plugin, "
         "slot 5 VELK Test Plugin, slot 6 VELK Test Plugin, slot 7 VELK Test Plugin, slot 8 VELK Test Plugin; CH 02 slot 1 VELK "
         "Test Plugin, slot 2 Gone, slot 3 VELK Test Plugin, slot 4 VELK Test Plugin, slot 5 VELK Test Plugin, slot 6 VELK Test "
         "Plugin, slot 7 VELK Test Plugin, slot 8 VELK Test Plugin; dan 4 slot lain."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.named);
        // The name is set before the capture so that the document carries it, and put back to CH
        // 01 before the resume. "Vox" in the message can then come only from the saved show, not
        // from the live console.
        console->model().strips[0].name = "Vox";
        auto document = SessionCapture::captureSession (*console, true);
        auto* plugins = document["plugins"].getArray();
        ASSERT_NE (plugins, nullptr);

        for (int n : c.records)
        {
            auto* record = (*plugins)[n].getDynamicObject();
            // Record 9 is in both cases and has an id the list lacks, so its name has to be taken
            // from the id, while the others are named from the plug-in list.
            record->setProperty ("id", n == 9 ? juce::String ("VST3-Gone-0badf00d-12345678") : gainId);
            record->setProperty ("state", "4.AAAAAA");
            record->setProperty ("parameters", juce::Array<juce::var>{0.5});
        }

        console->model().strips[0].name = "CH 01";
        SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (SessionJson::writeFile (SessionFileActions::lastSavedSessionFile(),
                                             SessionCapture::makeObject ({{"data", document}, {"title", "Show"}, {"active", -1}})));
        // Written anew for each case because a finished resume removes the marker. Without it the
        // listed gain plug-ins would load and only record 9 would be held back.
        ASSERT_TRUE (SessionFileActions::resumeMarkerFile().replaceWithText ("resume started"));
        resume();

        EXPECT_TRUE (dialogs.lastMessage().contains (c.named)) << dialogs.lastMessage();
        // In the status text the list is followed by a semicolon and more words, so the closing
        // full stop of the expected text is cut off before the comparison.
        EXPECT_TRUE (console->getStatusLabel().getText().contains (juce::String (c.named).upToLastOccurrenceOf (".", false, false)))
            << console->getStatusLabel().getText();
        EXPECT_TRUE (console->model().audioRunning);
        // Turns audio off again, so the next case also begins as a start does.
        console->pressStartAudio();
    }
}

// Calls resumeSavedState directly because the fixture's resume helper would pump past the moment
// of interest, when the racks are still being rebuilt.
TEST_F (StartupResume, TheMarkerStandsOnlyWhileTheRacksAreRebuilt)
{
    writeLastSaved (gainId, "Show", -1);
    SessionFileActions::resumeSavedState (*console);
    EXPECT_TRUE (console->model().rackBusy);
    // The marker has to be on disk before the first plug-in is created; a crash inside a plug-in
    // leaves no later chance to write it.
    EXPECT_TRUE (SessionFileActions::resumeMarkerFile().existsAsFile());

    ASSERT_TRUE (velktest::pumpUntil ([this] { return !console->model().rackBusy; }, 20000));
    // Once the racks stand the marker must go, or the next start would take this successful one
    // for a crash.
    EXPECT_FALSE (SessionFileActions::resumeMarkerFile().existsAsFile());
    EXPECT_TRUE (console->model().audioRunning) << dialogs.lastMessage();
}

TEST_F (StartupResume, APluginWhoseBundleMovedIsFoundAtItsNewPathAndLoaded)
{
    // The list knows the plug-in only at its new place; the saved state names the old one.
    const auto moved = sessiontest::linkBundleAs ("VelkTestGain", "VelkTestGain");
    auto& engine = console->getEngine();
    {
        // Other users of the known list take this lock, so the list may be changed only while
        // holding it. The inner block releases it before the bundle is registered again.
        const juce::ScopedLock lock (engine.getPluginListLock());
        engine.getKnownPlugins().clear();
    }
    const auto movedId = sessiontest::registerBundle (engine, moved);
    ASSERT_TRUE (movedId.isNotEmpty());
    // The same plug-in at another path gets another id, so a plain comparison of ids would treat
    // the saved one as missing. resolvePluginId has to map the old id to the new one.
    ASSERT_NE (movedId, gainId);
    EXPECT_EQ (engine.resolvePluginId (gainId), movedId);

    writeLastSaved (gainId, "Moved", -1);
    resume();
    EXPECT_TRUE (console->model().audioRunning) << dialogs.lastMessage();
    const auto instance = engine.channelSlots[0][0].load();
    ASSERT_NE (instance, nullptr);
    // Checks the path of the loaded instance, since a plug-in loaded from the old place would pass
    // the null check as well.
    EXPECT_EQ (instance->getPluginDescription().fileOrIdentifier, moved.getFullPathName());
}

// The counterpart of the unlisted plug-in: this one is in the list, so it is not held back, but
// creating it fails because its bundle is gone. That stops the whole resume instead of costing one
// slot.
TEST_F (StartupResume, ARackThatCannotBeRebuiltLeavesAudioOff)
{
    const auto bundle = sessiontest::linkBundleAs ("VelkTestGain", "VelkVanishedGain");
    const auto goneId = sessiontest::registerBundle (console->getEngine(), bundle);
    // Deleted after registration, so the list still has the entry when the resume looks the id up.
    ASSERT_TRUE (bundle.deleteRecursively());

    writeLastSaved (goneId, "Show", -1);
    resume();
    EXPECT_TRUE (dialogs.lastMessage().startsWith ("Startup recall gagal; audio OFF: ")) << dialogs.lastMessage();
    EXPECT_FALSE (console->model().audioRunning);
    // Still the tempo of a fresh console, not the 111 from the file: the mix is not applied when
    // the racks cannot be built.
    EXPECT_EQ (console->model().tempo, 120.0);
}

TEST_F (StartupResume, ASavedStateIsRecalledThenAudioStarts)
{
    auto& m = console->model();

    // The bank index counts from zero, so the saved active value 3 points at the fourth scene,
    // "Other".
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

// Same bank size and same saved index as the test before, but scene 3 now bears the saved title,
// so the index is accepted.
TEST_F (StartupResume, TheSavedActiveSceneIsKeptWhenItsNameMatches)
{
    auto& m = console->model();

    for (const auto* name : {"A", "B", "C", "Encore"})
        m.sceneBank.add (SessionCapture::makeObject ({{"name", name}, {"data", SessionCapture::captureSession (*console, true)}}));

    writeLastSaved (gainId, "Encore", 3);
    resume();
    EXPECT_EQ (m.activeScene, 3);
}

// With no file there are no racks to rebuild, so audio must already run when resumeSavedState
// returns; the test does not pump on purpose.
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
        // The scratch console serves only to produce a valid scene and is gone at the end of the
        // block, before the console under test is built.
        auto scratch = sessiontest::makeConsole();
        scene = SessionCapture::captureSession (*scratch, true);
    }

    // 77 differs from the 120 of a fresh console, so the change of tempo marks the moment the
    // resume applies the mix.
    scene.getDynamicObject()->setProperty ("bpm", 77.0);
    const auto bank = SessionCapture::makeObject (
        {{"sceneBank", juce::Array<juce::var>{SessionCapture::makeObject ({{"name", "Opener"}, {"data", scene}})}}});
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (SessionJson::writeFile (SceneBankActions::sceneBankFile(), bank));
    ASSERT_TRUE (SessionJson::writeFile (SessionFileActions::lastSavedSessionFile(),
                                         SessionCapture::makeObject ({{"data", scene}, {"title", "Opener"}, {"active", 0}})));

    // Taken before construction, so the time spent building the console adds to the measured
    // interval and cannot push it below 500 ms.
    const auto built = juce::Time::getMillisecondCounterHiRes();
    nativeUI::Console console (true, nullptr);
    EXPECT_EQ (console.model().sceneBank.size(), 1);
    // The bank is loaded by now but the saved state is not yet applied: the resume must not run
    // inside the constructor.
    EXPECT_EQ (console.model().tempo, 120.0);

    // Seen no sooner than 500 ms after the console was built, however slow the machine.
    double seenAt = 0.0;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            // The check for zero keeps the first sighting; later passes, while the racks may still
            // be busy, must not move the time.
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

// The list file is read during construction, so the dialog is already there when the constructor
// returns. The plug-in list must come up empty and the file must stay.
TEST (StartupOfTheMainConsole, AKnownPluginListThatCannotBeReadIsReportedAndKept)
{
    sessiontest::DialogRecorder dialogs;
    const auto list = SceneBankActions::sceneBankFile().getSiblingFile ("plugins.xml");
    list.getParentDirectory().createDirectory();
    // The root tag is level 1 and takes 14 bytes, each nested tag 3. Level 65 is therefore the
    // 64th nested tag, at byte 14 + 63 * 3 = 203, as the message says.
    const auto text = "<KNOWNPLUGINS>" + juce::String::repeatedString ("<a>", 100) + "</KNOWNPLUGINS>";
    ASSERT_TRUE (list.replaceWithText (text));

    {
        nativeUI::Console console (true, nullptr);
        ASSERT_FALSE (dialogs.requests.empty());
        // Looks at the first request rather than the last, because other start-up dialogs may
        // follow it.
        EXPECT_EQ (dialogs.requests.front().title, "Plugin list");
        EXPECT_EQ (
            dialogs.requests.front().message,
            "Daftar plugin tidak dapat dibaca; daftar kosong, file dipertahankan. plugins.xml: nested deeper than 64 levels (byte 203)");
        EXPECT_EQ (console.getEngine().scannedPluginList().size(), 0);
        // Pumps past the 500 ms delay, so the automatic resume has had its turn before the file is
        // compared.
        velktest::pump (700);

        if (console.model().audioRunning)
            console.pressStartAudio();
    }

    // Compared after the console is destroyed, which also covers anything written on shutdown.
    EXPECT_EQ (list.loadFileAsString(), text);
}

TEST (StartupOfTheMainConsole, ABankNestedTooDeeplyIsReportedWithTheReasonAndKept)
{
    sessiontest::DialogRecorder dialogs;
    SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
    // Far beyond the limit, so the reader has to stop at level 65 instead of following the nesting
    // to the end. Bracket 65 stands at byte 64 counted from zero, since nothing precedes the
    // brackets here.
    const auto text = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    ASSERT_TRUE (SceneBankActions::sceneBankFile().replaceWithText (text));

    {
        nativeUI::Console console (true, nullptr);
        EXPECT_EQ (dialogs.lastMessage(),
                   "Scene bank / recall safe disk tidak valid; file dipertahankan. scenes.json: nested deeper than 64 levels (byte 64)");
        // With sceneStorage off the console does not write the bank, which keeps the unread file
        // from being replaced by an empty one.
        EXPECT_FALSE (console.model().sceneStorage);
        velktest::pump (700);

        if (console.model().audioRunning)
            console.pressStartAudio();
    }

    EXPECT_EQ (SceneBankActions::sceneBankFile().loadFileAsString(), text);
}

// Text that is simply malformed gets the general message without a reason, unlike the bank that is
// nested too deeply.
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
        // No quit is recorded: leaving after a refused save would lose the mix without the user
        // knowing.
        EXPECT_EQ (dialogs.quits, 0);
        velktest::pump (700);

        if (console.model().audioRunning)
            console.pressStartAudio();
    }

    EXPECT_EQ (SceneBankActions::sceneBankFile().loadFileAsString(), "[not a bank");
}

// A start that held plug-ins back, then a save: the held-back plug-ins stay in
// what the save wrote, so the next normal start brings them back with their
// settings. Only a slot the user changed in that start (a load into it,
// REMOVE, a paste over it) keeps the change; the strip's other held-back
// slots stay. Checked for each writer that stores the live mix.
TEST (HeldBackPlugins, EverySaveKeepsThemForTheNextStartUnlessTheUserChangedTheirOwnSlot)
{
    // One way of saving the live mix. Each entry goes through the same three starts, so a new way
    // of saving needs just a new entry here.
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
             // STORE works on the selected scene, not the active one, so the active scene has to
             // be selected first.
             SceneBankActions::selectScene (c, c.model().activeScene);
             SceneBankActions::storeToSelectedScene (c);
             ASSERT_EQ (dialogs.requests.back().title, "Store scene");
             // The last start reads the last saved session and not this file, so the check passes
             // only if saveSessionTo updates that state too.
             dialogs.answer (1);
         }},
        {"SAVE FILE", [&sessionFile] (nativeUI::Console& c, sessiontest::DialogRecorder&)
         { EXPECT_TRUE (SessionFileActions::saveSessionTo (c, sessionFile)); }},
        {"phone sceneStore",
         [] (nativeUI::Console& c, sessiontest::DialogRecorder&)
         {
             auto command = juce::JSON::parse (R"({"type":"nativeAction","request":"r1","op":"sceneStore","confirmed":true,"scene":0})");
             // The token is read from the console just before sending, so it matches the scene as
             // it stands now.
             command.getDynamicObject()->setProperty ("expected", c.sceneToken (0));
             c.runPeerAction (command);
             ASSERT_EQ (c.getActionResults().size(), 1);
             EXPECT_TRUE ((bool)c.getActionResults()[0]["ok"]) << c.getActionResults()[0]["message"].toString();
         }},
    };

    // What the user does in the start that holds them back, by strip.
    enum class Then
    {
        held, // comes back with the held gain
        user, // the user's plug-in, gain 0.15 or 0.9
        empty
    };

    // One plug-in of the saved show and what must be found in its place at the last start. index
    // and slot count from zero; gain is the value of the plug-in's first parameter.
    struct Slot
    {
        const char* kind;
        int index, slot;
        float gain;
        Then then;
        const char* why;
    };

    // All gains differ from each other and from the values the user sets, so a plug-in that comes
    // back in the wrong slot shows up as a wrong number. A change to the user's steps further down
    // needs a matching change here.
    const Slot slots[] = {
        {"channel", 0, 0, 0.2f, Then::held, "untouched strip"},
        {"channel", 0, 5, 0.7f, Then::held, "untouched strip"},
        {"bus", 0, 0, 0.35f, Then::held, "untouched strip"},
        {"channel", 3, 0, 0.4f, Then::held, "the user loads slot 2 of the strip"},
        {"channel", 4, 0, 0.6f, Then::held, "the user loads slot 3 of the strip and removes it again"},
        {"channel", 5, 0, 0.45f, Then::user, "the user loads into the held-back slot"},
        {"channel", 6, 0, 0.55f, Then::empty, "REMOVE on the held-back slot"},
        {"channel", 6, 1, 0.65f, Then::held, "REMOVE on slot 1 of the strip"},
        {"channel", 7, 0, 0.75f, Then::user, "a plug-in pasted over the held-back slot"},
        {"channel", 7, 3, 0.85f, Then::held, "a paste over slot 1 of the strip"},
    };

    // Registers the plug-in before the bank loads and leaves the resume to the caller, as the
    // first console must run without one. The id goes out through the parameter because the
    // console is the return value.
    auto startConsole = [] (juce::String& gainId)
    {
        auto console = sessiontest::makeConsole();
        gainId = sessiontest::registerBundle (console->getEngine(), sessiontest::testBundle ("VelkTestGain"));
        SceneBankActions::loadSceneBank (*console);
        return console;
    };

    // Parameter values lie between 0 and 1, so -1 can stand for an empty slot without being taken
    // for a gain.
    auto gainOf = [] (nativeUI::Console& console, const juce::String& kind, int index, int slot)
    {
        const auto instance = RackSlotRecords::slotInstance (console.getEngine(), kind, index, slot);
        return instance != nullptr ? instance->getParameters()[0]->getValue() : -1.0f;
    };

    // The picker's choice (the test gain plug-in, the list's only entry) into a channel's slot.
    auto pick = [] (nativeUI::Console& console, int channel, int slot, float gain)
    {
        console.pickPlugin (channel, slot, console.getEngine().scannedPluginList(), 1);
        // The load finishes on the message loop; before rackBusy clears there may be no instance
        // to set the gain on.
        ASSERT_TRUE (velktest::pumpUntil ([&console] { return !console.model().rackBusy; }, 20000));
        const auto instance = RackSlotRecords::slotInstance (console.getEngine(), "channel", channel, slot);
        ASSERT_NE (instance, nullptr);
        instance->getParameters()[0]->setValueNotifyingHost (gain);
    };

    // Remove, copy and paste take their target from the model's selection, so it must be set
    // before each of them.
    auto select = [] (nativeUI::Console& console, int channel, int slot)
    {
        console.model().selectedStrip = channel;
        console.model().selectedSlot = slot;
    };

    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);
        sessiontest::DialogRecorder dialogs;
        // Each writer starts from an empty data folder; a bank or session left by the previous one
        // could hide a save that wrote nothing.
        getDataFolder().deleteRecursively();
        sessionFile.deleteFile();
        juce::String gainId;

        // The saved show: scene "Show", active, with the plug-ins; the start
        // after it died while it rebuilt their racks.
        {
            auto show = startConsole (gainId);
            ASSERT_TRUE (gainId.isNotEmpty());

            for (const auto& h : slots)
            {
                auto* slot = RackSlotRecords::findSlot (show->getEngine(), h.kind, h.index, h.slot);
                ASSERT_NE (slot, nullptr);
                const auto instance = sessiontest::loadIntoSlot (show->getEngine(), *slot, gainId);
                ASSERT_NE (instance, nullptr);
                instance->getParameters()[0]->setValueNotifyingHost (h.gain);
            }

            show->model().tempo = 111.0;
            SceneBankActions::storeNewScene (*show);
            // The store reaches the disk through the message loop, so the file has to be there
            // before this console is stopped.
            ASSERT_TRUE (velktest::pumpUntil ([] { return SceneBankActions::sceneBankFile().existsAsFile(); }, 2000));
            stopConsole (show);
        }

        // Placed after the show's console has stopped and before the next one resumes, which makes
        // that next start look like the one after a crash.
        ASSERT_TRUE (SessionFileActions::resumeMarkerFile().replaceWithText ("resume started"));

        // The start that holds them back; the user works on five of the strips.
        {
            auto console = startConsole (gainId);
            ASSERT_TRUE (resumeUntilRacksBuilt (*console));
            ASSERT_EQ (console->model().tempo, 111.0);
            // Confirms that the hold-back took place; if the plug-ins had loaded normally, the
            // saves below would prove nothing.
            ASSERT_EQ (gainOf (*console, "channel", 0, 0), -1.0f) << "held back";
            EXPECT_TRUE (dialogs.lastMessage().contains ("SAVE, STORE dan SAVE FILE tetap menyimpan plugin yang ditahan"))
                << dialogs.lastMessage();

            pick (*console, 3, 1, 0.9f);
            // Loading and then removing in slot 3 leaves the strip's live rack as empty as before.
            // The held-back plug-in in slot 1 must survive even so.
            pick (*console, 4, 2, 0.3f);
            select (*console, 4, 2);
            console->removeSelectedPlugin();
            pick (*console, 5, 0, 0.15f);
            select (*console, 6, 0);
            console->removeSelectedPlugin();

            // The source is the plug-in just loaded with gain 0.9, so the paste over channel 8's
            // first slot must read 0.9 and not the held 0.75.
            select (*console, 3, 1);
            console->copyPlugin();
            select (*console, 7, 0);
            console->pastePluginState();
            ASSERT_EQ (dialogs.requests.back().title, "Paste plugin");
            dialogs.answer (1);
            ASSERT_TRUE (velktest::pumpUntil ([&console] { return !console->model().rackBusy; }, 20000));
            ASSERT_NEAR (gainOf (*console, "channel", 7, 0), 0.9f, 1e-6) << "pasted";

            writer.save (*console, dialogs);
            stopConsole (console);
        }

        // A marker still present would make the next start hold the plug-ins back as well, and the
        // values could not be checked.
        ASSERT_FALSE (SessionFileActions::resumeMarkerFile().exists());

        // A normal start: the bank loads with scene storage on, the resume
        // passes the check and creates the held-back plug-ins with their values.
        {
            // Dialogs from the earlier starts are in the same recorder, so silence is checked by
            // comparing counts, not by expecting none.
            const auto before = dialogs.requests.size();
            auto console = startConsole (gainId);
            EXPECT_TRUE (console->model().sceneStorage);
            EXPECT_EQ (console->model().sceneBank.size(), 1);
            ASSERT_TRUE (resumeUntilRacksBuilt (*console));
            EXPECT_EQ (dialogs.requests.size(), before) << dialogs.lastMessage();
            EXPECT_TRUE (console->model().audioRunning);

            for (const auto& h : slots)
            {
                SCOPED_TRACE (juce::String (h.kind) + " " + juce::String (h.index + 1) + " slot " + juce::String (h.slot + 1) + ": " +
                              h.why);
                const auto gain = gainOf (*console, h.kind, h.index, h.slot);

                if (h.then == Then::held)
                    EXPECT_NEAR (gain, h.gain, 1e-6);
                else if (h.then == Then::empty)
                    EXPECT_EQ (gain, -1.0f);
                else
                    EXPECT_NEAR (gain, h.index == 5 ? 0.15f : 0.9f, 1e-6) << "the user's plug-in, not the held one";
            }

            // These two slots were empty in the saved show and so have no row in the table; they
            // are checked on their own.
            EXPECT_NEAR (gainOf (*console, "channel", 3, 1), 0.9f, 1e-6) << "the user's load";
            EXPECT_EQ (gainOf (*console, "channel", 4, 2), -1.0f) << "the user's remove";

            // The stored scene holds them too, as a recall would need.
            const auto scene = console->model().sceneBank[0]["data"]["plugins"];
            // Records 0 and 5 are two slots of the first strip, and 3 * 8 = 24 is slot 1 of the
            // fourth, where the user loaded a neighbouring slot.
            EXPECT_TRUE (scene[0]["id"].toString().isNotEmpty());
            EXPECT_TRUE (scene[5]["id"].toString().isNotEmpty());
            EXPECT_TRUE (scene[3 * 8]["id"].toString().isNotEmpty());
            stopConsole (console);
        }
    }
}

// The show's VELK TORVIK left the known list between two runs (a rescan
// dropped it, another list was imported): the start brings back the rest of
// the mix and audio, the close dialog's SAVE keeps its record with its
// state, and the start after it is listed again brings it back.
TEST (PluginsTheListLacks, AreHeldBackKeptThroughTheCloseDialogsSaveAndComeBackOnceListed)
{
    sessiontest::DialogRecorder dialogs;
    getDataFolder().deleteRecursively();

    // Uses EXPECT because the lambda returns a console: the bare return inside an ASSERT macro
    // would not compile here.
    auto startConsole = [] (bool withTorvik)
    {
        auto console = sessiontest::makeConsole();
        EXPECT_TRUE (sessiontest::registerBundle (console->getEngine(), sessiontest::testBundle ("VelkTestGain")).isNotEmpty());

        if (withTorvik)
        {
            EXPECT_TRUE (sessiontest::registerBundle (console->getEngine(), sessiontest::torvikBundle()).isNotEmpty());
        }

        SceneBankActions::loadSceneBank (*console);
        return console;
    };

    auto valueOf = [] (nativeUI::Console& console, int slot)
    {
        const auto instance = RackSlotRecords::slotInstance (console.getEngine(), "channel", 0, slot);
        return instance != nullptr ? instance->getParameters()[0]->getValue() : -1.0f;
    };

    float torvikValue = 0.0f;

    // The show: Vox with VELK TORVIK in slot 1 and the gain plug-in in slot 2.
    {
        auto show = startConsole (true);
        auto& engine = show->getEngine();
        const auto ids = engine.scannedPluginList();
        ASSERT_EQ (ids.size(), 2);

        for (int slot = 0; slot < 2; ++slot)
        {
            const auto wanted = slot == 0 ? juce::String ("VELK TORVIK") : juce::String ("VELK Test Plugin");
            juce::String id;

            // Finds the id by name, so the test does not depend on the order of the two entries in
            // the list.
            for (const auto& entry : *ids.getArray())
                if (entry["name"].toString() == wanted)
                    id = entry["id"].toString();

            const auto instance = sessiontest::loadIntoSlot (engine, engine.channelSlots[0][slot], id);
            ASSERT_NE (instance, nullptr) << wanted;
            instance->getParameters()[0]->setValueNotifyingHost (slot == 0 ? 0.3f : 0.6f);
        }

        // Read back instead of assuming 0.3, so the comparison in the last start still holds if
        // the parameter rounds what it is given.
        torvikValue = valueOf (*show, 0);
        show->model().strips[0].name = "Vox";
        show->model().tempo = 111.0;
        SceneBankActions::storeNewScene (*show);
        ASSERT_TRUE (velktest::pumpUntil ([] { return SessionFileActions::lastSavedSessionFile().existsAsFile(); }, 2000));
        stopConsole (show);
    }

    // The start without it in the list: the rest comes back, the user loads
    // another slot of the strip and quits with the close dialog's SAVE.
    {
        // There is no marker this time; the missing list entry alone causes the hold-back. The
        // gain plug-in of the same strip therefore loads and has its 0.6.
        auto console = startConsole (false);
        ASSERT_TRUE (resumeUntilRacksBuilt (*console));
        EXPECT_EQ (console->model().tempo, 111.0) << dialogs.lastMessage();
        EXPECT_TRUE (console->model().audioRunning);
        EXPECT_EQ (valueOf (*console, 0), -1.0f);
        EXPECT_NEAR (valueOf (*console, 1), 0.6f, 1e-6);
        EXPECT_TRUE (dialogs.lastMessage().contains ("plugin ditahan: Vox slot 1 VELK TORVIK.")) << dialogs.lastMessage();
        EXPECT_TRUE (console->getStatusLabel().getText().contains ("Vox slot 1 VELK TORVIK")) << console->getStatusLabel().getText();

        // Changes a third slot of the strip, so the save has to merge a live load with the
        // held-back record beside it.
        console->pickPlugin (0, 2, console->getEngine().scannedPluginList(), 1);
        ASSERT_TRUE (velktest::pumpUntil ([&console] { return !console->model().rackBusy; }, 20000));
        ASSERT_NE (valueOf (*console, 2), -1.0f);

        console->requestClose();
        ASSERT_EQ (dialogs.requests.back().title, "Close VELK Native");
        dialogs.answer (1);
        // The quit shows that the save went through even though the strip holds a plug-in that
        // could not be loaded.
        EXPECT_EQ (dialogs.quits, 1) << dialogs.lastMessage();
        stopConsole (console);
    }

    // Listed again: the next start brings the whole show back.
    {
        const auto before = dialogs.requests.size();
        auto console = startConsole (true);
        ASSERT_TRUE (resumeUntilRacksBuilt (*console));
        EXPECT_EQ (dialogs.requests.size(), before) << dialogs.lastMessage();
        EXPECT_TRUE (console->model().audioRunning);
        EXPECT_EQ (console->model().tempo, 111.0);
        EXPECT_EQ (console->model().strips[0].name, "Vox");
        ASSERT_NE (console->getEngine().channelSlots[0][0].load(), nullptr);
        EXPECT_EQ (console->getEngine().channelSlots[0][0].load()->getName(), "VELK TORVIK");
        EXPECT_NEAR (valueOf (*console, 0), torvikValue, 1e-6);
        EXPECT_NEAR (valueOf (*console, 1), 0.6f, 1e-6);
        // The user set no value on this plug-in, so the check is just that the slot is not empty.
        EXPECT_NE (valueOf (*console, 2), -1.0f) << "the user's load in that start";
        // The scene in the bank must have kept the record as well as the last saved session, or
        // recalling the scene would lose the plug-in.
        EXPECT_TRUE (console->model().sceneBank[0]["data"]["plugins"][0]["id"].toString().contains ("VELK TORVIK"));
        stopConsole (console);
    }
}
