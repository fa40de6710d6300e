// The scene pages and the rename box as real windows on the test display,
// driven by real pointer events (xdotool): the box is modal for the console
// but lets the on-screen keyboard through, which types into its field. Over
// the console, the page window stays above it and the keyboard above both.
// Screenshots of the pages and the box are kept among the test artefacts.

#include "ConsoleTestWindow.h"
#include "DesktopTools.h"
#include "SurfaceTestSupport.h"
#include "UiTestSupport.h"

#include "engine/ChildProcessRunner.h"
#include "engine/DataFolder.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/console/Strip.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/scenes/SceneBankPage.h"
#include "ui/text/NativeKeyboard.h"
#include "ui/widgets/RoutePanel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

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
        if (auto* box = renameBox())
            box->exitModalState (0);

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

    // The box is modal; the on-screen keyboard may stand above it in the modal stack.
    juce::AlertWindow* renameBox()
    {
        auto& modals = *juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modals.getNumModalComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (modals.getModalComponent (i)))
                return box;

        return nullptr;
    }

    // RENAME SELECTED SCENE touched; the box once the display has it, and its field.
    void openRenameBox (juce::AlertWindow*& box, juce::TextEditor*& field)
    {
        clickOn (action ("RENAME SELECTED SCENE"));
        ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() != nullptr && renameBox()->isShowing(); }, 5000));
        box = renameBox();
        ASSERT_TRUE (velktest::placedOnDisplay (*box));
        field = box->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
    }

    juce::Button* boxButton (juce::AlertWindow& box, const juce::String& text)
    {
        for (auto* b : box.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (b); button != nullptr && button->getButtonText() == text)
                return button;

        return nullptr;
    }

    // Moves the keyboard window so that its window lands at topLeft on the
    // display, and waits until the display has it there.
    void moveKeyboard (juce::Point<int> topLeft)
    {
        auto* window = console.getKeyboardWindow();
        window->setTopLeftPosition (topLeft);
        ASSERT_TRUE (velktest::placedOnDisplay (*window)) << "the keyboard never reached its place on the display";
    }

    // SHOW touched on the console, until the page shows on the display; the
    // page is then dragged off the console's buttons, to the screen's corner.
    void touchShow()
    {
        clickOn (console.consoleButton (Console::showButton));
        ASSERT_TRUE (velktest::pumpUntil ([this] { return page() != nullptr && page()->isShowing(); }, 5000)) << "SHOW opened no page";
        auto* pageWindow = console.getPageWindow();
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        pageWindow->setTopLeftPosition (area.getBottomRight() - juce::Point<int> (pageWindow->getWidth(), pageWindow->getHeight()));
        ASSERT_TRUE (velktest::placedOnDisplay (*pageWindow));
    }

    // The console's KEYBOARD touched, until the keyboard shows on the display.
    void touchKeyboard()
    {
        clickOn (console.consoleButton (Console::keyboardButton));
        ASSERT_TRUE (
            velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboardWindow()->isShowing(); }, 5000))
            << "KEYBOARD opened no keyboard";
        ASSERT_TRUE (velktest::placedOnDisplay (*console.getKeyboardWindow(), 20000));
    }

    // The keyboard dragged over the lower right part of the page window, as a
    // user moves it out of the way of the page's buttons.
    void dragKeyboardOverThePage()
    {
        const auto page = console.getPageWindow()->getScreenBounds();
        auto* keys = console.getKeyboardWindow();
        ASSERT_NO_FATAL_FAILURE (moveKeyboard ({page.getRight() - keys->getWidth() - 40, page.getBottom() - keys->getHeight() - 40}));
    }

    // Whether the display stacks these windows of ours in this order, bottom
    // to top, within a few seconds (the window manager restacks in its own time).
    static bool stackedInOrder (const juce::Array<juce::Component*>& windows)
    {
        juce::Array<juce::int64> expected;

        for (auto* w : windows)
            expected.add (velktest::windowIdOf (*w).getLargeIntValue());

        return velktest::pumpUntil ([&] { return velktest::stackingOf (windows) == expected; }, 5000);
    }

    // The same windows as the display stacks them, by name.
    static juce::String stackedNames (const juce::Array<juce::Component*>& windows)
    {
        juce::StringArray names;

        for (auto id : velktest::stackingOf (windows))
            for (auto* w : windows)
                if (velktest::windowIdOf (*w).getLargeIntValue() == id)
                    names.add (w->getName());

        return "bottom to top: " + names.joinIntoString (", ");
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

    juce::AlertWindow* box = nullptr;
    juce::TextEditor* field = nullptr;
    ASSERT_NO_FATAL_FAILURE (openRenameBox (box, field));
    EXPECT_EQ (box->getName(), "Rename scene");
    EXPECT_EQ (field->getText(), "Verse");
    EXPECT_EQ (field->getPasswordCharacter(), 0);
    EXPECT_EQ (box->getNumButtons(), 2);
    // A touch on the field gives it the focus, as on the console's screen.
    clickOn (*field);
    EXPECT_TRUE (velktest::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 3000)) << "the field takes the focus";
    screenshot ("scene-rename-dialog.png");

    // The console is held off while the box is open ... The box is centred
    // on the screen and can cover the button where the window manager put the
    // page: the touch goes to a part of the button the box leaves free.
    auto& store = action ("STORE NEW SCENE");
    const auto storeArea = store.getScreenBounds().reduced (2);
    const auto boxArea = box->getScreenBounds();
    std::optional<juce::Point<int>> free;

    for (auto at :
         {storeArea.getCentre(), storeArea.getTopLeft(), storeArea.getTopRight(), storeArea.getBottomLeft(), storeArea.getBottomRight()})
        if (!free.has_value() && !boxArea.contains (at))
            free = at;

    if (!free.has_value())
    {
        // All of it: the box moves off the button, as a user would drag it.
        box->setTopLeftPosition (boxArea.getX(), store.getScreenBounds().getBottom() + 20);
        ASSERT_TRUE (velktest::placedOnDisplay (*box)) << "the box never reached its place on the display";
        free = storeArea.getCentre();
    }

    velktest::clickAt (*free);
    EXPECT_EQ (m.sceneBank.size(), 3);
    ASSERT_NE (renameBox(), nullptr);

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

TEST_F (SceneRenameWindow, theKeyboardStaysAboveTheRenameBoxAndItsKeysTypeWhereTheyCoverIt)
{
    console.showSceneBank();
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getPageWindow()->isShowing(); }, 5000));
    console.renameScene (1);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() != nullptr && renameBox()->isShowing(); }, 5000));
    auto* box = renameBox();
    ASSERT_TRUE (velktest::placedOnDisplay (*box));
    auto* field = box->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    // The window manager activates the page window when it maps it, however late.
    clickOn (*field);
    ASSERT_TRUE (velktest::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 5000));
    // The console learns the focused field on its tick, which a person's next
    // touch never beats: the touch on the page window takes the focus from the
    // box until the box is brought back to the front.
    tickAt (now + 50.0);

    // KEYBOARD while the box is open: the keyboard opens above it.
    clickOn (console.getPageWindow()->getKeyboardButton());
    ASSERT_TRUE (
        velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboardWindow()->isShowing(); }, 5000));
    auto* keyboardWindow = console.getKeyboardWindow();
    auto* keyboard = console.getKeyboard();
    ASSERT_EQ (keyboard->getTarget(), field);

    // Over the middle of the box: "g" and "i" stand where the box is
    // (keysMiddle: between them, from the window's corner).
    const int g = 24, i = 17;
    const auto keysMiddle = (keyboard->getKey (g).getScreenBounds().getCentre() + keyboard->getKey (i).getScreenBounds().getCentre()) / 2 -
                            keyboardWindow->getScreenPosition();
    ASSERT_NO_FATAL_FAILURE (moveKeyboard (box->getScreenBounds().getCentre() - keysMiddle));
    ASSERT_TRUE (velktest::placedOnDisplay (*box));

    for (int key : {g, i})
        ASSERT_TRUE (box->getScreenBounds().reduced (4).contains (keyboard->getKey (key).getScreenBounds().getCentre())) << key;

    EXPECT_TRUE (velktest::pumpUntil ([&] { return velktest::stackedAbove (*keyboardWindow, *box); }, 5000))
        << "the display stacks the box above the keyboard";

    const auto shown = field->getText();
    const int caret = field->getCaretPosition();

    for (int key : {g, i, g})
        clickOn (keyboard->getKey (key));

    EXPECT_EQ (field->getText(), shown.substring (0, caret) + "gig" + shown.substring (caret));
    EXPECT_TRUE (velktest::stackedAbove (*keyboardWindow, *box)) << "a touch on a key lets the box come over the keyboard";
    EXPECT_TRUE (field->hasKeyboardFocus (false) || velktest::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 3000))
        << "the field keeps the focus";

    // The box's own touches still reach it: the field, then SAVE (the keyboard
    // moved off the buttons).
    ASSERT_NO_FATAL_FAILURE (moveKeyboard ({0, 700}));
    clickOn (*field);
    auto* save = boxButton (*box, "SAVE");
    ASSERT_NE (save, nullptr);
    clickOn (*save);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() == nullptr; }, 5000));
    EXPECT_EQ (SceneBankActions::sceneName (console, 1), shown.substring (0, caret) + "gig" + shown.substring (caret));

    // With the box gone, nothing is modal any more: the console takes touches.
    EXPECT_TRUE (velktest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000));
    EXPECT_TRUE (keyboardWindow->isShowing()) << "the keyboard stays open";

    // A box opened while the keyboard is open comes up under it too.
    console.renameScene (0);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() != nullptr && renameBox()->isShowing(); }, 5000));
    box = renameBox();
    ASSERT_TRUE (velktest::placedOnDisplay (*box));
    field = box->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    clickOn (*field);
    // The console's tick points the keyboard at the field that has the focus.
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            tickAt (now + 50.0);
            return keyboard->getTarget() == field && field->hasKeyboardFocus (false);
        },
        5000));
    ASSERT_NO_FATAL_FAILURE (moveKeyboard (box->getScreenBounds().getCentre() - keysMiddle));
    EXPECT_TRUE (velktest::pumpUntil ([&] { return velktest::stackedAbove (*keyboardWindow, *box); }, 5000))
        << "the new box stays over the keyboard";
    const auto first = field->getText();
    const int firstCaret = field->getCaretPosition();
    clickOn (keyboard->getKey (i));
    EXPECT_EQ (field->getText(), first.substring (0, firstCaret) + "i" + first.substring (firstCaret));

    // Closing the keyboard leaves the box modal and working.
    keyboardWindow->setVisible (false);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return juce::Component::getCurrentlyModalComponent() == box; }, 5000));
    ASSERT_TRUE (velktest::placedOnDisplay (*box));
    clickOn (*boxButton (*box, "CANCEL"));
    ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() == nullptr; }, 5000));
    EXPECT_EQ (SceneBankActions::sceneName (console, 0), "Intro");
}

TEST_F (SceneRenameWindow, eitherKeyboardButtonOpensTheKeyboardClearOfTheBoxAndItsEnterSaves)
{
    // The console in its own window, as on the show's screen.
    velktest::ConsoleTestWindow main (console, "VELK KORVAN");
    main.setTopLeftPosition (0, 40);
    main.setVisible (true);
    ASSERT_TRUE (velktest::placedOnDisplay (main));

    console.showSceneBank();
    ASSERT_TRUE (velktest::pumpUntil ([this] { return page() != nullptr && page()->isShowing(); }, 5000));
    auto* pageWindow = console.getPageWindow();
    // Off the console's KEYBOARD, as a user drags it.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    pageWindow->setTopLeftPosition (area.getBottomRight() - juce::Point<int> (pageWindow->getWidth(), pageWindow->getHeight()));
    ASSERT_TRUE (velktest::placedOnDisplay (*pageWindow));

    const struct
    {
        const char* what;
        juce::Button& keyboardButton;
    } ways[] = {
        {"the console's KEYBOARD", console.consoleButton (Console::keyboardButton)},
        {"the page's KEYBOARD", pageWindow->getKeyboardButton()},
    };

    int round = 0;

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        const auto typed = "gig" + juce::String (++round);

        if (auto* open = console.getKeyboardWindow())
            open->setVisible (false);

        juce::AlertWindow* box = nullptr;
        juce::TextEditor* field = nullptr;
        ASSERT_NO_FATAL_FAILURE (openRenameBox (box, field));
        clickOn (*field);
        ASSERT_TRUE (velktest::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 5000));
        // The console sees the focused field on its tick, which a person's next touch never beats.
        tickAt (now + 50.0);

        const juce::Array<juce::Component*> others{&main, pageWindow, box};
        const auto stacked = velktest::stackingOf (others);
        ASSERT_EQ (stacked.size(), 3);

        clickOn (way.keyboardButton);
        ASSERT_TRUE (
            velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboardWindow()->isShowing(); }, 5000));
        auto* keyboardWindow = console.getKeyboardWindow();
        auto* keyboard = console.getKeyboard();
        ASSERT_EQ (keyboard->getTarget(), field);
        ASSERT_TRUE (velktest::placedOnDisplay (*keyboardWindow, 20000));

        auto* save = boxButton (*box, "SAVE");
        auto* cancel = boxButton (*box, "CANCEL");
        ASSERT_NE (save, nullptr);
        ASSERT_NE (cancel, nullptr);
        EXPECT_EQ (velktest::coveredBy (*keyboardWindow, {field, save, cancel}), "");

        // Typed blind no longer: every key a real touch, then ENTER.
        for (int key : {43, 24, 17, 24}) // SELECT ALL, g, i, g
            clickOn (keyboard->getKey (key));

        clickOn (keyboard->getKey (round - 1)); // the round's digit
        EXPECT_EQ (field->getText(), typed);
        EXPECT_EQ (velktest::stackingOf (others), stacked) << "the keyboard restacked the other windows";

        clickOn (keyboard->getKey (47)); // ENTER
        ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() == nullptr; }, 5000)) << "ENTER left the box open";
        EXPECT_EQ (SceneBankActions::sceneName (console, 1), typed);
        EXPECT_EQ (velktest::stackingOf ({&main, pageWindow}), (juce::Array<juce::int64>{stacked[0], stacked[1]}));
    }
}

namespace
{
// The keyboard renamed a channel, then closed or left open: each its own
// test, as each alone runs about half a minute of real touches.
struct ChannelRenameRound
{
    const char* what;
    bool keyboardLeftOpen;
    const char* channelName;
    const char* sceneName;
};

class SceneRenameAfterChannelRenames : public SceneRenameWindow, public ::testing::WithParamInterface<ChannelRenameRound>
{
};
} // namespace

TEST_P (SceneRenameAfterChannelRenames, thePagesKeyboardTypesIntoTheRenameBoxNotTheChannel)
{
    // The whole console on the screen, as on the show's.
    velktest::ConsoleTestWindow main (console, "VELK KORVAN");
    main.setContentComponentSize (1440, 850);
    main.setTopLeftPosition (0, 40);
    main.setVisible (true);
    ASSERT_TRUE (velktest::placedOnDisplay (main));
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto& round = GetParam();

    {
        SCOPED_TRACE (round.what);

        // CH 01's name touched, then the console's KEYBOARD: the keys rename it.
        if (auto* page = console.getPageWindow())
            page->setVisible (false);

        if (auto* keys = console.getKeyboardWindow())
            keys->setVisible (false);

        console.selectChannel (0);
        tickAt (now + 50.0);
        juce::Label* name = nullptr;

        for (auto& strip : console.getSurface().getStrips())
            if (strip->getStripId() == 0)
                name = &strip->name;

        ASSERT_NE (name, nullptr);
        clickOn (*name);
        ASSERT_TRUE (velktest::pumpUntil ([name] { return name->isBeingEdited(); }, 5000));
        clickOn (console.consoleButton (Console::keyboardButton));
        ASSERT_TRUE (
            velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboardWindow()->isShowing(); }, 5000));
        auto* keyboard = console.getKeyboard();
        ASSERT_TRUE (keyboard->isRenaming());
        const juce::String channelName (round.channelName);

        clickOn (keyboard->getKey (43)); // SELECT ALL

        for (int i = 0; i < channelName.length(); ++i)
        {
            if (i == 0)
                clickOn (keyboard->getKey (40)); // SHIFT

            clickOn (
                keyboard->getKey (juce::String ("1234567890qwertyuiopasdfghjkl-zxcvbnm._/").indexOfChar (channelName.toLowerCase()[i])));

            if (i == 0)
                clickOn (keyboard->getKey (40));
        }

        clickOn (keyboard->getKey (47)); // ENTER
        ASSERT_TRUE (velktest::pumpUntil ([&] { return m.strips[0].name == channelName; }, 5000)) << m.strips[0].name;

        if (round.keyboardLeftOpen)
        {
            // Dragged to the top right, off the scene page.
            auto* keys = console.getKeyboardWindow();
            keys->setTopLeftPosition (area.getRight() - keys->getWidth(), area.getY() + 40);
            ASSERT_TRUE (velktest::placedOnDisplay (*keys));
        }
        else
        {
            console.getKeyboardWindow()->setVisible (false);
        }

        // SHOW, STORE NEW SCENE, RENAME SELECTED SCENE.
        clickOn (console.consoleButton (Console::showButton));
        ASSERT_TRUE (velktest::pumpUntil ([this] { return page() != nullptr && page()->isShowing(); }, 5000));
        auto* pageWindow = console.getPageWindow();
        ASSERT_TRUE (velktest::placedOnDisplay (*pageWindow));
        // Where the page window is centred at each showing of a page.
        const auto centred = pageWindow->getScreenPosition();
        pageWindow->setTopLeftPosition (area.getX(), area.getBottom() - pageWindow->getHeight());
        ASSERT_TRUE (velktest::placedOnDisplay (*pageWindow));
        const int scenes = m.sceneBank.size();
        // STORE NEW SCENE shows the page anew, centred again: the user
        // touches RENAME once the window stands there. On a busy machine the
        // window manager moves it late, and a touch aimed where it stood
        // meets the window moving from under it.
        const juce::Component::SafePointer<nativeUI::SceneBankPage> stored (page());
        clickOn (action ("STORE NEW SCENE"));
        ASSERT_TRUE (velktest::pumpUntil (
            [&]
            {
                return m.sceneBank.size() == scenes + 1 && stored == nullptr && page() != nullptr && page()->isShowing() &&
                       pageWindow->getScreenPosition() == centred && velktest::placedOnDisplay (*pageWindow, 0);
            },
            10000))
            << "the page was not shown anew where it is centred: " << pageWindow->getScreenBounds().toString() << ", centred at "
            << centred.toString() << ", the display " << velktest::windowBounds (velktest::windowIdOf (*pageWindow)).toString();

        // The console's tick is held from here until KEYBOARD is touched: on a
        // loaded machine the touch can come before the tick sees the new box.
        console.stopTimer();
        juce::AlertWindow* box = nullptr;
        juce::TextEditor* field = nullptr;
        ASSERT_NO_FATAL_FAILURE (openRenameBox (box, field));
        const int renamed = m.selectedScene;

        // The page's KEYBOARD, the field never touched.
        clickOn (pageWindow->getKeyboardButton());
        console.startTimerHz (25);
        ASSERT_TRUE (
            velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboardWindow()->isShowing(); }, 5000));
        keyboard = console.getKeyboard();
        auto* keyboardWindow = console.getKeyboardWindow();
        EXPECT_FALSE (keyboard->isRenaming()) << keyboardWindow->getName();
        EXPECT_EQ (keyboardWindow->getName(), "VELK KEYBOARD / Rename scene");
        ASSERT_EQ (keyboard->getTarget(), field) << "the keys would not reach the box";

        auto* save = boxButton (*box, "SAVE");
        auto* cancel = boxButton (*box, "CANCEL");
        ASSERT_NE (save, nullptr);
        ASSERT_NE (cancel, nullptr);
        EXPECT_TRUE (velktest::pumpUntil (
            [&] {
                return velktest::placedOnDisplay (*keyboardWindow, 0) &&
                       velktest::coveredBy (*keyboardWindow, {field, save, cancel}).isEmpty();
            },
            10000))
            << velktest::coveredBy (*keyboardWindow, {field, save, cancel});

        const juce::String sceneName (round.sceneName);
        clickOn (keyboard->getKey (43)); // SELECT ALL

        for (auto c : {sceneName[0], sceneName[1], sceneName[2]})
            clickOn (keyboard->getKey (juce::String ("1234567890qwertyuiopasdfghjkl-zxcvbnm._/").indexOfChar (c)));

        EXPECT_EQ (field->getText(), sceneName);
        clickOn (keyboard->getKey (47)); // ENTER
        ASSERT_TRUE (velktest::pumpUntil ([this] { return renameBox() == nullptr; }, 5000)) << "ENTER left the box open";
        EXPECT_EQ (SceneBankActions::sceneName (console, renamed), sceneName);
        EXPECT_EQ (m.strips[0].name, channelName) << "the keys renamed the channel";
    }
}

INSTANTIATE_TEST_SUITE_P (AfterChannelRenamesOnTheKeys, SceneRenameAfterChannelRenames,
                          ::testing::Values (ChannelRenameRound{"the keyboard closed after the renames", false, "Vox", "gig"},
                                             ChannelRenameRound{"the keyboard left open", true, "Bass", "set"}),
                          [] (const auto& info) { return std::string (info.param.keyboardLeftOpen ? "keyboardLeftOpen" : "keyboardClosed"); });

TEST_F (SceneRenameWindow, aScenePageRefreshLeavesTheKeyboardAboveThePageAndItsKeysTakeTheTouchesThere)
{
    velktest::ConsoleTestWindow main (console, "VELK KORVAN");
    main.setBounds (0, 40, console.getWidth(), console.getHeight());
    main.setVisible (true);
    ASSERT_TRUE (velktest::placedOnDisplay (main));

    ASSERT_NO_FATAL_FAILURE (touchShow());
    ASSERT_NO_FATAL_FAILURE (touchKeyboard());
    ASSERT_NO_FATAL_FAILURE (dragKeyboardOverThePage());
    auto* pageWindow = console.getPageWindow();
    auto* keyboardWindow = console.getKeyboardWindow();
    auto* keyboard = console.getKeyboard();

    // STORE NEW SCENE refreshes the page, which comes up where the page
    // window is placed at each opening.
    auto& store = action ("STORE NEW SCENE");
    ASSERT_EQ (velktest::coveredBy (*keyboardWindow, {&store}), "");
    juce::Component::SafePointer<nativeUI::SceneBankPage> before (page());
    clickOn (store);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return before == nullptr && page() != nullptr && page()->isShowing(); }, 5000))
        << "the page was not refreshed";
    EXPECT_EQ (m.sceneBank.size(), 4);
    EXPECT_TRUE (stackedInOrder ({&main, pageWindow, keyboardWindow})) << stackedNames ({&main, pageWindow, keyboardWindow});

    // SHIFT, with the keyboard over the refreshed page, takes the touch.
    ASSERT_TRUE (velktest::placedOnDisplay (*pageWindow));
    ASSERT_NO_FATAL_FAILURE (dragKeyboardOverThePage());
    auto& shift = keyboard->getKey (40);
    ASSERT_EQ (shift.getButtonText(), "SHIFT");
    ASSERT_TRUE (pageWindow->getScreenBounds().contains (shift.getScreenBounds().getCentre()));
    ASSERT_EQ (keyboard->getKey (20).getButtonText(), "a");
    EXPECT_EQ (velktest::clickOnShown (shift), "");
    EXPECT_EQ (keyboard->getKey (20).getButtonText(), "A") << "the touch never reached SHIFT";
}

TEST_F (SceneRenameWindow, aTouchOnTheConsoleLeavesThePageAboveItAndTheKeyboardAboveBoth)
{
    velktest::ConsoleTestWindow main (console, "VELK KORVAN");
    main.setBounds (0, 40, console.getWidth(), console.getHeight());
    main.setVisible (true);
    ASSERT_TRUE (velktest::placedOnDisplay (main));

    for (const auto* opening : {"the page's first opening", "the page closed and opened again"})
    {
        SCOPED_TRACE (opening);

        if (auto* open = console.getPageWindow(); open != nullptr && open->isVisible())
        {
            open->closeButtonPressed(); // its title bar's close button
            ASSERT_TRUE (velktest::pumpUntil ([open] { return !open->isShowing(); }, 5000));
        }

        ASSERT_NO_FATAL_FAILURE (touchShow());

        if (console.getKeyboardWindow() == nullptr)
        {
            ASSERT_NO_FATAL_FAILURE (touchKeyboard());
        }

        ASSERT_NO_FATAL_FAILURE (dragKeyboardOverThePage());

        auto* pageWindow = console.getPageWindow();
        auto* keyboardWindow = console.getKeyboardWindow();
        ASSERT_TRUE (stackedInOrder ({&main, pageWindow, keyboardWindow})) << stackedNames ({&main, pageWindow, keyboardWindow});

        // The console touched where neither window covers it.
        auto& selected = console.getSelectedLabel();
        ASSERT_EQ (velktest::coveredBy (*pageWindow, {&selected}), "");
        ASSERT_EQ (velktest::coveredBy (*keyboardWindow, {&selected}), "");
        clickOn (selected);

        EXPECT_TRUE (stackedInOrder ({&main, pageWindow, keyboardWindow})) << stackedNames ({&main, pageWindow, keyboardWindow});
    }
}
