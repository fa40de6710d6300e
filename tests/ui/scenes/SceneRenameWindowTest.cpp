// The scene pages and the rename box as real windows on the test display,
// driven by real pointer events (xdotool): the box is modal for the console
// but lets the on-screen keyboard through, which types into its field.
// Screenshots of the pages and the box are kept among the test artefacts.

#include "DesktopTools.h"
#include "SurfaceTestSupport.h"
#include "UiTestSupport.h"

#include "engine/ChildProcessRunner.h"
#include "engine/DataFolder.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/scenes/SceneBankPage.h"
#include "ui/text/NativeKeyboard.h"
#include "ui/widgets/RoutePanel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using nativeUI::Console;

// One real click on the middle of a component, handled by JUCE before this
// returns.
void clickOn (juce::Component& c, bool onTop = true)
{
    ASSERT_EQ (velktest::clickOnShown (c, onTop), "");
}

// What JUCE has still to paint is painted first, so that the image shows the
// windows as they are now.
void screenshot (const juce::String& name)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();

    velktest::syncMessages();
    const auto folder = velktest::buildDir().getChildFile ("artefacts");
    ASSERT_TRUE (folder.createDirectory());
    const auto shot = folder.getChildFile (name);
    shot.deleteFile();

    ChildProcessRunner import;
    ASSERT_TRUE (import.start ({"/usr/bin/import", "-window", "root", shot.getFullPathName()}));
    ASSERT_TRUE (import.waitForExit (20000));
    EXPECT_EQ (import.exitCode(), 0);
    EXPECT_GT (shot.getSize(), 1000) << name;
}

class SceneRenameWindow : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        getDataFolder().deleteRecursively();
        m.sceneStorage = true;

        for (auto* name : {"Intro", "Verse", "Encore"})
            m.sceneBank.add (SessionCapture::makeObject ({{"name", name}, {"data", SessionCapture::captureSession (console, false)}}));

        m.activeScene = 2;
        m.selectedScene = 1;
    }

    void TearDown() override
    {
        // A box left open by a failed check.
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);

        velktest::pump (100);
    }

    nativeUI::SceneBankPage* page() { return dynamic_cast<nativeUI::SceneBankPage*> (console.getPageWindow()->getContentComponent()); }

    juce::TextButton& action (const juce::String& text)
    {
        for (auto* b : page()->getButtons())
            if (b->getButtonText() == text)
                return *b;

        ADD_FAILURE() << "no button " << text;
        return *page()->getButtons()[0];
    }

    juce::AlertWindow* renameBox()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }
};
} // namespace

TEST_F (SceneRenameWindow, PagesAndTheRenameBoxWorkUnderRealClicks)
{
    console.showSceneBank();
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getPageWindow()->isShowing(); }, 5000));
    screenshot ("scene-bank-page.png");

    clickOn (action ("EDIT RECALL SAFES"));
    ASSERT_TRUE (
        velktest::pumpUntil ([this] { return console.getPageWindow()->getName() == "RECALL SAFE / click boxes to assign"; }, 5000));
    screenshot ("recall-safe-page.png");

    clickOn (console.getPageWindow()->getBackButton());
    ASSERT_TRUE (velktest::pumpUntil ([this] { return page() != nullptr && page()->isShowing(); }, 5000));

    clickOn (action ("RENAME SELECTED SCENE"));
    ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() != nullptr && renameBox()->isShowing(); }, 5000));
    auto* box = renameBox();
    EXPECT_EQ (box->getName(), "Rename scene");
    auto* field = box->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "Verse");
    EXPECT_EQ (field->getPasswordCharacter(), 0);
    EXPECT_EQ (box->getNumButtons(), 2);
    // A touch on the field gives it the focus, as on the console's screen.
    clickOn (*field);
    EXPECT_TRUE (velktest::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 3000)) << "the field takes the focus";
    screenshot ("scene-rename-dialog.png");

    // The console is held off while the box is open ...
    clickOn (action ("STORE NEW SCENE"), false);
    EXPECT_EQ (m.sceneBank.size(), 3);
    EXPECT_NE (renameBox(), nullptr);

    // ... but KEYBOARD opens the on-screen keyboard, which types into the field.
    clickOn (console.getPageWindow()->getKeyboardButton());
    ASSERT_TRUE (
        velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboardWindow()->isShowing(); }, 5000));
    EXPECT_TRUE (velktest::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 3000)) << "the field keeps the focus";
    // Out of the box's way, which the framework centres too.
    // The window manager moves it: clicks wait until the display has it there.
    auto* keyboardWindow = console.getKeyboardWindow();
    keyboardWindow->setTopLeftPosition (0, 700);
    ASSERT_TRUE (velktest::pumpUntil (
        [keyboardWindow]
        {
            const auto id = juce::String ((juce::pointer_sized_uint)keyboardWindow->getWindowHandle());
            return velktest::windowBounds (id).getPosition() == keyboardWindow->getScreenPosition();
        },
        5000))
        << "the keyboard never reached its place on the display";
    auto* keyboard = console.getKeyboard();

    for (int key : {43, 24, 17, 24}) // SELECT ALL, g, i, g
        clickOn (keyboard->getKey (key));

    EXPECT_EQ (field->getText(), "gig");

    juce::Button* save = nullptr;

    for (auto* b : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (b); button != nullptr && button->getButtonText() == "SAVE")
            save = button;

    ASSERT_NE (save, nullptr);
    clickOn (*save);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() == nullptr; }, 5000));
    EXPECT_EQ (SceneBankActions::sceneName (console, 1), "gig");
    ASSERT_TRUE (velktest::pumpUntil ([this] { return page() != nullptr && page()->left.getRows().size() == 8; }, 5000));
    EXPECT_EQ (dynamic_cast<juce::Label&> (*page()->left.getRows()[0]).getText(), "SELECTED SCENE / gig");
}
