// The console's page window: history, BACK, close and its hold, ownership of
// pages whose own buttons present others, and its geometry.

#include "ComponentSearch.h"
#include "ConsoleTestWindow.h"
#include "DesktopTools.h"
#include "SurfaceTestSupport.h"
#include "UiTestSupport.h"
#include "ui/pages/RoutingDialog.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::RoutingDialog;

// A page that says whether it still exists.
juce::Component* makePage (juce::Component::SafePointer<juce::Component>* watch = nullptr, int w = 300, int h = 200)
{
    // Returned as a bare pointer because the console takes ownership when the page is presented.
    // The watch turns null when the page is deleted, which is how the tests see when that happens.
    auto* page = new juce::Component();
    page->setSize (w, h);

    if (watch != nullptr)
        *watch = page;

    return page;
}

// Presents plain components under chosen titles and watches the history, the window and the
// lifetime of each page. Pages are deleted from the message queue and not inside the call, so the
// tests look once before and once after pumpOnce.
class PageWindow : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // display.
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
    }

    // Valid only after a first presentation, as the pointer is not checked.
    RoutingDialog& window() { return *console.getPageWindow(); }
    juce::Component* shown() { return window().getContentComponent(); }

    void present (const juce::String& title, juce::Component::SafePointer<juce::Component>* watch = nullptr)
    {
        console.presentRouting (makePage (watch), title);
    }
};
} // namespace

// The page on show is not part of the history: with 18 pages presented, 17 are behind the current
// one, and the limit of 16 drops PAGE 1.
TEST_F (PageWindow, keepsAHistoryOfSixteenDistinctTitlesAndReplacesTheSameTitle)
{
    std::vector<juce::Component::SafePointer<juce::Component>> pages (18);

    for (int i = 0; i < 18; ++i)
        present ("PAGE " + juce::String (i + 1), &pages[(size_t)i]);

    juce::StringArray expected;

    for (int i = 2; i <= 17; ++i)
        expected.add ("PAGE " + juce::String (i));

    EXPECT_EQ (console.getPageHistoryTitles(), expected);
    EXPECT_NE (pages[0].getComponent(), nullptr) << "never deleted inside the call";
    velktest::pumpOnce();
    EXPECT_EQ (pages[0].getComponent(), nullptr) << "the oldest page is dropped";

    for (int i = 1; i < 18; ++i)
        EXPECT_NE (pages[(size_t)i].getComponent(), nullptr) << i;

    // The same title again: replaced, not stacked.
    juce::Component::SafePointer<juce::Component> again;
    // The page replaced here is the one on show, so the history stays as it was and only the old
    // instance goes.
    present ("PAGE 18", &again);
    EXPECT_EQ (console.getPageHistoryTitles(), expected);
    EXPECT_EQ (shown(), again.getComponent());
    velktest::pumpOnce();
    EXPECT_EQ (pages[17].getComponent(), nullptr);

    // A title differing only in case is another page.
    present ("page 18");
    // The new title pushes PAGE 18 to the newest place, index 15, and the full history loses PAGE
    // 2, which is pages[1].
    EXPECT_EQ (console.getPageHistoryTitles().size(), 16);
    EXPECT_EQ (console.getPageHistoryTitles()[15], "PAGE 18");
    velktest::pumpOnce();
    EXPECT_EQ (pages[1].getComponent(), nullptr);
}

// Going back must show the very same component, with the text typed into it, and must delete the
// page that was left.
TEST_F (PageWindow, backPostsAndShowsTheSameInstanceWithItsState)
{
    auto* first = new juce::Component();
    first->setSize (400, 300);
    auto* editor = new juce::TextEditor();
    editor->setBounds (0, 0, 400, 30);
    first->addAndMakeVisible (editor);
    editor->setText ("typed so far");
    console.presentRouting (first, "FIRST");

    juce::Component::SafePointer<juce::Component> second;
    present ("SECOND", &second);
    EXPECT_EQ (console.getPageHistoryTitles(), juce::StringArray ("FIRST"));

    // Called directly and not through a click, so nothing but the handler runs before the next
    // check.
    window().getBackButton().onClick();
    EXPECT_EQ (shown(), second.getComponent()) << "BACK never switches inside its click";
    EXPECT_EQ (window().getName(), "SECOND");

    velktest::pumpOnce();
    EXPECT_EQ (shown(), first);
    EXPECT_EQ (window().getName(), "FIRST");
    EXPECT_EQ (editor->getText(), "typed so far");
    EXPECT_TRUE (console.getPageHistoryTitles().isEmpty()) << "nothing is pushed going back";
    EXPECT_EQ (second.getComponent(), nullptr);

    // BACK with an empty history hides without the close action.
    window().getBackButton().onClick();
    velktest::pumpOnce();
    EXPECT_FALSE (window().isVisible());
    // Only closing starts the hold. Going back past the first page hides the window but leaves the
    // hold at 0.
    EXPECT_EQ (console.getCustomEditHoldUntil(), 0.0);
    EXPECT_EQ (shown(), first) << "the page stays until the next presentation";
}

TEST_F (PageWindow, closeStartsTheCustomEditHoldAndTheNextPresentationStartsAFreshHistory)
{
    juce::Component::SafePointer<juce::Component> a, b;
    present ("A", &a);
    present ("B", &b);
    // Fixes the console's clock, so the end of the hold can be checked exactly: 10000 + 750 =
    // 10750.
    now = 10000.0;
    window().closeButtonPressed();

    EXPECT_FALSE (window().isVisible());
    EXPECT_EQ (console.getCustomEditHoldUntil(), 10750.0);

    struct Step
    {
        double at;
        bool held;
    };

    // The end itself is no longer held: 10749 is the last step inside, 10750 the first one
    // outside.
    for (auto step : {Step{10000.0, true}, Step{10749.0, true}, Step{10750.0, false}, Step{20000.0, false}})
    {
        now = step.at;
        EXPECT_EQ (console.isCustomEditHeld(), step.held) << step.at;
    }

    EXPECT_EQ (console.getPageHistoryTitles(), juce::StringArray ("A")) << "closing keeps the history until the next page";

    present ("C");
    EXPECT_TRUE (console.getPageHistoryTitles().isEmpty());
    EXPECT_TRUE (window().isVisible());
    velktest::pumpOnce();
    // One page was in the history and the other was on show when the window closed; the fresh
    // start deletes both.
    EXPECT_EQ (a.getComponent(), nullptr);
    EXPECT_EQ (b.getComponent(), nullptr);
}

TEST_F (PageWindow, theRootPageAlwaysStartsAFreshHistory)
{
    present ("A");
    present ("B");
    // The call returns the value it replaces, which is put back after the presentation. Left on,
    // it would make the later page a root as well.
    const bool before = console.setPresentingRootPage (true);
    present ("SETUP / AUDIO ENGINE");
    console.setPresentingRootPage (before);

    EXPECT_TRUE (console.getPageHistoryTitles().isEmpty());
    // Normal stacking resumes, with the root page as the oldest entry.
    present ("SETUP / AUDIO DEVICE");
    EXPECT_EQ (console.getPageHistoryTitles(), juce::StringArray ("SETUP / AUDIO ENGINE"));
}

// Covers the two ways a page can be thrown out by its own button: replaced under the same title,
// or cleared away with the history by the root page.
TEST_F (PageWindow, aPageWhoseButtonReplacesItOutlivesItsOwnClick)
{
    struct Case
    {
        const char* what;
        const char* title;
        bool root;
    };

    for (auto c : {Case{"its own title", "PAGE", false}, Case{"the setup page", "SETUP / AUDIO ENGINE", true}})
    {
        present ("BEFORE");
        auto* page = new juce::Component();
        page->setSize (300, 200);
        auto* button = new juce::TextButton ("GO");
        page->addAndMakeVisible (button);
        juce::Component::SafePointer<juce::Component> watch (page);
        bool aliveAfterPresent = false;

        // The running lambda belongs to the button, which belongs to the page. If the presentation
        // deleted the page at once, the lines after it would read captures that no longer exist.
        button->onClick = [this, c, &watch, &aliveAfterPresent]
        {
            const bool before = console.setPresentingRootPage (c.root);
            console.presentRouting (makePage(), c.title);
            console.setPresentingRootPage (before);
            aliveAfterPresent = watch != nullptr;
        };

        console.presentRouting (page, "PAGE");
        button->onClick();
        EXPECT_TRUE (aliveAfterPresent) << c.what;
        EXPECT_NE (watch.getComponent(), nullptr) << c.what;
        EXPECT_EQ (window().getName(), c.title);
        velktest::pumpOnce();
        EXPECT_EQ (watch.getComponent(), nullptr) << c.what << ": gone after the next message";
    }
}

// The window adds 4 pixels on the left, right and bottom and 42 on top, so a page of 700 x 520
// needs 708 x 566.
TEST_F (PageWindow, placesThePageUnderBackAndKeyboard)
{
    console.presentRouting (makePage (nullptr, 700, 520), "SETUP / AUDIO DEVICE");
    auto& w = window();

    EXPECT_EQ (w.getWidth(), 708);
    EXPECT_EQ (w.getHeight(), 566);
    EXPECT_EQ (shown()->getBounds(), juce::Rectangle<int> (4, 42, 700, 520));
    EXPECT_EQ (w.getBackButton().getBounds(), juce::Rectangle<int> (8, 4, 130, 28));
    EXPECT_EQ (w.getKeyboardButton().getBounds(), juce::Rectangle<int> (146, 4, 110, 28));
    // A higher child index is further in front, so the page cannot cover the keyboard button.
    EXPECT_GT (w.getIndexOfChildComponent (&w.getKeyboardButton()), w.getIndexOfChildComponent (shown()));
    // Pressing the button must not take the focus from the text field the keyboard is meant to
    // type into.
    EXPECT_FALSE (w.getKeyboardButton().getWantsKeyboardFocus());
    EXPECT_FALSE (w.getKeyboardButton().getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_TRUE (w.isResizable());
    EXPECT_TRUE (w.isAlwaysOnTop());
    EXPECT_TRUE (w.isOnDesktop());
    EXPECT_TRUE (w.escapeKeyPressed()) << "Escape runs the close button";
    EXPECT_FALSE (w.isVisible());
    EXPECT_GT (console.getCustomEditHoldUntil(), 0.0);

    // The window's own resizing gives the content what is left.
    console.presentRouting (makePage(), "OTHER");
    w.setSize (500, 400);
    // 500 - 8 = 492 and 400 - 46 = 354. In the 6 x 40 window below both differences are negative
    // and become 0.
    EXPECT_EQ (shown()->getBounds(), juce::Rectangle<int> (4, 42, 492, 354));
    w.setSize (6, 40);
    EXPECT_EQ (shown()->getBounds(), juce::Rectangle<int> (4, 42, 0, 0));
}

// A page shown again in a window that is up (the scene page after STORE NEW
// SCENE) leaves the window where the display has it: it is centred as at its
// first showing, its frame's corner where the centre puts it, never its own
// corner there, which moved it up by its title bar.
TEST_F (PageWindow, aPageShownAgainLeavesItsWindowWhereItStands)
{
    velktest::ConsoleTestWindow main (console, "VELK KORVAN");
    main.setContentComponentSize (1440, 850);
    main.setCentrePosition (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre());
    main.setVisible (true);
    ASSERT_TRUE (velktest::placedOnDisplay (main));

    m.sceneStorage = true;
    console.showSceneBank();
    auto& w = window();
    ASSERT_TRUE (velktest::pumpUntil ([&w] { return w.isShowing(); }, 5000));
    ASSERT_TRUE (velktest::placedOnDisplay (w));
    const auto id = velktest::windowIdOf (w);
    // Taken once the window has settled, and of the frame with its title bar, since a shift by the
    // bar's height is what the test looks for.
    const auto frame = velktest::frameBounds (id);

    // Two rounds, so a window that only moves on a later showing is caught as well.
    for (int scenes = 1; scenes <= 2; ++scenes)
    {
        // Searched again in each round, because storing shows the page anew and the earlier button
        // may be gone.
        auto* store = velktest::findIn<juce::TextButton> (*shown(), [] (juce::TextButton& b) { return b.isShowing() && b.getButtonText() == "STORE NEW SCENE"; });
        ASSERT_NE (store, nullptr);
        ASSERT_EQ (velktest::clickOnShown (*store), "");
        ASSERT_TRUE (velktest::pumpUntil ([this, scenes] { return m.sceneBank.size() == scenes; }, 5000));
        // Gives a late move time to arrive; comparing at once could pass before the window jumps.
        velktest::pump (300);
        ASSERT_TRUE (velktest::placedOnDisplay (w));
        EXPECT_EQ (velktest::frameBounds (id), frame) << "after scene " << scenes;
    }

    main.setVisible (false);
    w.setVisible (false);
}

// Leaves one BACK waiting in the queue and keeps a copy of the close action, then destroys the
// console and lets both run. Getting to the end without a crash is the result.
TEST_F (PageWindow, callbacksDoNothingOnceTheConsoleIsGone)
{
    auto other = std::make_unique<nativeUI::Console> (false, nullptr);
    other->presentRouting (makePage(), "A");
    other->presentRouting (makePage(), "B");
    auto* w = other->getPageWindow();
    w->getBackButton().onClick();
    // A copy, because the window and its own callback go with the console.
    auto onClose = w->onClose;
    other.reset();
    onClose();
    velktest::pumpOnce();
    SUCCEED();
}

// The function page lookup must follow what is really visible. Function 15 finds the page window
// by its title while it is up and nothing once it is closed; function 42 finds the keyboard.
TEST_F (PageWindow, functionPagesReadTheRealPageAndKeyboardWindows)
{
    EXPECT_FALSE (console.functionPageWindows().pageWindowVisible);
    EXPECT_FALSE (console.functionPageWindows().keyboardVisible);

    present ("SETUP / AUDIO ENGINE");
    // A snapshot: it does not follow the windows, so the later checks ask the console again.
    auto w = console.functionPageWindows();
    EXPECT_TRUE (w.pageWindowVisible);
    EXPECT_EQ (w.pageWindowTitle, "SETUP / AUDIO ENGINE");
    EXPECT_EQ (nativeUI::openFunctionWindow (15, w), nativeUI::FunctionWindow::page);

    window().closeButtonPressed();
    EXPECT_EQ (nativeUI::openFunctionWindow (15, console.functionPageWindows()), nativeUI::FunctionWindow::none);

    console.showKeyboard();
    EXPECT_TRUE (console.functionPageWindows().keyboardVisible);
    EXPECT_EQ (nativeUI::openFunctionWindow (42, console.functionPageWindows()), nativeUI::FunctionWindow::keyboard);
}
