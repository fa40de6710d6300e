// Consoles with top-level windows on the test display: the complete view on
// a second monitor, the secondary console's reduced tick, and the close
// request's dialog.

#include "ConsoleTestWindow.h"
#include "DesktopTools.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/console/CompleteConsoleWindow.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/text/Dialogs.h"

#include <gtest/gtest.h>

using nativeUI::Console;

//==============================================================================
// The complete view.

TEST (CompleteView, opensASecondaryConsoleOnTheSameEngineAndItsCloseButtonOnlyHidesIt)
{
    velktest::DialogRecorder dialogs;
    Console primary (false, nullptr);
    primary.selectLayer (5);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);

    primary.showCompleteView (display->userArea.getCentre(), false);
    auto* window = primary.getCompleteViewWindow();
    auto* second = primary.getSecondConsole();
    ASSERT_NE (window, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (window->getName(), "VELK KORVAN / Monitor 2");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff091115));
    EXPECT_EQ (window->getContentComponent(), second);
    EXPECT_EQ (second->getHost(), &primary);
    EXPECT_EQ (&second->getEngine(), &primary.getEngine());
    EXPECT_EQ (second->getCurrentLayer(), 5);
    EXPECT_FALSE (second->isChannelView());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    ASSERT_NE (window->getConstrainer(), nullptr);
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 1100);
    EXPECT_EQ (window->getConstrainer()->getMaximumHeight(), 16384);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return window->getBounds() == nativeUI::insetUserArea (*display); }, 5000))
        << window->getBounds().toString();

    second->model().editorSurfaceOwner = second;
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (primary.model().editorSurfaceOwner, nullptr);
    EXPECT_EQ (primary.getSecondConsole(), second);

    primary.showCompleteView (display->userArea.getCentre(), true);
    EXPECT_EQ (primary.getCompleteViewWindow(), window);
    EXPECT_EQ (primary.getSecondConsole(), second) << "the same secondary console is shown again";
    EXPECT_TRUE (second->isChannelView());
    EXPECT_TRUE (window->isVisible());

    // Asked on the secondary console, it moves its own window and switches its own view.
    window->setBounds (100, 100, 1200, 700);
    second->showCompleteView (display->userArea.getCentre(), false);
    EXPECT_FALSE (second->isChannelView());
    EXPECT_TRUE (velktest::pumpUntil ([&] { return window->getBounds() == nativeUI::insetUserArea (*display); }, 5000))
        << window->getBounds().toString();
    EXPECT_FALSE (primary.isChannelView());
}

TEST (CompleteView, goesAwayWithThePrimaryWhileTheEngineStaysHeld)
{
    velktest::DialogRecorder dialogs;
    auto primary = std::make_unique<Console> (false, nullptr);
    auto engine = primary->getEngineReference();
    primary->showCompleteView ({100, 100}, false);
    juce::Component::SafePointer<Console> second (primary->getSecondConsole());
    ASSERT_NE (second.getComponent(), nullptr);

    primary.reset();
    EXPECT_EQ (second.getComponent(), nullptr);
    EXPECT_EQ (engine.use_count(), 1);
    EXPECT_TRUE (engine->engineHold.load());
}

// The MIDI surface follows the layer chosen on either monitor; opening the
// second monitor on the primary's layer is no layer change.
TEST (CompleteView, aLayerChosenOnTheSecondMonitorBecomesTheSurfaceBank)
{
    velktest::DialogRecorder dialogs;
    Console primary (false, nullptr);
    primary.stopTimer(); // the test runs the primary's poll itself
    primary.selectLayer (1);
    primary.commitMidiBank();
    auto& bank = primary.getSurface().getPendingBank();
    ASSERT_FALSE (bank.pending);

    const auto range = [] (int first, int count)
    {
        std::vector<int> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back (first + i);
        return ids;
    };

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    primary.showCompleteView (display->userArea.getCentre(), false);
    auto* second = primary.getSecondConsole();
    ASSERT_NE (second, nullptr);
    EXPECT_FALSE (bank.pending) << "the second monitor opens on the primary's layer";
    EXPECT_EQ (primary.midi.midiBankStrips, range (16, 16));

    struct Case
    {
        int layer;
        std::vector<int> strips;
    };

    const Case cases[] = {{5, range (59, 10)}, {10, range (99, 8)}, {2, range (32, 16)}, {9, {48, 49, 50}}};
    int selected = 3;

    for (const auto& c : cases)
    {
        primary.model().selectedStrip = ++selected;
        second->consoleButton (Console::firstLayerButton + c.layer).triggerClick();
        velktest::pump (50);

        EXPECT_EQ (second->getCurrentLayer(), c.layer);
        EXPECT_EQ (primary.getCurrentLayer(), 1) << "the main window keeps its layer";
        ASSERT_TRUE (bank.pending) << c.layer;
        EXPECT_EQ (bank.strips, c.strips) << c.layer;
        EXPECT_EQ (bank.offset, 0);
        EXPECT_EQ (bank.selectedStrip, selected);

        // The primary's poll installs it.
        primary.timerCallback();
        EXPECT_FALSE (bank.pending);
        EXPECT_EQ (primary.midi.midiBankStrips, c.strips) << c.layer;
    }

    // Hidden and shown again: it takes the primary's layer, which offers nothing.
    primary.getCompleteViewWindow()->closeButtonPressed();
    primary.showCompleteView (display->userArea.getCentre(), false);
    EXPECT_EQ (second->getCurrentLayer(), 1);
    EXPECT_FALSE (bank.pending);
}

//==============================================================================
// The secondary console's tick.

TEST (SecondaryTick, aHiddenSecondaryStopsEarlyAndNeverDoesThePrimarysWork)
{
    velktest::DialogRecorder dialogs;
    Console primary (false, nullptr);
    Console secondary (false, &primary);
    double now = 0.0;
    secondary.setClock ([&now] { return now; });
    auto& m = primary.model();

    m.selectedStrip = 60;
    m.tempo = 90.0;
    now = 5000.0;
    secondary.timerCallback();
    EXPECT_NE (secondary.getSelectedLabel().getText(), "SELECTED\nBUS 02") << "hidden: no refresh";
    EXPECT_EQ (secondary.consoleButton (Console::tempoButton).getButtonText(), "120 BPM");
    EXPECT_EQ (m.cpuLoad.lastTime, -1000.0);

    // Shown on the desktop it follows the shared model, but the load
    // statistics stay the primary's work.
    secondary.addToDesktop (0);
    secondary.setVisible (true);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return secondary.isShowing(); }, 5000));
    secondary.timerCallback();
    EXPECT_EQ (secondary.getSelectedLabel().getText(), "SELECTED\nBUS 02");
    EXPECT_EQ (secondary.consoleButton (Console::tempoButton).getButtonText(), "90.0 BPM");
    EXPECT_EQ (m.cpuLoad.lastTime, -1000.0);
    secondary.removeFromDesktop();
}

//==============================================================================
// Dragging MIXER or CHANNEL out of the console.

namespace
{
// Presses the real pointer on a button, moves it by an offset in steps and
// releases it, through the X server, once the display has the button's window
// where JUCE has it and on top under the pointer (a window raised a moment ago
// may still stand under another on a loaded machine). Then waits for the
// state the gesture leads to.
void pressMoveRelease (juce::Button& button, juce::Point<int> offset, const std::function<bool()>& done, const char* what)
{
    auto& top = *button.getTopLevelComponent();
    ASSERT_TRUE (velktest::placedOnDisplay (top)) << what << ": the window is not where JUCE has it";

    const auto start = button.getScreenBounds().getCentre();
    velktest::runTool ({"xdotool", "mousemove", "--sync", juce::String (start.x), juce::String (start.y)});
    ASSERT_TRUE (velktest::pumpUntil ([&top] { return velktest::pointerIsOver (top); }, 10000))
        << what << ": the window is covered at " << start.toString();

    juce::StringArray args{velktest::findInPath ("xdotool"), "mousedown", "1"};

    for (int step = 1; step <= 4; ++step)
    {
        const auto at = start + offset * step / 4;
        args.addArray ({"sleep", "0.05", "mousemove", "--sync", juce::String (at.x), juce::String (at.y)});
    }

    args.addArray ({"sleep", "0.05", "mouseup", "1"});

    ChildProcessRunner xdotool;
    ASSERT_TRUE (xdotool.start (args));
    while (!xdotool.waitForExit (0))
        velktest::pump (10);

    EXPECT_TRUE (velktest::pumpUntil (done, 10000)) << what;
}
} // namespace

TEST (DetachButtons, aShortMoveClicksAndADragPastTwelvePixelsOpensTheCompleteView)
{
    velktest::DialogRecorder dialogs;
    Console primary (false, nullptr);
    primary.addToDesktop (0);
    primary.setTopLeftPosition (20, 20);
    primary.setVisible (true);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return primary.isShowing(); }, 5000));
    primary.toFront (true);

    primary.getChannelButton().triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return primary.isChannelView(); }, 2000));

    pressMoveRelease (primary.getMixerButton(), {8, 8}, [&] { return !primary.isChannelView(); }, "MIXER clicked"); // 11.3 pixels
    EXPECT_FALSE (primary.isChannelView()) << "MIXER clicked";
    EXPECT_EQ (primary.getCompleteViewWindow(), nullptr);

    pressMoveRelease (primary.getMixerButton(), {0, 200}, [&] { return primary.getSecondConsole() != nullptr; }, "MIXER dragged away");
    ASSERT_NE (primary.getSecondConsole(), nullptr);
    EXPECT_FALSE (primary.getSecondConsole()->isChannelView());
    EXPECT_TRUE (primary.getCompleteViewWindow()->isVisible());

    // The complete view covers the primary's buttons once the window manager has
    // put it on the display; the primary is raised after that, not before.
    EXPECT_TRUE (velktest::placedOnDisplay (*primary.getCompleteViewWindow()));
    primary.toFront (true);
    pressMoveRelease (primary.getChannelButton(), {0, 200}, [&] { return primary.getSecondConsole()->isChannelView(); },
                      "CHANNEL dragged away");
    EXPECT_TRUE (primary.getSecondConsole()->isChannelView());
    EXPECT_FALSE (primary.isChannelView()) << "a drop is not a click";
    primary.removeFromDesktop();
}

//==============================================================================
// The close request's dialog, as the framework shows it on the display.

namespace
{
// The shown box of the framework with this title, or null.
juce::AlertWindow* shownBox (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));
            box != nullptr && box->getName() == title && box->isShowing())
            return box;

    return nullptr;
}

juce::Array<juce::Button*> buttonsOf (juce::AlertWindow& box)
{
    juce::Array<juce::Button*> buttons;

    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            buttons.add (button);

    return buttons;
}

} // namespace

TEST (CloseDialog, fitsItsThreeButtonsOnTheDisplayAndTakesTheirTouches)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
    // The framework's boxes; a quit is only counted.
    const auto presenter = nativeUI::Dialogs::setPresenter ({});
    int quits = 0;
    const auto quit = nativeUI::Dialogs::setQuitHandler ([&quits] { ++quits; });

    Console console (false, nullptr);
    velktest::ConsoleTestWindow main (console, "VELK KORVAN");
    main.setBounds (0, 40, console.getWidth(), console.getHeight());
    main.setVisible (true);
    ASSERT_TRUE (velktest::placedOnDisplay (main));

    struct Case
    {
        const char* what;
        std::function<void()> before;
        std::function<void (juce::AlertWindow&)> after;
    };

    // The size the display handed the box back at, where a case does.
    juce::Point<int> handedBack;

    const Case cases[] = {
        {"at a plain close", {}, {}},
        {"after a start's long notice, answered by a touch",
         []
         {
             nativeUI::showSessionAlert (
                 "Startup recall tanpa plugin, audio ON: startup sebelumnya berhenti saat memulihkan plugin sesi ini. Mix dipulihkan; "
                 "plugin ditahan: Vox slot 1 VELK TORVIK, slot 3 VELK VANTOR; Bass slot 1 VELK VANTOR. File last-saved-session.json "
                 "tidak diubah; start berikutnya mencoba plugin lagi. SAVE, STORE dan SAVE FILE tetap menyimpan plugin yang ditahan "
                 "beserta state-nya, kecuali di slot yang Anda ubah sendiri di start ini (load, REMOVE, paste).");
             juce::AlertWindow* notice = nullptr;
             ASSERT_TRUE (velktest::pumpUntil ([&] { return (notice = shownBox ("Native session")) != nullptr; }, 5000));
             ASSERT_EQ (buttonsOf (*notice).size(), 1);
             ASSERT_EQ (velktest::clickOnShown (*buttonsOf (*notice)[0]), "");
             ASSERT_TRUE (velktest::pumpUntil ([] { return shownBox ("Native session") == nullptr; }, 5000));
         },
         {}},
        // JUCE's look grows the box by 50 x 50 after laying it out: the
        // display hands the window back at the size it was laid out for.
        // JUCE's first paint after a few idle seconds sends its own size
        // again: painted before JUCE read the display's size, that undoes the
        // resize, and the box is never checked at the size handed back. So
        // the size goes again until JUCE holds it.
        {"set back by the display to the size it was laid out for",
         {},
         [&handedBack] (juce::AlertWindow& box)
         {
             const auto id = velktest::windowIdOf (box);
             handedBack = {box.getWidth() - 50, box.getHeight() - 50};
             const auto holds = [&]
             { return box.getWidth() == handedBack.x && box.getHeight() == handedBack.y && velktest::placedOnDisplay (box, 0); };

             for (int tries = 0; tries < 5 && !holds(); ++tries)
             {
                 velktest::runTool ({"xdotool", "windowsize", id, juce::String (handedBack.x), juce::String (handedBack.y)});
                 velktest::pumpUntil (holds, 3000);
             }

             ASSERT_TRUE (holds()) << "the box never took the size the display handed back";
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        handedBack = {};

        if (c.before)
            ASSERT_NO_FATAL_FAILURE (c.before());

        console.requestClose();
        juce::AlertWindow* box = nullptr;
        ASSERT_TRUE (velktest::pumpUntil (
            [&] { return (box = shownBox ("Close VELK Native")) != nullptr && velktest::placedOnDisplay (*box, 100); }, 10000))
            << "the close dialog never stood where JUCE has it";
        ASSERT_EQ (buttonsOf (*box).size(), 3);

        if (c.after)
            ASSERT_NO_FATAL_FAILURE (c.after (*box));

        // The display and JUCE agree on the box, its buttons inside it, at
        // the size the display handed back.
        const auto kept = [&] { return handedBack.isOrigin() || juce::Point<int> (box->getWidth(), box->getHeight()) == handedBack; };
        EXPECT_TRUE (velktest::pumpUntil (
            [&] { return velktest::placedOnDisplay (*box, 100) && velktest::buttonsOutside (*box).isEmpty() && kept(); }, 5000))
            << velktest::buttonsOutside (*box) << (kept() ? "" : ", the box went back to another size");

        // CANCEL takes a touch and leaves the console open.
        auto* cancel = buttonsOf (*box)[2];
        ASSERT_EQ (cancel->getButtonText(), "CANCEL");
        EXPECT_EQ (velktest::clickOnShown (*cancel), "");
        EXPECT_TRUE (velktest::pumpUntil ([] { return shownBox ("Close VELK Native") == nullptr; }, 5000)) << "CANCEL never reached";

        if (auto* left = shownBox ("Close VELK Native"))
            left->exitModalState (0);

        velktest::pump (100);
    }

    EXPECT_EQ (quits, 0);
    nativeUI::Dialogs::setPresenter (presenter);
    nativeUI::Dialogs::setQuitHandler (quit);
}
