// The title button's session menu, SHOW's scene bank page, the recall-safe
// page and the rename box, on one console with its own data folder: what they
// show, what their buttons do to the model, the files and the engine, and
// pages that replace themselves from their own buttons.

#include "ComponentSearch.h"
#include "SurfaceTestSupport.h"
#include "UiTestSupport.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "engine/FaderLaw.h"
#include "engine/PatchNumbering.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "session/SessionJson.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/console/Strip.h"
#include "ui/widgets/LayerBank.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/widgets/RoutePanel.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/scenes/SceneBankPage.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::Console;
using nativeUI::SceneBankPage;

// Answers the console's text boxes instead of showing them.
class TextRecorder
{
public:
    // Installs a presenter that stores the request and its result callback and shows nothing, so
    // the code that asked waits until a test calls answer(). The presenter captures this, so the
    // recorder has to stay where it is until its destructor has put the former presenter back.
    TextRecorder()
    {
        previous = nativeUI::Dialogs::setTextPresenter (
            [this] (const nativeUI::TextRequest& request, std::function<void (int, const juce::String&)> onResult)
            {
                requests.push_back (request);
                pending.push_back (std::move (onResult));
            });
    }

    ~TextRecorder() { nativeUI::Dialogs::setTextPresenter (std::move (previous)); }

    // Answers the box that has waited longest. The list must not be empty, so tests check pending
    // or know that a box was asked for first.
    void answer (int result, const juce::String& text)
    {
        // The callback is moved out and erased before it runs: it may ask for another text, and
        // that would push onto pending while one of its elements is executing.
        auto callback = std::move (pending.front());
        pending.erase (pending.begin());
        callback (result, text);
    }

    // Requests stay here after they are answered, whereas pending shrinks with each answer, so the
    // two lists share indexes only until the first answer.
    std::vector<nativeUI::TextRequest> requests;
    std::vector<std::function<void (int, const juce::String&)>> pending;

private:
    nativeUI::Dialogs::TextPresenter previous;
};

// A press on a box of the grid, as the mouse gives it.
void pressBox (juce::Component& boxes, int box)
{
    // The grid has four columns and rows 38 pixels high, and the point lies 10 pixels inside the
    // box's corner. Box 6 is column 2, row 1: x is half the width plus 10, y is 48. Box 98 is
    // column 2, row 24, so y is 922.
    const juce::Point<float> p ((float)(boxes.getWidth() * (box % 4) / 4 + 10), (float)((box / 4) * 38 + 10));
    const auto now = juce::Time::getCurrentTime();
    // mouseDown is called directly and not through the message loop, so a test can check the flag
    // on the very next line.
    boxes.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &boxes,
                                       &boxes, now, p, now, 1, false));
}

// Fixture for the scene page tests. Tests set the model m directly, reach pages through the
// console's buttons, and read results from the model, the bank file, the engine or the shown rows.
// Rows and buttons belong to the page, which is replaced after many clicks, so the helpers look
// them up afresh on each call.
class ScenePages : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so nothing tries to open
        // windows without a display.
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        // A bank or last-saved session left by an earlier test would otherwise be found by this
        // one.
        getDataFolder().deleteRecursively();
        m.sceneStorage = true;
    }

    // The open chooser belongs to no single console and can outlive the one that opened it, so a
    // test that ends with it open would leave it taken for the next test.
    void TearDown() override { SessionFileActions::discardChooser(); }

    juce::TextButton& titleButton() { return console.consoleButton (Console::titleButton); }
    juce::TextButton& showButton() { return console.consoleButton (Console::showButton); }

    // A real click, dispatched by the message loop as the mouse's would be.
    static void click (juce::Button& button)
    {
        // triggerClick only posts the click. Pumping delivers it and also gives the page changes
        // that the click itself posts a chance to run.
        button.triggerClick();
        velktest::pump (80);
    }

    // Null both before any page was opened and after the window was closed: closing hides the
    // window, so its existence alone doesn't mean that a page shows.
    juce::Component* shownPage()
    {
        auto* window = console.getPageWindow();
        return window != nullptr && window->isVisible() ? window->getContentComponent() : nullptr;
    }

    // Also null while another page shows, such as the recall-safe page, which tests use to tell
    // the two apart.
    SceneBankPage* page() { return dynamic_cast<SceneBankPage*> (shownPage()); }

    // Finds a button by its exact caption; the scene page must be showing. A missing caption
    // records a failure and returns the first button, only because a reference is needed, so the
    // test goes on with the wrong button.
    juce::TextButton& action (const juce::String& text)
    {
        for (auto* b : page()->getButtons())
            if (b->getButtonText() == text)
                return *b;

        ADD_FAILURE() << "no button " << text;
        return *page()->getButtons()[0];
    }

    // The left column's order is fixed: the selected scene's name, the counts, the safe heading,
    // the output toggle, the box grid, then one row per scene. The helpers below rely on these
    // indexes, so a row added to the page ahead of the scenes shifts them all.
    const std::vector<std::unique_ptr<juce::Component>>& rows() { return page()->left.getRows(); }
    juce::String rowText (size_t i) { return dynamic_cast<juce::Label&> (*rows()[i]).getText(); }
    juce::ToggleButton& outputSafeToggle() { return dynamic_cast<juce::ToggleButton&> (*rows()[3]); }
    juce::Component& boxes() { return *rows()[4]; }

    // Scene rows start at row 5, so element i here is scene i of the bank. A row that isn't a text
    // button comes back as a null pointer and is not skipped, which keeps the indexes aligned.
    std::vector<juce::TextButton*> sceneButtons()
    {
        std::vector<juce::TextButton*> buttons;

        for (size_t i = 5; i < rows().size(); ++i)
            buttons.push_back (dynamic_cast<juce::TextButton*> (rows()[i].get()));

        return buttons;
    }

    // Puts scenes straight into the model with the console's present state as their data. Nothing
    // is selected, made active, saved or redrawn by this, so tests set those and open the page
    // afterwards.
    void addScenes (const juce::StringArray& names)
    {
        for (auto& name : names)
            m.sceneBank.add (SessionCapture::makeObject ({{"name", name}, {"data", SessionCapture::captureSession (console, false)}}));
    }

    // Also used while the page is already open, to have it built again from a model the test
    // changed directly. The assertion leaves only this helper, not the test that called it.
    void openPage()
    {
        click (showButton());
        ASSERT_NE (page(), nullptr);
    }

    // Reads the file anew on each call, so tests can set what is on disk against what m holds in
    // memory.
    static juce::var bankFile() { return SessionJson::readFile (SceneBankActions::sceneBankFile()); }

    TextRecorder texts;
};
} // namespace

TEST_F (ScenePages, TheTitleButtonsMenuOpensAtShowAndItsChoicesReachTheirActions)
{
    click (titleButton());
    ASSERT_EQ (menus.menus.size(), 1u);
    const auto& items = menus.menus[0];
    ASSERT_EQ (items.size(), 3u);

    // The ids are what menus.pick() takes, and they don't follow the order shown: the scene bank
    // comes first but has id 3.
    const std::vector<std::pair<int, juce::String>> expected{
        {3, "SCENE BANK / STORE / RECALL / SAFE"}, {1, "SAVE SESSION AS..."}, {2, "RECALL SESSION FROM FILE..."}};

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].first);
        EXPECT_EQ (items[i].text, expected[i].second);
        EXPECT_TRUE (items[i].enabled);
    }

    // The title button was clicked, yet the menu is anchored to SHOW.
    EXPECT_EQ (menus.targets[0], &showButton());

    // Dismissed: nothing.
    menus.pick (0);
    velktest::pump (50);
    EXPECT_EQ (console.getPageWindow(), nullptr);
    EXPECT_FALSE (SessionFileActions::isChooserOpen());

    // Each file item opens its chooser; the next menu closes it first.
    for (int item : {1, 2})
    {
        click (titleButton());
        menus.pick (item);
        EXPECT_TRUE (SessionFileActions::isChooserOpen()) << item;
        // This click does two things: it closes the chooser and opens a fresh menu. That menu is
        // then dismissed with 0, so the next round starts with neither.
        click (titleButton());
        EXPECT_FALSE (SessionFileActions::isChooserOpen()) << item;
        menus.pick (0);
    }

    click (titleButton());
    menus.pick (3);
    ASSERT_NE (page(), nullptr);
    EXPECT_EQ (console.getPageWindow()->getName(), SceneBankPage::windowTitle);

    // No menu at all while a plug-in job runs.
    m.rackBusy = true;
    // The count is taken first because the recorder keeps earlier menus; an unchanged count is
    // what proves that no menu was shown.
    const auto shown = menus.menus.size();
    click (titleButton());
    EXPECT_EQ (menus.menus.size(), shown);
}

namespace
{
// The file chooser's own dialog on the desktop, or nullptr.
juce::FileChooserDialogBox* chooserBox()
{
    // Searches the top-level windows, since the dialog is a desktop window of its own and not a
    // child of the console. Null means that no chooser is on the desktop.
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            return box;

    return nullptr;
}

juce::Button* boxButton (juce::Component& box, const juce::String& text)
{
    return velktest::findIn<juce::TextButton> (box, [&text] (juce::TextButton& b) { return b.getButtonText() == text; });
}
} // namespace

TEST_F (ScenePages, SaveFileWorksAfterTheSecondMonitorsConsoleWentWithItsDialogOpen)
{
    {
        // The inner block exists to destroy this second console while its chooser is still open.
        // The chooser's result then arrives with its console gone, and must still release the
        // chooser for the one that is left.
        Console second (false, &console);
        click (second.consoleButton (Console::titleButton));
        menus.pick (1);
        ASSERT_TRUE (SessionFileActions::isChooserOpen());
    }

    // The dialog outlives the console that asked for it and is then cancelled.
    auto* box = chooserBox();
    ASSERT_NE (box, nullptr);
    auto* cancel = boxButton (*box, "Cancel");
    ASSERT_NE (cancel, nullptr);
    cancel->triggerClick();
    // The cancel is a posted click, so the chooser is freed some turns of the message loop later
    // and has to be waited for.
    EXPECT_TRUE (velktest::pumpUntil ([] { return !SessionFileActions::isChooserOpen(); }, 5000))
        << "the chooser stays taken";

    // SAVE FILE on the console that is left opens a dialog and writes the chosen file.
    openPage();
    click (action ("SAVE FILE"));
    ASSERT_TRUE (SessionFileActions::isChooserOpen());
    box = chooserBox();
    ASSERT_NE (box, nullptr);

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    ASSERT_TRUE (documents.createDirectory());
    const auto file = documents.getChildFile ("after second monitor.korvannative");
    // Removed beforehand so that the file's existence below proves this save wrote it, and so that
    // no question about overwriting can come up.
    file.deleteFile();
    auto* browser = velktest::findIn<juce::FileBrowserComponent> (*box, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr);
    // A full path makes the result independent of the folder the dialog happened to open in.
    browser->setFileName (file.getFullPathName());
    auto* save = boxButton (*box, "Save");
    ASSERT_NE (save, nullptr);
    save->triggerClick();
    EXPECT_TRUE (velktest::pumpUntil ([&file] { return file.existsAsFile(); }, 5000));
    // The file's appearance and the chooser's release are awaited separately, so the test doesn't
    // end with the chooser still taken.
    EXPECT_TRUE (velktest::pumpUntil ([] { return !SessionFileActions::isChooserOpen(); }, 5000));
    file.deleteFile();
}

TEST_F (ScenePages, ThePageShowsItsButtonsRowsAndACaptionPerScene)
{
    addScenes ({"Intro", "Verse", "Encore"});
    // Active and selected are different scenes on purpose: the first must show as the [ACTIVE]
    // suffix and the second as the lit button, and using one scene for both would hide a mix-up.
    m.activeScene = 0;
    m.selectedScene = 1;
    m.outputSafe = true;
    openPage();

    EXPECT_EQ (page()->getTitle(), "SCENES & SNAPSHOTS");
    EXPECT_EQ (page()->getSubtitle(), "SHOW CONTROL / Store, recall, delete and protect channel settings");

    juce::StringArray buttons;

    for (auto* b : page()->getButtons())
        buttons.add (b->getButtonText());

    EXPECT_EQ (buttons, juce::StringArray ({"STORE NEW SCENE", "STORE TO SELECTED SCENE", "RECALL SELECTED SCENE", "RENAME SELECTED SCENE",
                                            "DELETE SELECTED SCENE", "EDIT RECALL SAFES", "SAVE FILE", "RECALL FILE"}));

    EXPECT_EQ (rowText (0), "SELECTED SCENE / Verse");
    EXPECT_EQ (rowText (1), "48 INPUTS / 20 BUSES / 12 MATRIX / 8 RACK SLOTS");
    EXPECT_EQ (rowText (2), "RECALL SAFE / controls, sends and racks");
    EXPECT_EQ (outputSafeToggle().getButtonText(), "OUTPUT PATCH SAFE");
    EXPECT_TRUE (outputSafeToggle().getToggleState());

    auto& grid = dynamic_cast<nativeUI::AssignmentBoxes&> (boxes());
    // One box per strip, at the strip's own index, so box i stands for m.strips[i] and
    // m.recallSafe[i]. Checking the first and the last name catches a shifted list.
    ASSERT_EQ (grid.getLabels().size(), 99);
    EXPECT_EQ (grid.getLabels()[0], m.strips[0].name);
    EXPECT_EQ (grid.getLabels()[98], m.strips[98].name);
    EXPECT_EQ (page()->right.getRows().size(), 0u);

    const auto scenes = sceneButtons();
    ASSERT_EQ (scenes.size(), 3u);
    const std::vector<std::pair<juce::String, bool>> shown{{"01 / Intro  [ACTIVE]", false}, {"02 / Verse", true}, {"03 / Encore", false}};

    for (size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_EQ (scenes[i]->getButtonText(), shown[i].first);
        EXPECT_EQ (scenes[i]->getToggleState(), shown[i].second) << i;
    }

    // Without a valid selection.
    m.selectedScene = 7;
    // Index 7 lies past the three scenes. The page must fall back to its prompt and not read a
    // scene that isn't there.
    openPage();
    EXPECT_EQ (rowText (0), "SELECTED SCENE / SELECT A SCENE");
}

TEST_F (ScenePages, SceneNumbersHaveTwoDigitsUpToTheHundredth)
{
    const struct
    {
        // The index counts from zero and the caption from one, padded to two digits: 8 gives "09"
        // and 98 gives "99", while 99 gives "100" with nothing cut off. An active scene adds two
        // spaces and [ACTIVE].
        int index;
        bool active;
        const char* caption;
    } cases[] = {{0, false, "01 / S"}, {8, true, "09 / S  [ACTIVE]"}, {98, false, "99 / S"}, {99, true, "100 / S  [ACTIVE]"}};

    for (const auto& c : cases)
        EXPECT_EQ (SceneBankPage::sceneCaption (c.index, "S", c.active), c.caption);

    juce::StringArray names;

    for (int i = 0; i < 100; ++i)
        names.add ("Song " + juce::String (i + 1));

    addScenes (names);
    m.activeScene = 99;
    openPage();
    ASSERT_EQ (sceneButtons().size(), 100u);
    EXPECT_EQ (sceneButtons()[99]->getButtonText(), "100 / Song 100  [ACTIVE]");
}

TEST_F (ScenePages, EveryOpeningWritesTheBankAndSafesWaitForTheNextSave)
{
    // SetUp emptied the data folder, so the file found next can only come from this opening. It is
    // written before any flag is set and therefore holds false.
    openPage();
    ASSERT_TRUE (SceneBankActions::sceneBankFile().existsAsFile());
    EXPECT_FALSE ((bool)bankFile()["recallSafe"][6]);

    // Both pages change the flags in memory only.
    pressBox (boxes(), 6);
    click (outputSafeToggle());
    EXPECT_TRUE (m.recallSafe[6]);
    EXPECT_TRUE (m.outputSafe);

    click (action ("EDIT RECALL SAFES"));
    auto* safes = dynamic_cast<nativeUI::RoutePanel*> (shownPage());
    ASSERT_NE (safes, nullptr);
    pressBox (*safes->getRows()[1], 7);
    EXPECT_TRUE (m.recallSafe[7]);
    // All three flags are true in m by now, two set on the scene page and one on the safe page,
    // while the file still has the values from the first opening.
    EXPECT_FALSE ((bool)bankFile()["recallSafe"][6]);
    EXPECT_FALSE ((bool)bankFile()["recallSafe"][7]);
    EXPECT_FALSE ((bool)bankFile()["outputSafe"]);

    // The next opening writes them.
    openPage();
    EXPECT_TRUE ((bool)bankFile()["recallSafe"][6]);
    EXPECT_TRUE ((bool)bankFile()["recallSafe"][7]);
    EXPECT_TRUE ((bool)bankFile()["outputSafe"]);
}

TEST_F (ScenePages, TheRecallSafePageIsPostedAndBoundToTheSameFlags)
{
    openPage();
    // A SafePointer becomes null when its component is deleted, so the test can ask whether the
    // old page still lives without touching freed memory.
    juce::Component::SafePointer<juce::Component> scenePage (page());
    // Calling onClick directly runs the handler with no turn of the message loop, so the next line
    // sees just what the handler itself did. Replacing the page here would delete the button whose
    // handler is still running.
    action ("EDIT RECALL SAFES").onClick();
    EXPECT_EQ (shownPage(), scenePage.getComponent()) << "posted, not inside the click";

    velktest::pump (80);
    auto* safes = dynamic_cast<nativeUI::RoutePanel*> (shownPage());
    ASSERT_NE (safes, nullptr);
    EXPECT_EQ (console.getPageWindow()->getName(), "RECALL SAFE / click boxes to assign");
    ASSERT_EQ (safes->getRows().size(), 2u);

    auto& toggle = dynamic_cast<juce::ToggleButton&> (*safes->getRows()[0]);
    EXPECT_EQ (toggle.getButtonText(), "OUTPUT PATCH SAFE (48 outputs + phones)");
    EXPECT_FALSE (toggle.getToggleState());
    click (toggle);
    EXPECT_TRUE (m.outputSafe);

    auto& grid = dynamic_cast<nativeUI::AssignmentBoxes&> (*safes->getRows()[1]);
    EXPECT_EQ (grid.getLabels().size(), 99);
    pressBox (grid, 98);
    EXPECT_TRUE (m.recallSafe[98]);
    // The last box is pressed on and off again to show that a press toggles. Box 40 is pressed
    // once and stays on, for the check on the scene page below.
    pressBox (grid, 98);
    EXPECT_FALSE (m.recallSafe[98]);
    pressBox (grid, 40);

    // The scene page shows what the safe page set.
    openPage();
    EXPECT_TRUE (outputSafeToggle().getToggleState());
    auto& sceneGrid = dynamic_cast<nativeUI::AssignmentBoxes&> (boxes());
    // A press inverts what the box shows. Had the rebuilt page drawn box 40 as off, this press
    // would have left the flag true.
    pressBox (sceneGrid, 40);
    EXPECT_FALSE (m.recallSafe[40]) << "the box showed the flag on";
}

TEST_F (ScenePages, StoreNewAndSceneButtonsRebuildThePageAfterTheirClick)
{
    openPage();
    juce::Component::SafePointer<juce::Component> before (page());
    // The handler is called directly so that the store's effects on the model and the files can be
    // checked before the posted page rebuild has run.
    action ("STORE NEW SCENE").onClick();

    ASSERT_EQ (m.sceneBank.size(), 1);
    EXPECT_EQ (SceneBankActions::sceneName (console, 0), "Scene 1");
    EXPECT_EQ (m.selectedScene, 0);
    EXPECT_EQ (m.activeScene, 0);
    // A store also writes the last saved session, with the scene's name as its title, and does so
    // within the click.
    EXPECT_EQ (SessionJson::readFile (SessionFileActions::lastSavedSessionFile())["title"].toString(), "Scene 1");
    EXPECT_NE (before.getComponent(), nullptr) << "the clicked page lives until its click is over";

    ASSERT_TRUE (velktest::pumpUntil ([&] { return page() != nullptr && page() != before.getComponent(); }, 2000));
    // The new page is in place before the old one is deleted, so one more pass of the loop is
    // needed before the old pointer can be expected to be null.
    velktest::pumpOnce();
    EXPECT_EQ (before.getComponent(), nullptr);
    ASSERT_EQ (sceneButtons().size(), 1u);
    EXPECT_EQ (sceneButtons()[0]->getButtonText(), "01 / Scene 1  [ACTIVE]");
    EXPECT_TRUE (sceneButtons()[0]->getToggleState());
    EXPECT_EQ (bankFile()["sceneBank"].size(), 1);

    click (action ("STORE NEW SCENE"));
    ASSERT_TRUE (velktest::pumpUntil ([&] { return page() != nullptr && sceneButtons().size() == 2; }, 2000));

    // A scene button selects, and the page rebuilds after the click.
    before = page();
    // Selecting scene 0 must leave the active scene alone: Scene 2, stored last, keeps its
    // [ACTIVE] mark below while Scene 1 is lit.
    sceneButtons()[0]->onClick();
    EXPECT_EQ (m.selectedScene, 0);
    EXPECT_NE (before.getComponent(), nullptr);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return page() != before.getComponent(); }, 2000));
    velktest::pumpOnce();
    EXPECT_EQ (before.getComponent(), nullptr);
    EXPECT_EQ (rowText (0), "SELECTED SCENE / Scene 1");
    EXPECT_TRUE (sceneButtons()[0]->getToggleState());
    EXPECT_FALSE (sceneButtons()[1]->getToggleState());
    EXPECT_EQ (sceneButtons()[1]->getButtonText(), "02 / Scene 2  [ACTIVE]");
    EXPECT_TRUE (console.getPageHistoryTitles().isEmpty()) << "a refresh replaces the page, it is not history";
}

TEST_F (ScenePages, RecallPutsTheSceneBackInTheEngineExceptWhatIsSafe)
{
    auto& engine = console.getEngine();
    // Reads the engine's own patch and not the model's assignment, so the checks cover what a
    // recall really put into effect.
    auto patchedToMasterL = [&engine] { return engine.outputPatch[patchRows::masterL][0].load(); };
    // Two faders are stored at the same 40 and later moved to the same 90. Only strip 5 is made
    // safe, so the difference after the recall can come from nothing but its safe box.
    console.setFader (2, 40.0f);
    console.setFader (5, 40.0f);
    ASSERT_TRUE (patchedToMasterL());

    openPage();
    click (action ("STORE NEW SCENE"));
    velktest::pump (80);

    // The live mix moves on: two faders, output 1's patch and the phones.
    console.setFader (2, 90.0f);
    console.setFader (5, 90.0f);
    // The model's assignment and the engine's patch are cleared together, so both differ from the
    // stored scene when it is recalled.
    m.outputAssignment[0] = 0;
    engine.clearOutputPatch (0);
    m.phonesOn = true;
    pressBox (boxes(), 5);
    click (outputSafeToggle());

    // Recalls the selected scene and confirms it. The page must be open, as the button is looked
    // up on it, and the recall closes the window, so openPage() has to come before the next one.
    auto recall = [&]
    {
        click (action ("RECALL SELECTED SCENE"));
        ASSERT_FALSE (dialogs.pending.empty());
        EXPECT_EQ (dialogs.requests.back().title, "Recall scene");
        dialogs.answer (1);
        // The recall may go on after the answer; the engine is read only once m.rackBusy is off.
        ASSERT_TRUE (velktest::pumpUntil ([this] { return !m.rackBusy; }, 20000));
    };

    recall();
    // The engine holds gains, not fader positions, so the expected 40 and 90 go through the same
    // fader law before they are compared.
    EXPECT_FLOAT_EQ (engine.inputFaderGain[2].load(), faderPositionToGain (40.0f));
    EXPECT_FLOAT_EQ (engine.inputFaderGain[5].load(), faderPositionToGain (90.0f)) << "its box was on";
    EXPECT_FALSE (patchedToMasterL()) << "OUTPUT PATCH SAFE";
    EXPECT_TRUE (m.phonesOn);
    EXPECT_FALSE (console.getPageWindow()->isVisible()) << "a recall closes the page window";

    openPage();
    // With the output toggle off again, the same scene now brings back both the output patch and
    // the phones setting. Strip 5 is still safe, so its fader stays at 90.
    click (outputSafeToggle());
    recall();
    EXPECT_TRUE (patchedToMasterL());
    EXPECT_FALSE (m.phonesOn);
    EXPECT_FLOAT_EQ (engine.inputFaderGain[5].load(), faderPositionToGain (90.0f));
}

TEST_F (ScenePages, StoreToSelectedKeepsTheNameAndDeletingTheActiveSceneSaysSo)
{
    openPage();
    click (action ("STORE NEW SCENE"));
    velktest::pump (80);
    click (action ("STORE NEW SCENE"));
    velktest::pump (80);
    // Both scenes got default names from the store. This one gets a name that a store wouldn't
    // produce, so finding it afterwards shows that storing over a scene replaces its data and not
    // its name.
    m.sceneBank.set (1, SessionCapture::makeObject ({{"name", "Encore"}, {"data", m.sceneBank[1]["data"]}}));
    m.tempo = 133.0;

    click (action ("STORE TO SELECTED SCENE"));
    ASSERT_EQ (dialogs.requests.back().title, "Store scene");
    dialogs.answer (1);
    EXPECT_EQ (SceneBankActions::sceneName (console, 1), "Encore");
    EXPECT_EQ ((double)m.sceneBank[1]["data"]["bpm"], 133.0);

    ASSERT_TRUE (velktest::pumpUntil ([&] { return page() != nullptr && sceneButtons().size() == 2; }, 2000));
    // The store above left scene 1 both active and selected, so this deletes the active scene: the
    // title can no longer name it, and the selection is cleared and not passed on to Scene 1.
    click (action ("DELETE SELECTED SCENE"));
    ASSERT_EQ (dialogs.requests.back().title, "Delete scene");
    dialogs.answer (1);
    EXPECT_EQ (titleButton().getButtonText(), "Unstored / scene deleted");
    // The file is polled because it may be written after the dialog's answer returns.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return bankFile()["sceneBank"].size() == 1; }, 2000));
    EXPECT_EQ (sceneButtons().size(), 1u);
    EXPECT_EQ (rowText (0), "SELECTED SCENE / SELECT A SCENE");
}

// A store makes its scene the active one, which the close dialog's SAVE
// writes into: the title names it, as after a recall or a rename, and the
// page marks the same scene [ACTIVE].
TEST_F (ScenePages, TheTitleNamesTheSceneAStoreMadeActive)
{
    addScenes ({"Intro", "Verse", "Scene 3"});
    // Starts with the title, the active scene and the selection all on the third scene, so each
    // later change of the title has to come from a store.
    m.activeScene = m.selectedScene = 2;
    titleButton().setButtonText ("Scene 3"); // as a resumed start shows it
    openPage();

    // Returns the caption of the first scene marked active, or an empty string when none is, so
    // that a missing mark fails the comparison and not the lookup.
    auto activeScene = [this]
    {
        for (auto* button : sceneButtons())
            if (button->getButtonText().endsWith ("[ACTIVE]"))
                return button->getButtonText();

        return juce::String();
    };

    click (action ("STORE NEW SCENE"));
    // The title's number isn't padded: the fourth scene is "4 / Scene 4" here and "04 / Scene 4"
    // on the page.
    EXPECT_EQ (titleButton().getButtonText(), "4 / Scene 4");
    ASSERT_TRUE (velktest::pumpUntil ([&] { return page() != nullptr && sceneButtons().size() == 4; }, 2000));
    EXPECT_EQ (activeScene(), "04 / Scene 4  [ACTIVE]");

    // Intro chosen on the page, STORE TO SELECTED SCENE, YES.
    click (*sceneButtons()[0]);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return page() != nullptr && rowText (0) == "SELECTED SCENE / Intro"; }, 2000));
    click (action ("STORE TO SELECTED SCENE"));
    ASSERT_EQ (dialogs.requests.back().title, "Store scene");
    dialogs.answer (1);
    EXPECT_EQ (titleButton().getButtonText(), "1 / Intro");
    ASSERT_TRUE (velktest::pumpUntil ([&] { return page() != nullptr && activeScene() == "01 / Intro  [ACTIVE]"; }, 2000));

    // The close dialog's SAVE goes into the scene the title names.
    m.tempo = 141.0;
    // The changed tempo marks where the save goes: scene 0, made active by the last store, must
    // get 141, and scene 3, active before it, must not. The quit is counted by the dialogs
    // recorder, so the test runs on after it.
    console.requestClose();
    ASSERT_EQ (dialogs.requests.back().title, "Close VELK Native");
    dialogs.answer (1);
    EXPECT_EQ (dialogs.quits, 1) << dialogs.requests.back().message;
    EXPECT_EQ ((double)m.sceneBank[0]["data"]["bpm"], 141.0);
    EXPECT_NE ((double)m.sceneBank[3]["data"]["bpm"], 141.0);
}

TEST_F (ScenePages, BusyOrWithoutASelectionTheButtonsHoldBack)
{
    addScenes ({"Intro", "Verse"});

    // While a plug-in job runs the page still opens; its stores refuse.
    for (auto flag : {&nativeUI::MixerModel::rackBusy, &nativeUI::MixerModel::scanBusy})
    {
        // The flag is a pointer to a member of the model, so the same checks run once for each
        // kind of job. It is cleared at the end of the round, so the second round tests its own
        // flag alone.
        m.*flag = true;
        m.selectedScene = 1;
        openPage();

        for (auto* text : {"STORE NEW SCENE", "STORE TO SELECTED SCENE"})
        {
            // Requests pile up across clicks, so each click is measured against the count before
            // it: a refused store adds exactly one message.
            const auto asked = dialogs.requests.size();
            click (action (text));
            ASSERT_EQ (dialogs.requests.size(), asked + 1) << text;
            EXPECT_EQ (dialogs.requests.back().message, "Tunggu proses plugin selesai.") << text;
        }

        for (auto* text : {"RECALL SELECTED SCENE", "RENAME SELECTED SCENE", "DELETE SELECTED SCENE"})
        {
            // These three hold back silently: no question, no message and, as checked below, no
            // text box.
            const auto asked = dialogs.requests.size();
            click (action (text));
            EXPECT_EQ (dialogs.requests.size(), asked) << text;
        }

        EXPECT_TRUE (texts.requests.empty());
        EXPECT_EQ (m.sceneBank.size(), 2);
        m.*flag = false;
    }

    // No selection: nothing asks, nothing changes.
    m.selectedScene = -1;
    openPage();

    for (auto* text : {"STORE TO SELECTED SCENE", "RECALL SELECTED SCENE", "RENAME SELECTED SCENE", "DELETE SELECTED SCENE"})
        click (action (text));

    // The four are the refusals from the busy rounds, two stores for each of two flags. The clicks
    // without a selection must have added none.
    EXPECT_EQ (dialogs.requests.size(), 4u);
    EXPECT_TRUE (texts.requests.empty());
    EXPECT_EQ (m.sceneBank.size(), 2);
}

TEST_F (ScenePages, RenameTrimsCutsAndIgnoresWhatItMust)
{
    addScenes ({"Intro", "Verse"});
    m.activeScene = 1;
    const juce::String longName = juce::String::repeatedString ("x", 200);

    const struct
    {
        // The box's result: 1 is SAVE and 0 is CANCEL.
        int button;
        juce::String typed;
        // Whether a job starts between the opening of the box and its answer. It can't be running
        // earlier, since the rename button opens no box while one is.
        bool busyMeanwhile;
        juce::String name;
    } cases[] = {
        {1, "  Encore  ", false, "Encore"}, {1, longName, false, longName.substring (0, 128)},
        {1, "   ", false, "Verse"},         {0, "Dropped", false, "Verse"},
        {1, "Dropped", true, "Verse"},
    };

    for (const auto& c : cases)
    {
        // An earlier case may have renamed the scene, so its name is put back while its data is
        // kept.
        m.sceneBank.set (1, SessionCapture::makeObject ({{"name", "Verse"}, {"data", m.sceneBank[1]["data"]}}));
        // A text no rename would produce: if it is still there after the answer, the title was
        // left alone.
        titleButton().setButtonText ("UNSTORED MIX");
        m.selectedScene = 1;
        openPage();
        click (action ("RENAME SELECTED SCENE"));
        ASSERT_EQ (texts.pending.size(), 1u) << c.typed;

        const auto& r = texts.requests.back();
        EXPECT_EQ (r.title, "Rename scene");
        EXPECT_EQ (r.message, "Nama scene");
        EXPECT_EQ (r.fieldName, "name");
        EXPECT_EQ (r.text, "Verse");
        EXPECT_EQ (r.buttons, juce::StringArray ({"SAVE", "CANCEL"}));

        m.scanBusy = c.busyMeanwhile;
        // The 200 characters are cut to 128, the outer spaces are trimmed, and a name of spaces
        // alone changes nothing, as do CANCEL and a job that started meanwhile.
        texts.answer (c.button, c.typed);
        m.scanBusy = false;

        EXPECT_EQ (SceneBankActions::sceneName (console, 1), c.name) << c.typed;
        const bool renamed = c.name != "Verse";
        // Scene 1 is the active one, so renaming it must reach the title too, as "2 / Encore" in
        // the first case.
        EXPECT_EQ (titleButton().getButtonText(), renamed ? "2 / " + c.name : juce::String ("UNSTORED MIX")) << c.typed;

        if (renamed)
            EXPECT_EQ (bankFile()["sceneBank"][1]["name"].toString(), c.name);

        // Lets page changes posted by the answer run now, so they don't land on the page that the
        // next case opens.
        velktest::pump (80);
    }
}

namespace
{
// The name label of a strip the console shows now, or nullptr.
juce::Label* nameLabelOf (Console& c, int stripId)
{
    // Only strips of the layer on show have a label here, so select the strip's layer first.
    for (auto& strip : c.getSurface().getStrips())
        if (strip->getStripId() == stripId)
            return &strip->name;

    return nullptr;
}

// The layer (of the first three) that shows a strip.
int layerShowing (int stripId)
{
    for (int layer = 0; layer < 3; ++layer)
        for (int id : nativeUI::Layers::stripIdsForLayer (layer))
            if (id == stripId)
                return layer;

    // A strip on none of the three layers gives -1, which is no layer to select.
    return -1;
}

// A name typed into a strip's name label and confirmed, as its editor hands it on.
void renameByLabel (Console& c, int stripId, const juce::String& name)
{
    // Selecting the layer comes first because the label may not exist until then. The assertions
    // leave only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    c.selectLayer (layerShowing (stripId));
    auto* label = nameLabelOf (c, stripId);
    ASSERT_NE (label, nullptr) << "strip " << stripId << " is not shown";
    label->showEditor();
    ASSERT_NE (label->getCurrentTextEditor(), nullptr);
    label->getCurrentTextEditor()->setText (name, false);
    // False means that the typed text is kept and not discarded, which is how the label passes the
    // new name on.
    label->hideEditor (false);
}
} // namespace

// Changes made elsewhere while the page shows: channels renamed here and on
// the second monitor, scenes stored and deleted there. The open page follows
// without a touch on it (its grid names, its scene buttons and what they
// select), stays where the user has it, and is not opened when closed.
TEST_F (ScenePages, TheOpenPageFollowsNamesAndScenesChangedElsewhere)
{
    addScenes ({"Intro", "Verse"});
    m.selectedScene = 1;
    openPage();
    ASSERT_EQ (m.strips[2].name, "CH 03");
    ASSERT_EQ (m.strips[32].name, "CH 33");

    // Shares the first console's model: a rename typed here shows up in m.strips, and from there
    // the first console has to pick it up.
    Console second (false, &console);
    ASSERT_NO_FATAL_FAILURE (renameByLabel (console, 2, "Kick"));
    ASSERT_NO_FATAL_FAILURE (renameByLabel (second, 32, "Snare"));
    ASSERT_EQ (m.strips[2].name, "Kick");
    ASSERT_EQ (m.strips[32].name, "Snare");
    // The open page catches up on the console's tick and not at the change itself, so each change
    // below is followed by a tick with a later time.
    tickAt (40.0);

    auto gridLabels = [this] { return dynamic_cast<nativeUI::AssignmentBoxes&> (boxes()).getLabels(); };
    EXPECT_EQ (gridLabels()[2], "Kick");
    EXPECT_EQ (gridLabels()[32], "Snare");
    EXPECT_EQ (gridLabels()[3], m.strips[3].name);

    // The recall-safe page's boxes as well.
    click (action ("EDIT RECALL SAFES"));
    auto* safes = dynamic_cast<nativeUI::RoutePanel*> (shownPage());
    ASSERT_NE (safes, nullptr);
    ASSERT_NO_FATAL_FAILURE (renameByLabel (second, 32, "Snare 2"));
    tickAt (80.0);
    // The panel found before the rename is read again after the tick, so this page must take the
    // new name in place; replacing it would leave the pointer dangling.
    EXPECT_EQ (dynamic_cast<nativeUI::AssignmentBoxes&> (*safes->getRows()[1]).getLabels()[32], "Snare 2");
    click (console.getPageWindow()->getBackButton());
    ASSERT_NE (page(), nullptr);

    auto& window = *console.getPageWindow();
    window.setTopLeftPosition (window.getPosition() + juce::Point<int> (31, 17)); // dragged by the user
    // Kept to show at the end that the rebuilds below neither move nor resize the window.
    const auto placed = window.getBounds();

    // The second monitor's console stores a scene and deletes the first.
    auto captions = [this]
    {
        juce::StringArray texts;

        for (auto* b : sceneButtons())
            texts.add (b->getButtonText() + (b->getToggleState() ? " (selected)" : ""));

        return texts.joinIntoString (" | ");
    };

    // A touch on the second monitor's own scene page.
    auto onSecond = [&second] (const juce::String& text)
    {
        // Opens the page afresh on each call, so its buttons match the bank as it is now. Action
        // buttons are matched by their whole caption, scene rows by their start, because a row may
        // end in [ACTIVE].
        second.showSceneBank();
        velktest::pump (80);
        auto* secondPage = dynamic_cast<SceneBankPage*> (second.getPageWindow()->getContentComponent());
        ASSERT_NE (secondPage, nullptr);

        for (auto* b : secondPage->getButtons())
            if (b->getButtonText() == text)
                return click (*b);

        for (auto& row : secondPage->left.getRows())
            if (auto* b = dynamic_cast<juce::TextButton*> (row.get()); b != nullptr && b->getButtonText().startsWith (text))
                return click (*b);

        FAIL() << "no " << text << " on the second monitor's page";
    };

    ASSERT_NO_FATAL_FAILURE (onSecond ("STORE NEW SCENE"));
    tickAt (120.0);
    ASSERT_NE (page(), nullptr);
    // Selection and active scene are shared too: the store on the second console lights and marks
    // its new scene on this page.
    EXPECT_EQ (captions(), "01 / Intro | 02 / Verse | 03 / Scene 3  [ACTIVE] (selected)");
    EXPECT_EQ (rowText (0), "SELECTED SCENE / Scene 3");
    EXPECT_EQ (gridLabels()[32], "Snare 2");

    ASSERT_NO_FATAL_FAILURE (onSecond ("01 / Intro"));
    ASSERT_NO_FATAL_FAILURE (onSecond ("DELETE SELECTED SCENE"));
    ASSERT_EQ (dialogs.requests.back().title, "Delete scene");
    dialogs.answer (1);
    ASSERT_EQ (m.sceneBank.size(), 2);
    tickAt (160.0);
    // With Intro gone the others move up one: Verse goes from 02 to 01, and Scene 3 from 03 to 02
    // with its [ACTIVE] mark. The deleted scene was the selected one, so nothing is lit.
    EXPECT_EQ (captions(), "01 / Verse | 02 / Scene 3  [ACTIVE]");
    EXPECT_EQ (rowText (0), "SELECTED SCENE / SELECT A SCENE");

    EXPECT_EQ (window.getBounds(), placed) << "the page window moved";
    EXPECT_TRUE (console.getPageHistoryTitles().isEmpty()) << "a followed change is no history";

    // Each button selects the scene it names.
    click (*sceneButtons()[1]);
    // Scene 3 had index 2 before the deletion. A button still holding its old index would select
    // past the end of the two scenes left.
    EXPECT_EQ (m.selectedScene, 1);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return page() != nullptr && rowText (0) == "SELECTED SCENE / Scene 3"; }, 2000));

    // Closed, it stays closed.
    window.closeButtonPressed();
    ASSERT_FALSE (window.isVisible());
    m.strips[2].name = "Kick 2";
    // A renamed strip and an added scene are both changes an open page would follow, so the tick
    // after them has a reason to rebuild, and must still leave the hidden window hidden.
    SceneBankActions::addScene (console, "Outro", m.sceneBank[0]["data"]);
    tickAt (200.0);
    velktest::pump (80);
    EXPECT_FALSE (window.isVisible()) << "a change opened the page";
}
