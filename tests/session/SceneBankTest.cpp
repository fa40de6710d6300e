// The scene bank: store, rename, delete and recall with recall safes and the
// output safe, the 100-scene limit, the close dialog's SAVE and a corrupt
// "scenes.json" that must survive the run untouched.

#include "SessionTestSupport.h"

#include "engine/RackSlotRecords.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "ui/plugins/JogControls.h"
#include "ui/plugins/PluginEditorSurface.h"

namespace
{
using namespace nativeUI::StripIds;

// Fixture that gives each test a new console and a recorder that stands in for the dialogs: a test
// starts an action, checks the request it raised and answers it by hand. The recorder is declared
// before the console, so it still exists while the console is destroyed.
class SceneBank : public ::testing::Test
{
protected:
    void SetUp() override
    {
        console = sessiontest::makeConsole();
        gainId = sessiontest::registerBundle (console->getEngine(), sessiontest::testBundle ("VelkTestGain"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty plug-in id.
        ASSERT_TRUE (gainId.isNotEmpty());
    }

    nativeUI::MixerModel& model() { return console->model(); }

    // Read from the button and not from the model, so a test that checks it also covers the
    // refresh of the title.
    juce::String title() { return console->consoleButton (nativeUI::Console::titleButton).getButtonText(); }

    // Puts the scenes straight into the model: nothing is saved, no dialog opens and the active
    // scene stays as it was. Names count from "Song 1", so index 1 is "Song 2".
    void addScenes (int count)
    {
        // One trip through JSON, as a stored scene has made; then a deep clone
        // per scene, which is much cheaper than a trip each.
        const auto data = SessionJson::deepCopy (SessionCapture::captureSession (*console, true));

        // A juce::var holding an object shares it when copied. Without the clone all the scenes
        // would point at one data object, and a change to one would show in the others.
        for (int i = 0; i < count; ++i)
            model().sceneBank.add (SessionCapture::makeObject ({{"name", "Song " + juce::String (i + 1)}, {"data", data.clone()}}));
    }

    // Recalls a scene, answers YES and waits for the rack restore to end.
    void recall (int index)
    {
        SceneBankActions::recallBankScene (*console, index);
        // A failed ASSERT returns from this helper alone; the test that called it goes on.
        ASSERT_FALSE (dialogs.pending.empty());
        EXPECT_EQ (dialogs.requests.back().title, "Recall scene");
        dialogs.answer (1);
        // The end of the rack work is all that is awaited here, not its success: a recall that
        // fails clears the flag too, so callers check the outcome themselves.
        ASSERT_TRUE (velktest::pumpUntil ([this] { return !model().rackBusy; }, 20000));
    }

    sessiontest::DialogRecorder dialogs;
    std::unique_ptr<nativeUI::Console> console;
    juce::String gainId;
};
} // namespace

TEST_F (SceneBank, NewScenesAreNamedByTheCountAfterAddingAndBecomeActive)
{
    addScenes (2);
    // Renames the second entry but keeps its data. The next name must still be "Scene 3", as it
    // comes from the size of the bank (2 + 1) and not from the names already in it.
    model().sceneBank.set (1, SessionCapture::makeObject ({{"name", "Encore"}, {"data", model().sceneBank[1]["data"]}}));

    SceneBankActions::storeNewScene (*console);
    ASSERT_EQ (model().sceneBank.size(), 3);
    EXPECT_EQ (SceneBankActions::sceneName (*console, 2), "Scene 3");
    EXPECT_EQ (model().activeScene, 2);
    EXPECT_EQ (model().selectedScene, 2);

    // The bank is saved by the refresh that follows, the last saved state at once.
    ASSERT_TRUE (velktest::pumpUntil ([] { return SceneBankActions::sceneBankFile().existsAsFile(); }, 2000));
    const auto last = SessionJson::readFile (SessionFileActions::lastSavedSessionFile());
    EXPECT_EQ (last["title"].toString(), "Scene 3");
    // The file keeps the zero-based index, while the title button counts from one: index 2 is
    // shown as scene 3.
    EXPECT_EQ ((int)last["active"], 2);
    EXPECT_EQ (SessionJson::readFile (SceneBankActions::sceneBankFile())["sceneBank"].size(), 3);
}

TEST_F (SceneBank, StoreNewRefusesAtOneHundredScenesAndWhileBusy)
{
    addScenes (100);
    SceneBankActions::storeNewScene (*console);
    EXPECT_EQ (dialogs.lastMessage(), "Batas preview 100 scene.");
    EXPECT_EQ (model().sceneBank.size(), 100);

    // Makes room again, so the second refusal can come only from the busy flag and not from the
    // limit.
    model().sceneBank.remove (99);
    model().scanBusy = true;
    SceneBankActions::storeNewScene (*console);
    EXPECT_EQ (dialogs.lastMessage(), "Tunggu proses plugin selesai.");
    EXPECT_EQ (model().sceneBank.size(), 99);
}

TEST_F (SceneBank, StoreToSelectedReplacesTheDataAfterConfirmation)
{
    addScenes (3);
    model().selectedScene = 1;
    // This copy refers to the same object as the entry. Holding it keeps that object alive, so the
    // pointer comparison below can tell a replaced object from one edited in place.
    const auto old = model().sceneBank[1]["data"];
    // Differs from the 120 of a new console, so finding 133 in the stored data shows that the live
    // mix was captured.
    model().tempo = 133.0;

    SceneBankActions::storeToSelectedScene (*console);
    ASSERT_EQ (dialogs.requests.back().title, "Store scene");
    EXPECT_EQ (dialogs.requests.back().message, "Are you sure to process this?");
    dialogs.answer (1);

    EXPECT_EQ (SceneBankActions::sceneName (*console, 1), "Song 2");
    EXPECT_NE (model().sceneBank[1]["data"].getDynamicObject(), old.getDynamicObject());
    EXPECT_EQ ((double)model().sceneBank[1]["data"]["bpm"], 133.0);
    EXPECT_EQ (model().activeScene, 1);
    // Read with no pumping in between: a confirmed store has written the bank by the time the
    // answer returns, unlike a new scene, whose save is waited for.
    EXPECT_EQ ((double)SessionJson::readFile (SceneBankActions::sceneBankFile())["sceneBank"][1]["data"]["bpm"], 133.0);
}

TEST_F (SceneBank, DeletingMovesTheActiveSceneWithItsEntry)
{
    addScenes (6);
    // Removing index 1 shifts the later entries down by one, so the active index must go from 4 to
    // 3 to stay on "Song 5". The selection is cleared and not moved.
    model().activeScene = 4;   // scene 5
    model().selectedScene = 1; // scene 2
    SceneBankActions::deleteSelectedScene (*console);
    EXPECT_EQ (dialogs.requests.back().title, "Delete scene");
    dialogs.answer (1);

    EXPECT_EQ (model().sceneBank.size(), 5);
    EXPECT_EQ (model().activeScene, 3);
    EXPECT_EQ (SceneBankActions::sceneName (*console, 3), "Song 5");
    EXPECT_EQ (title(), "4 / Song 5");
    EXPECT_EQ (model().selectedScene, -1);

    // Now the selected scene is the active one. Its entry is gone, so there is no index to move to
    // and the active scene becomes -1.
    model().selectedScene = 3;
    SceneBankActions::deleteSelectedScene (*console);
    dialogs.answer (1);
    EXPECT_EQ (model().activeScene, -1);
    EXPECT_EQ (title(), "Unstored / scene deleted");

    // Six scenes less two leaves four. The file is read again at every try, so a save that still
    // holds five entries does not end the wait.
    ASSERT_TRUE (
        velktest::pumpUntil ([] { return SessionJson::readFile (SceneBankActions::sceneBankFile())["sceneBank"].size() == 4; }, 2000));
}

TEST_F (SceneBank, RenamingTrimsCutsAndIgnoresBlanks)
{
    addScenes (2);
    model().activeScene = 1;
    // The rename is given the name and data that the entry had when its dialog opened, and goes
    // ahead only while the entry still matches them.
    const auto data = model().sceneBank[1]["data"];

    SceneBankActions::renameScene (*console, 1, "Song 2", data, "   ");
    EXPECT_EQ (SceneBankActions::sceneName (*console, 1), "Song 2");

    // Trimming comes before cutting: 2 + 200 + 1 characters become 200 and then 128. Cutting first
    // would let the two leading blanks use up part of the 128.
    SceneBankActions::renameScene (*console, 1, "Song 2", data, "  " + juce::String::repeatedString ("x", 200) + " ");
    EXPECT_EQ (SceneBankActions::sceneName (*console, 1), juce::String::repeatedString ("x", 128));
    EXPECT_EQ (title(), "2 / " + juce::String::repeatedString ("x", 128));
    EXPECT_EQ (SessionJson::readFile (SceneBankActions::sceneBankFile())["sceneBank"][1]["name"].toString(),
               juce::String::repeatedString ("x", 128));

    // The entry changed meanwhile: the dialog's answer does nothing.
    SceneBankActions::renameScene (*console, 1, "Song 2", data, "Late");
    // The entry is now called 128 times "x", so the expected name "Song 2" no longer matches
    // although the data is the same object.
    EXPECT_EQ (SceneBankActions::sceneName (*console, 1), juce::String::repeatedString ("x", 128));
}

TEST_F (SceneBank, ARecallConfirmedAfterTheSceneChangedDoesNothing)
{
    addScenes (2);
    // Sets the scene apart from the live tempo of 120: if a stale recall were applied, the tempo
    // would read 150. The change reaches the bank because the var refers to the stored object.
    model().sceneBank.getReference (1)["data"].getDynamicObject()->setProperty ("bpm", 150.0);

    for (int variant = 0; variant < 2; ++variant)
    {
        SceneBankActions::recallBankScene (*console, 1);
        ASSERT_EQ (dialogs.pending.size(), 1u);

        // The first pass changes the name while the dialog is open. In the second the entry is
        // already called "Renamed" and its copied data has equal contents, so only the identity of
        // the data object differs; that too must cancel the recall.
        if (variant == 0)
            SceneBankActions::renameScene (*console, 1, "Song 2", model().sceneBank[1]["data"], "Renamed");
        else
            model().sceneBank.set (
                1, SessionCapture::makeObject ({{"name", "Renamed"}, {"data", SessionJson::deepCopy (model().sceneBank[1]["data"])}}));

        dialogs.answer (1);
        // Checked right after the answer: a cancelled recall must not even start the rack work.
        EXPECT_FALSE (model().rackBusy);
        EXPECT_EQ (model().tempo, 120.0);
        EXPECT_EQ (model().activeScene, -1);
    }
}

TEST_F (SceneBank, RecallAppliesTheSceneWithItsRacksAndRemembersIt)
{
    auto& e = console->getEngine();
    // The slot indexes are zero-based: the second slot of channel 10. The value 0.3 has to come
    // back through the plug-in's saved state, as the recall loads the plug-in anew.
    sessiontest::loadIntoSlot (e, e.channelSlots[9][1], gainId)->getParameters()[0]->setValueNotifyingHost (0.3f);
    model().strips[9].fader = 33.0f;
    SceneBankActions::storeNewScene (*console);
    SceneBankActions::renameScene (*console, 0, "Scene 1", model().sceneBank[0]["data"], "Intro");

    // Empties the slot, moves the fader and clears the active scene, so that whatever the checks
    // below find can only have come from the recall.
    e.channelSlots[9][1].store (nullptr);
    model().strips[9].fader = 80.0f;
    model().activeScene = -1;

    recall (0);
    EXPECT_EQ (model().strips[9].fader, 33.0f);
    auto restored = RackSlotRecords::slotInstance (e, "channel", 9, 1);
    ASSERT_NE (restored, nullptr);
    EXPECT_NEAR (restored->getParameters()[0]->getValue(), 0.3f, 1e-6);
    EXPECT_EQ (model().activeScene, 0);
    EXPECT_EQ (title(), "1 / Intro");
    EXPECT_TRUE (console->isEnabled());
    EXPECT_EQ (SessionJson::readFile (SessionFileActions::lastSavedSessionFile())["title"].toString(), "Intro");
}

// The second monitor's console shares the mix, so its title button names the same scene.
TEST_F (SceneBank, BothConsolesShowTheTitleWhicheverActed)
{
    addScenes (2);
    recall (0);
    ASSERT_EQ (title(), "1 / Song 1");

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    console->showCompleteView (display->userArea.getCentre(), false);
    auto* second = console->getSecondConsole();
    ASSERT_NE (second, nullptr);
    const auto secondTitle = [second] { return second->consoleButton (nativeUI::Console::titleButton).getButtonText(); };
    EXPECT_EQ (secondTitle(), "1 / Song 1") << "a window opened after the recall";

    // The recall helper starts from the first console, so its steps are repeated here for the
    // second. Waiting on the first console's model works for both, because they share the mix.
    SceneBankActions::recallBankScene (*second, 1);
    ASSERT_FALSE (dialogs.pending.empty());
    dialogs.answer (1);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return !model().rackBusy; }, 20000));
    EXPECT_EQ (secondTitle(), "2 / Song 2");
    EXPECT_EQ (title(), "2 / Song 2") << "a recall from the second window";
}

// A fader moved on either screen while a recall or a load rebuilds the mix
// would be overwritten when it ends: both consoles stand still meanwhile,
// whichever started it, and both come back after it.
TEST_F (SceneBank, BothConsolesAreDisabledWhileARecallOrASessionLoadRuns)
{
    auto& e = console->getEngine();
    // Loaded before the scene and the session file are captured, so both carry a plug-in and the
    // restore has an instance to make. That keeps the rack flag set long enough for the checks
    // made during it.
    sessiontest::loadIntoSlot (e, e.channelSlots[2][0], gainId);
    addScenes (1);
    const auto sessionFile = velktest::testHome().getChildFile ("Busy.korvannative");
    ASSERT_TRUE (SessionJson::writeFile (sessionFile, SessionCapture::captureSession (*console, true)));

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    console->showCompleteView (display->userArea.getCentre(), false);
    auto* second = console->getSecondConsole();
    ASSERT_NE (second, nullptr);

    // One way to start a rebuild: which console starts it, and whether it is a scene recall or a
    // session load. The consoles are borrowed and must outlive the loop.
    struct Case
    {
        const char* what;
        nativeUI::Console* starter;
        bool file;
    };

    const Case cases[] = {
        {"a recall on the main window", console.get(), false},
        {"a recall on the second monitor", second, false},
        {"a session load on the main window", console.get(), true},
        {"a session load on the second monitor", second, true},
    };

    for (const auto& c : cases)
    {
        if (c.file)
            SessionFileActions::loadSessionFrom (*c.starter, sessionFile);
        else
            SceneBankActions::recallBankScene (*c.starter, 0);

        ASSERT_FALSE (dialogs.pending.empty()) << c.what;
        dialogs.answer (1);
        ASSERT_TRUE (model().rackBusy) << c.what << ": the racks are restored in the background";

        // The tick applies the busy flag to the windows. It is called by hand so the check does
        // not depend on when the timer fires, and the first console's tick is expected to cover
        // the second window too.
        console->timerCallback();
        EXPECT_FALSE (console->isEnabled()) << c.what;
        EXPECT_FALSE (second->isEnabled()) << c.what;

        ASSERT_TRUE (velktest::pumpUntil ([this] { return !model().rackBusy; }, 20000)) << c.what;
        console->timerCallback();
        EXPECT_TRUE (console->isEnabled()) << c.what;
        EXPECT_TRUE (second->isEnabled()) << c.what;
    }

    // A job the phone started (the rack flag alone) holds the second monitor too.
    model().rackBusy = true;
    console->timerCallback();
    EXPECT_FALSE (second->isEnabled());
    model().rackBusy = false;
    console->timerCallback();
    EXPECT_TRUE (second->isEnabled());
}

// A recall replaces the racks' instances: an editor left on screen would
// show and move a plug-in that is no longer in the rack.
TEST_F (SceneBank, ARecallLetsGoOfTheReplacedPluginsEditorAndJog)
{
    auto& e = console->getEngine();
    const auto torvikId = sessiontest::registerBundle (e, sessiontest::torvikBundle());
    ASSERT_TRUE (torvikId.isNotEmpty());
    // Has to be in the slot before the captures below: a scene with an empty slot would leave no
    // new instance for the later checks to find.
    sessiontest::loadIntoSlot (e, e.channelSlots[0][0], torvikId);
    addScenes (1);
    const auto sessionFile = velktest::testHome().getChildFile ("Show.korvannative");
    ASSERT_TRUE (SessionJson::writeFile (sessionFile, SessionCapture::captureSession (*console, true)));

    // Both ways of replacing the racks run through the same checks. The file path is captured by
    // value, the console through the fixture.
    const std::pair<const char*, std::function<void()>> recalls[] = {
        {"scene", [this] { SceneBankActions::recallBankScene (*console, 0); }},
        {"session file", [this, sessionFile] { SessionFileActions::loadSessionFrom (*console, sessionFile); }},
    };

    for (const auto& [what, startRecall] : recalls)
    {
        // Read again on each pass, since the second starts with the instance that the first one
        // loaded. It is kept in a local because after the recall the slot holds another.
        const auto old = e.channelSlots[0][0].load();
        ASSERT_NE (old, nullptr) << what;
        console->openSlotEditor (0, 0);
        ASSERT_EQ (console->getEditorSurface().getInstance(), old.get()) << what;
        // Points the jog at the plug-in directly, without waiting for a tick, so the release
        // checked below starts from a known state.
        console->getJogControls().sync (old);
        ASSERT_EQ (console->getJogControls().parameter().watched(), old) << what;

        startRecall();
        ASSERT_FALSE (dialogs.pending.empty()) << what;
        dialogs.answer (1);
        ASSERT_TRUE (velktest::pumpUntil ([this] { return !model().rackBusy; }, 20000)) << what;

        const auto now = e.channelSlots[0][0].load();
        ASSERT_NE (now, nullptr) << what;
        ASSERT_NE (now, old) << what << ": the recall loaded a new instance";
        EXPECT_NE (console->getEditorSurface().getInstance(), old.get()) << what;
        EXPECT_NE (console->getJogControls().parameter().watched(), old) << what;

        // The console's own tick after the swap points the jog at the new one.
        EXPECT_TRUE (velktest::pumpUntil ([&] { return console->getJogControls().parameter().watched() == now; }, 10000)) << what;
        // Checked a second time after the ticks of the wait above, in case one of them brought the
        // old editor back.
        EXPECT_NE (console->getEditorSurface().getInstance(), old.get()) << what;
    }
}

// Ticks during a recall leave the jog off the plug-in being replaced; after
// the swap it follows the new one, and a jog move reaches that one alone.
TEST_F (SceneBank, TheJogWaitsOutARecallAndThenMovesOnlyTheNewPlugin)
{
    auto& e = console->getEngine();
    const auto torvikId = sessiontest::registerBundle (e, sessiontest::torvikBundle());
    ASSERT_TRUE (torvikId.isNotEmpty());
    sessiontest::loadIntoSlot (e, e.channelSlots[0][0], torvikId);
    const auto old = e.channelSlots[0][0].load();
    ASSERT_NE (old, nullptr);

    // Takes the first parameter that can be automated, as the jog is to move it later. If there is
    // none, k ends equal to the number of parameters and the assertion stops the test before the
    // index is used.
    int k = 0;
    while (k < old->getParameters().size() && !old->getParameters()[k]->isAutomatable())
        ++k;
    ASSERT_LT (k, old->getParameters().size());
    auto& oldParameter = *old->getParameters()[k];
    oldParameter.setValueNotifyingHost (0.5f);
    // Read back and not assumed to be 0.5, since a plug-in may round the value it is given. The
    // last check compares against this one exactly.
    const auto oldValue = oldParameter.getValue();
    addScenes (1);

    console->openSlotEditor (0, 0);
    auto& jog = console->getJogControls();
    console->timerCallback();
    ASSERT_EQ (jog.parameter().watched(), old);

    SceneBankActions::recallBankScene (*console, 0);
    ASSERT_FALSE (dialogs.pending.empty());
    dialogs.answer (1);
    ASSERT_TRUE (model().rackBusy);
    ASSERT_EQ (e.channelSlots[0][0].load(), old) << "the new instance is still being made";

    // The slot still holds the old plug-in at this point, so a tick that went by the slot alone
    // would pick it up again. The busy flag has to keep the jog empty and its slider disabled.
    console->timerCallback();
    EXPECT_EQ (jog.parameter().watched(), nullptr) << "a tick during the recall takes up the plug-in it replaces";
    EXPECT_FALSE (jog.getSlider().isEnabled());

    ASSERT_TRUE (velktest::pumpUntil ([this] { return !model().rackBusy; }, 20000));
    const auto now = e.channelSlots[0][0].load();
    ASSERT_NE (now, nullptr);
    ASSERT_NE (now, old);

    console->timerCallback();
    ASSERT_EQ (jog.parameter().watched(), now) << "the first tick after the swap follows the new plug-in";

    // Grabbed in the new editor, then moved on the jog.
    auto& newParameter = *now->getParameters()[k];
    // An empty gesture stands for a touch in the plug-in's editor: the value does not change, but
    // the next tick makes this the parameter the jog moves. Index k still fits, as the new
    // instance comes from the same bundle.
    newParameter.beginChangeGesture();
    newParameter.endChangeGesture();
    console->timerCallback();
    ASSERT_EQ (jog.getJogIndex(), k);
    ASSERT_TRUE (jog.getSlider().isEnabled());
    // Calls the slider's own callback as a drag would. At -90 the parameter is expected at the
    // bottom of its range, 0.0, well away from the 0.5 it was stored near.
    jog.getSlider().onChange (-90.0f);

    EXPECT_NEAR (newParameter.getValue(), 0.0f, 1e-4f);
    EXPECT_EQ (oldParameter.getValue(), oldValue) << "the replaced plug-in is not moved";
}

TEST_F (SceneBank, RecallSafeChannelsAndTheirLinkedPartnersKeepEverything)
{
    auto& e = console->getEngine();
    auto& m = model();
    SceneBankActions::storeNewScene (*console); // everything at its default

    // Live: channels 7 and 8 (ids 6, 7) linked, with plug-ins, faders, sends and head-amp gains.
    console->setStereoLink (6, true);
    m.strips[6].fader = m.strips[7].fader = 20.0f;
    // Channel 9 gets the same fader, gain and plug-in as channel 8 but no protection. It shows
    // that the recall did change what it was allowed to.
    m.strips[8].fader = 20.0f;
    console->setSend (7, 10, {-6.0f, true, false});
    m.headAmpGain[7] = 30.0f;
    m.headAmpGain[8] = 30.0f;
    sessiontest::loadIntoSlot (e, e.channelSlots[7][0], gainId);
    sessiontest::loadIntoSlot (e, e.channelSlots[8][0], gainId);
    // Only id 6 is marked. Most checks below look at id 7, which is covered solely through its
    // link to 6.
    m.recallSafe[6] = true;

    recall (0);

    // Links are kept per pair, so ids 6 and 7 share index 6 / 2 = 3. The scene was stored without
    // the link, and an unprotected recall would undo it.
    EXPECT_TRUE (m.stereoLinks[3]);
    EXPECT_EQ (m.strips[6].fader, 20.0f);
    EXPECT_EQ (m.strips[7].fader, 20.0f);
    EXPECT_EQ (m.sends[7][10].db, -6.0f);
    EXPECT_EQ (m.headAmpGain[7], 30.0f);
    EXPECT_NE (RackSlotRecords::slotInstance (e, "channel", 7, 0), nullptr);

    // Channel 9 is not protected.
    EXPECT_NE (m.strips[8].fader, 20.0f);
    EXPECT_EQ (m.headAmpGain[8], 0.0f);
    EXPECT_EQ (RackSlotRecords::slotInstance (e, "channel", 8, 0), nullptr);
}

TEST_F (SceneBank, TheOutputSafeKeepsThePatchAndThePhones)
{
    auto& m = model();
    SceneBankActions::storeNewScene (*console);
    // A copy of the patch taken before it is changed, to compare with once the safe is off.
    const auto storedOutputs = m.outputAssignment;

    m.outputAssignment[0] = 0;
    m.outputAssignment[20] = 12;
    m.phonesLeft = 4;
    m.phonesRight = 5;
    m.phonesOn = true;
    m.outputSafe = true;

    recall (0);
    EXPECT_EQ (m.outputAssignment[0], 0);
    EXPECT_EQ (m.outputAssignment[20], 12);
    EXPECT_EQ (m.phonesLeft, 4);
    EXPECT_TRUE (m.phonesOn);

    // The same scene is recalled again with the safe off. That the stored patch now returns shows
    // it was the safe that held it back the first time.
    m.outputSafe = false;
    recall (0);
    EXPECT_EQ (m.outputAssignment, storedOutputs);
    EXPECT_FALSE (m.phonesOn);
}

TEST_F (SceneBank, ARackFailureDuringRecallIsReportedAndTheMixIsLeftAlone)
{
    addScenes (1);
    // The returned record refers to the object inside the stored scene, so setting its state
    // further down changes the scene in the bank.
    auto record = sessiontest::putGoneBundleInScene (console->getEngine(), model().sceneBank[0]["data"]);
    ASSERT_TRUE (record.isObject());

    // The validator stops it first: an empty text is not a state.
    SceneBankActions::recallBankScene (*console, 0);
    EXPECT_EQ (dialogs.lastMessage(), "State plugin rusak.");

    // A state that is not empty gets past the validator, so the recall is confirmed and fails only
    // later, while the racks are being restored.
    record.getDynamicObject()->setProperty ("state", "0.");
    recall (0);
    EXPECT_TRUE (dialogs.lastMessage().startsWith ("Recall gagal; rack mungkin berubah sebagian. ")) << dialogs.lastMessage();
    // The fixed text must be followed by something more, the reason for the failure; its wording
    // is left open.
    EXPECT_GT (dialogs.lastMessage().length(), juce::String ("Recall gagal; rack mungkin berubah sebagian. ").length());
    EXPECT_EQ (model().tempo, 120.0);
    EXPECT_EQ (model().activeScene, -1);
    EXPECT_TRUE (console->isEnabled());
}

TEST_F (SceneBank, CloseSaveStoresIntoTheActiveSceneAndQuits)
{
    addScenes (3);
    model().activeScene = 2;
    model().tempo = 88.0;

    SceneBankActions::saveActiveSceneAndQuit (*console);
    // The recorder counts the quit request, so the test goes on afterwards. Both files are read
    // without waiting: they must be on disk before the application quits.
    EXPECT_EQ (dialogs.quits, 1);
    EXPECT_EQ ((double)model().sceneBank[2]["data"]["bpm"], 88.0);
    EXPECT_EQ (model().selectedScene, 2);
    EXPECT_EQ ((double)SessionJson::readFile (SceneBankActions::sceneBankFile())["sceneBank"][2]["data"]["bpm"], 88.0);
    EXPECT_EQ (SessionJson::readFile (SessionFileActions::lastSavedSessionFile())["title"].toString(), "Song 3");
}

TEST_F (SceneBank, CloseSaveWithoutAnActiveSceneAppendsOneOrRefusesAFullBank)
{
    addScenes (99);
    SceneBankActions::saveActiveSceneAndQuit (*console);
    EXPECT_EQ (dialogs.quits, 1);
    EXPECT_EQ (SceneBankActions::sceneName (*console, 99), "Scene 100");
    EXPECT_EQ (model().activeScene, 99);

    // With 99 + 1 = 100 scenes the bank is full, and without an active scene there is none to
    // store into. The save must be refused, and the quit count stays at the 1 from the first call.
    model().activeScene = -1;
    SceneBankActions::saveActiveSceneAndQuit (*console);
    EXPECT_EQ (dialogs.lastMessage(), "Scene bank penuh.");
    EXPECT_EQ (dialogs.quits, 1);
    EXPECT_EQ (model().sceneBank.size(), 100);
}

TEST_F (SceneBank, CloseSaveStaysOpenWhenAFileCannotBeWritten)
{
    struct Case
    {
        const char* what;
        juce::File blocked;
        const char* message;
    } cases[] = {
        {"scene bank", SceneBankActions::sceneBankFile(), "Gagal menyimpan scene bank ke disk. Aplikasi tetap terbuka; coba SAVE FILE."},
        {"last saved session", SessionFileActions::lastSavedSessionFile(), "Gagal menyimpan sesi startup; aplikasi tetap terbuka."},
    };

    addScenes (1);
    model().activeScene = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SceneBankActions::sceneBankFile().getParentDirectory().createDirectory();
        // A folder of that name makes the write fail, as replaceFileAtomically refuses to replace
        // one.
        ASSERT_TRUE (c.blocked.createDirectory()); // a folder where the file belongs

        SceneBankActions::saveActiveSceneAndQuit (*console);
        EXPECT_EQ (dialogs.quits, 0);
        EXPECT_EQ (dialogs.lastMessage(), c.message);
        EXPECT_TRUE (c.blocked.isDirectory());
        // Removed so that the next pass is blocked by its own file alone. If the bank were still
        // blocked, the second case would get the first one's message.
        c.blocked.deleteRecursively();
    }
}

// A corrupt or invalid "scenes.json" is reported, the bank starts empty,
// scene storage is off for the run and the file is byte-identical at the end.
TEST (SceneBankFile, ACorruptFileIsReportedAndNeverOverwritten)
{
    sessiontest::DialogRecorder dialogs;
    juce::var validScene;

    {
        auto console = sessiontest::makeConsole();
        validScene = SessionCapture::captureSession (*console, true);
    }

    // A deep copy, because the valid scene is needed unchanged later on; a plain copy would share
    // its channels and be spoilt with it.
    auto badScene = SessionJson::deepCopy (validScene);
    badScene["channels"][3].getDynamicObject()->setProperty ("pan", 3);

    // Builds the text of a bank file whose entries all share one data object. That does no harm
    // here, as the result is only text.
    auto bankOf = [] (int count, const juce::var& data)
    {
        juce::Array<juce::var> scenes;

        for (int i = 0; i < count; ++i)
            scenes.add (SessionCapture::makeObject ({{"name", "S"}, {"data", data}}));

        return SessionJson::toText (SessionCapture::makeObject ({{"sceneBank", scenes}}));
    };

    struct Case
    {
        const char* what;
        juce::String contents;
        const char* message;
    } cases[] = {
        {"not JSON", "{\"sceneBank\": [", "Scene bank / recall safe disk tidak valid; file dipertahankan."},
        {"101 scenes", bankOf (101, juce::var (new juce::DynamicObject())),
         "Scene bank / recall safe disk tidak valid; file dipertahankan."},
        {"an invalid scene", bankOf (2, badScene), "Scene bank rusak; file tidak ditimpa."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = SceneBankActions::sceneBankFile();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (c.contents));
        juce::MemoryBlock before;
        file.loadFileAsData (before);
        // Starts each pass without a last saved session, so a file found at the end could only
        // have been written during that pass.
        SessionFileActions::lastSavedSessionFile().deleteFile();

        {
            auto console = sessiontest::makeConsole();
            SceneBankActions::loadSceneBank (*console);
            EXPECT_EQ (dialogs.lastMessage(), c.message);
            EXPECT_FALSE (console->model().sceneStorage);
            EXPECT_TRUE (console->model().sceneBank.isEmpty());

            // Everything that would write the bank during the run.
            SceneBankActions::storeNewScene (*console);
            // Storing a new scene leaves the save to a later refresh. Pumping gives it time to
            // run, so a write that should not happen would show in the comparison below.
            velktest::pump (50);
            EXPECT_FALSE (SceneBankActions::saveSceneBank (*console));
            SceneBankActions::saveActiveSceneAndQuit (*console);
            EXPECT_EQ (dialogs.lastMessage(),
                       "Penyimpanan scene bank dinonaktifkan karena data disk tidak valid. Gunakan SAVE FILE untuk mengamankan perubahan.");
            EXPECT_EQ (dialogs.quits, 0);
            // With scene storage off this still reports success, although the last check of the
            // pass finds no file written.
            EXPECT_TRUE (SessionFileActions::rememberSession (*console, validScene, "x"));
        }

        // Read after the console is destroyed, so a write made while it shuts down would be
        // noticed as well.
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_EQ (after, before);
        EXPECT_FALSE (SessionFileActions::lastSavedSessionFile().exists());
    }
}

TEST (SceneBankFile, AValidFileFillsTheBankAndTheSafes)
{
    sessiontest::DialogRecorder dialogs;
    auto console = sessiontest::makeConsole();
    const auto scene = SessionCapture::captureSession (*console, true);
    juce::Array<juce::var> safes;

    // One flag per channel strip, with only index 12 set. Checking its neighbour 11 as well would
    // reveal a list read one place off.
    for (int i = 0; i < 99; ++i)
        safes.add (i == 12);

    const auto file = SceneBankActions::sceneBankFile();
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (SessionJson::writeFile (
        file, SessionCapture::makeObject (
                  {{"sceneBank", juce::Array<juce::var>{SessionCapture::makeObject ({{"name", "Soundcheck"}, {"data", scene}})}},
                   {"recallSafe", safes},
                   {"outputSafe", true}})));

    SceneBankActions::loadSceneBank (*console);
    EXPECT_TRUE (dialogs.requests.empty());
    EXPECT_TRUE (console->model().sceneStorage);
    ASSERT_EQ (console->model().sceneBank.size(), 1);
    EXPECT_EQ (SceneBankActions::sceneName (*console, 0), "Soundcheck");
    EXPECT_TRUE (console->model().recallSafe[12]);
    EXPECT_FALSE (console->model().recallSafe[11]);
    EXPECT_TRUE (console->model().outputSafe);
    // Filling the bank selects nothing: no scene is active until one is stored or recalled.
    EXPECT_EQ (console->model().activeScene, -1);
}
