// The real program under the test display, with its own HOME: the windows of
// the routing work reached from the console's own controls by real clicks,
// found by their titles and kept as screenshots among the test artefacts.

#include "DesktopTools.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/widgets/LayerBank.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
using nativeUI::ConsoleLayout;
const juce::String mainTitle ("VELK KORVAN Native Preview");

class ProgramPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        const auto home = velktest::testHome().getChildFile ("program-home");
        ASSERT_TRUE (home.createDirectory());
        ASSERT_TRUE (program.start (velktest::diesWithTest ({VELK_CONSOLE_BINARY}), {"HOME=" + home.getFullPathName()}));

        const bool shown =
            velktest::pumpUntil ([this] { return !program.isRunning() || velktest::findWindow (mainTitle).isNotEmpty(); }, 30000);

        VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (program);
        ASSERT_TRUE (program.isRunning()) << "the program ended with code " << program.exitCode();
        ASSERT_TRUE (shown) << "the main window never appeared";
        velktest::pump (1500); // the delayed start
        mainWindow = velktest::findWindow (mainTitle);
        client = velktest::windowBounds (mainWindow);
        ASSERT_GT (client.getWidth(), 0);
    }

    void TearDown() override
    {
        if (program.isRunning())
        {
            program.kill();
            program.waitForExit (10000);
        }
    }

    // A click on a place of the console, in the console's own coordinates.
    void click (juce::Rectangle<int> place) { velktest::clickAt (client.getPosition() + place.getCentre()); }

    // A click that opens a menu or a list of the program: it stands as one
    // more window of the program on the display.
    void openMenu (juce::Rectangle<int> place)
    {
        const auto before = velktest::countWindowsOf (program.pid());
        click (place);
        EXPECT_TRUE (velktest::pumpUntil ([&] { return velktest::countWindowsOf (program.pid()) > before; }, 10000)) << "no menu opened";
    }

    // Keys typed into an open menu or list, which then closes.
    void keysIntoMenu (const juce::StringArray& keys)
    {
        const auto before = velktest::countWindowsOf (program.pid());
        juce::StringArray args{"xdotool", "key", "--clearmodifiers"};
        args.addArray (keys);
        velktest::runTool (args);
        EXPECT_TRUE (velktest::pumpUntil ([&] { return velktest::countWindowsOf (program.pid()) < before; }, 10000))
            << "the menu stayed open";
    }

    ConsoleLayout layout (int deckView) const { return {client.getWidth(), client.getHeight(), 0, false, deckView}; }

    // Whether a button on the screen is lit (its toggle state is on): the
    // left end, away from its text, is teal then and near black otherwise.
    // The pointer is moved off it first so that hovering does not count.
    static juce::Colour buttonEnd (juce::Rectangle<int> onScreen, const juce::String& shotName)
    {
        // Left to repaint only when the pointer had to move away.
        if (velktest::pointerPosition() != juce::Point<int> (960, 1075))
        {
            velktest::runTool ({"xdotool", "mousemove", "960", "1075"});
            velktest::pump (300);
        }
        const auto shot = juce::ImageFileFormat::loadFrom (velktest::screenshot ("root", shotName));
        return shot.isValid() ? shot.getPixelAt (onScreen.getX() + 6, onScreen.getCentreY()) : juce::Colour();
    }

    static bool isLit (juce::Colour c) { return c.getBlue() > 110 && c.getGreen() > 90 && c.getRed() < 80; }
    static bool isDark (juce::Colour c) { return c.getBlue() < 70 && c.getGreen() < 70 && c.getAlpha() == 255; }

    ChildProcessRunner program;
    juce::String mainWindow;
    juce::Rectangle<int> client;
};
} // namespace

TEST_F (ProgramPages, keyboardRoutingDeckAndConnectionsAreReachedFromTheConsolesOwnControls)
{
    const auto rack = layout (nativeUI::Console::rackDeck);

    // KEYBOARD on the top bar: the keyboard window.
    click (rack.topBar (ConsoleLayout::keyboard));
    // No field touched yet: its title says so.
    ASSERT_TRUE (velktest::waitForWindow ("VELK KEYBOARD / NO FIELD", 10000)) << "KEYBOARD opened no keyboard window";
    EXPECT_GT (velktest::paintedScreenshot (velktest::findWindow ("VELK KEYBOARD / NO FIELD"), "keyboard-window.png").getSize(), 1000);

    // ROUTING: the routing decks take the deck area.
    click (rack.deckButton (nativeUI::Console::routingDeck));
    velktest::pump (800);
    EXPECT_GT (velktest::paintedScreenshot (mainWindow, "routing-deck.png").getSize(), 1000);

    // REMOTE / LINK: the connections menu; its first item opens the second window.
    openMenu (rack.topBar (ConsoleLayout::remoteLink));
    EXPECT_GT (velktest::paintedScreenshot ("root", "connections-menu.png").getSize(), 1000);
    velktest::runTool ({"xdotool", "key", "--clearmodifiers", "Down", "Return"});
    EXPECT_TRUE (velktest::waitForWindow ("VELK KORVAN / Monitor 2", 10000)) << "the menu's first item opened no second window";
    EXPECT_GT (velktest::paintedScreenshot ("root", "second-window.png").getSize(), 1000);
}

TEST_F (ProgramPages, theNetworkHeadAmpPageOpensFromTheConnectionsMenu)
{
    const auto rack = layout (nativeUI::Console::rackDeck);

    // REMOTE / LINK, then its third item "Network headamp (explicit TX only)".
    openMenu (rack.topBar (ConsoleLayout::remoteLink));
    velktest::runTool ({"xdotool", "key", "--clearmodifiers", "Down", "Down", "Down", "Return"});

    const juce::String title ("HEADAMP / M32 - WING - MR18 - XR18 / GAIN +48V");
    ASSERT_TRUE (velktest::waitForWindow (title, 10000)) << "the menu item opened no head-amp page";
    EXPECT_GT (velktest::paintedScreenshot (velktest::findWindow (title), "program-headamp-page.png").getSize(), 1000);
}

TEST_F (ProgramPages, setupDeviceAndAboutPagesAreReachedFromAudioSetup)
{
    const auto rack = layout (nativeUI::Console::rackDeck);
    click (rack.topBar (ConsoleLayout::audioSetup));
    ASSERT_TRUE (velktest::waitForWindow ("SETUP / AUDIO ENGINE", 10000)) << "AUDIO SETUP opened no setup page";
    const auto pageWindow = velktest::findWindow ("SETUP / AUDIO ENGINE");
    EXPECT_GT (velktest::paintedScreenshot (pageWindow, "setup-page.png").getSize(), 1000);

    // Places inside the page window: the page sits at (4, 42) under BACK.
    const auto frame = velktest::windowBounds (pageWindow);
    ASSERT_GT (frame.getWidth(), 100);
    const auto page = frame.getPosition() + juce::Point<int> (4, 42);
    const int w = frame.getWidth() - 8;
    const auto pageButton = [&] (int i) { return page + juce::Point<int> (16 + i * (w - 32) / 4 + ((w - 32) / 4 - 5) / 2, 95); };

    velktest::clickAt (pageButton (1));
    ASSERT_TRUE (velktest::waitForWindow ("SETUP / AUDIO DEVICE", 10000)) << "USB AUDIO SETTINGS opened no device page";
    EXPECT_GT (velktest::paintedScreenshot (velktest::findWindow ("SETUP / AUDIO DEVICE"), "audio-device-page.png").getSize(), 1000);

    // BACK, then ABOUT VELK KORVAN (third row of the left panel).
    velktest::clickAt (velktest::windowBounds (velktest::findWindow ("SETUP / AUDIO DEVICE")).getPosition() + juce::Point<int> (70, 18));
    ASSERT_TRUE (velktest::waitForWindow ("SETUP / AUDIO ENGINE", 10000)) << "BACK did not return to the setup page";
    const auto again = velktest::windowBounds (velktest::findWindow ("SETUP / AUDIO ENGINE")).getPosition() + juce::Point<int> (4, 42);
    velktest::clickAt (again + juce::Point<int> (12 + 8 + 60, 224 + 8 + 2 * 42 + 20));
    ASSERT_TRUE (velktest::waitForWindow ("ABOUT / VELK KORVAN", 10000)) << "ABOUT VELK KORVAN opened no about page";
    EXPECT_GT (velktest::paintedScreenshot (velktest::findWindow ("ABOUT / VELK KORVAN"), "about-page.png").getSize(), 1000);
}

TEST_F (ProgramPages, audioConnectionsAndBothLanPagesAreReachedFromSetup)
{
    click (layout (nativeUI::Console::rackDeck).topBar (ConsoleLayout::audioSetup));
    ASSERT_TRUE (velktest::waitForWindow ("SETUP / AUDIO ENGINE", 10000)) << "AUDIO SETUP opened no setup page";

    // PC / LAN / TALK / MONITOR, the fourth of the setup page's buttons.
    const auto frame = velktest::windowBounds (velktest::findWindow ("SETUP / AUDIO ENGINE"));
    ASSERT_GT (frame.getWidth(), 100);
    const int w = frame.getWidth() - 8;
    velktest::clickAt (frame.getPosition() + juce::Point<int> (4 + 16 + 3 * (w - 32) / 4 + ((w - 32) / 4 - 5) / 2, 42 + 95));
    ASSERT_TRUE (velktest::waitForWindow ("AUDIO CONNECTIONS", 10000)) << "PC / LAN / TALK / MONITOR opened no audio connections page";
    EXPECT_GT (velktest::paintedScreenshot (velktest::findWindow ("AUDIO CONNECTIONS"), "audio-connections-page.png").getSize(), 1000);

    // The right panel's first two rows (no tiles: the panels start at 124).
    const std::pair<int, const char*> lanPages[] = {{0, "TWO-PC LAN / explicit runtime routing"}, {1, "DAW AUDIO RETURN"}};

    for (const auto& [row, title] : lanPages)
    {
        ASSERT_TRUE (velktest::waitForWindow ("AUDIO CONNECTIONS", 10000));
        const auto tools = velktest::windowBounds (velktest::findWindow ("AUDIO CONNECTIONS"));
        const int pw = tools.getWidth() - 8;
        velktest::clickAt (tools.getPosition() + juce::Point<int> (4 + pw * 42 / 100 + 16 + 8 + 60, 42 + 124 + 8 + row * 42 + 20));
        ASSERT_TRUE (velktest::waitForWindow (title, 10000)) << "row " << row << " opened no \"" << title << "\"";
        EXPECT_GT (
            velktest::paintedScreenshot (velktest::findWindow (title), juce::String ("lan-page-") + juce::String (row) + ".png").getSize(),
            1000);

        // BACK to AUDIO CONNECTIONS.
        velktest::clickAt (velktest::windowBounds (velktest::findWindow (title)).getPosition() + juce::Point<int> (70, 18));
    }
}

TEST_F (ProgramPages, nameColourCopyPasteCustomPageAndStereoPairAreReachedFromTheConsole)
{
    const auto rack = layout (nativeUI::Console::rackDeck);

    // The first strip's COLOR button, under its name (the rack deck is 238 high).
    const auto strip = rack.stripPlace (0);
    const int top = strip.getY() + rack.deckHeight() + 2;
    click ({strip.getX() + 2, top + 35, strip.getWidth() - 4, 20});
    ASSERT_TRUE (velktest::waitForWindow ("NAME COLOR / CH 01", 10000)) << "COLOR opened no colour window";
    EXPECT_GT (velktest::paintedScreenshot (velktest::findWindow ("NAME COLOR / CH 01"), "name-colour-window.png").getSize(), 1000);

    // COPY / PASTE: COPY CHANNEL, then PASTE CHANNEL (enabled now) asks before it replaces.
    openMenu (rack.topBar (ConsoleLayout::copyPaste));
    EXPECT_GT (velktest::paintedScreenshot ("root", "copy-paste-menu.png").getSize(), 1000);
    keysIntoMenu ({"Down", "Return"});
    openMenu (rack.topBar (ConsoleLayout::copyPaste));
    velktest::runTool ({"xdotool", "key", "--clearmodifiers", "Down", "Down", "Return"});
    ASSERT_TRUE (velktest::waitForWindow ("Paste", 10000)) << "PASTE CHANNEL was not offered after COPY CHANNEL";
    EXPECT_GT (velktest::paintedScreenshot ("root", "copy-paste-question.png").getSize(), 1000);
    velktest::runTool ({"xdotool", "key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE (velktest::pumpUntil ([] { return velktest::findWindow ("Paste").isEmpty(); }, 5000));

    // REMOTE / LINK, its fourth item: the stereo pair question for CH 01.
    openMenu (rack.topBar (ConsoleLayout::remoteLink));
    velktest::runTool ({"xdotool", "key", "--clearmodifiers", "Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE (velktest::waitForWindow ("Stereo pair", 10000)) << "the stereo link item asked nothing";
    EXPECT_GT (velktest::paintedScreenshot ("root", "stereo-pair-question.png").getSize(), 1000);
    velktest::runTool ({"xdotool", "key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE (velktest::pumpUntil ([] { return velktest::findWindow ("Stereo pair").isEmpty(); }, 5000));

    // CUSTOM, then EDIT CUSTOM PAGE on the second row's left end.
    click (rack.columnButton (nativeUI::Layers::custom));
    velktest::pump (500);
    click ({4, 64, (int)(196.0f * rack.scale()) - 8, 25});
    const juce::String customTitle ("CUSTOM PAGE / pilih kotak slot, lalu pilih channel");
    ASSERT_TRUE (velktest::waitForWindow (customTitle, 10000)) << "EDIT CUSTOM PAGE opened no editor";
    EXPECT_GT (velktest::paintedScreenshot (velktest::findWindow (customTitle), "custom-page-editor.png").getSize(), 1000);

    // The page box opens its list; METERS still takes its own click beside it.
    openMenu ({(int)(645.0f * rack.scale()), 64, (int)(48.0f * rack.scale()), 25});
    EXPECT_GT (velktest::paintedScreenshot ("root", "custom-page-box.png").getSize(), 1000);
    keysIntoMenu ({"Escape"});
    click (rack.topBar (ConsoleLayout::meters));
    EXPECT_TRUE (velktest::waitForWindow ("METERS / dBFS -60 .. 0 / yellow -18 / red CLIP", 10000)) << "METERS was covered";
}

TEST_F (ProgramPages, theMidiControllerPageOpensFromTheSetupPagesMidiButton)
{
    const auto rack = layout (nativeUI::Console::rackDeck);
    click (rack.topBar (ConsoleLayout::audioSetup));
    ASSERT_TRUE (velktest::waitForWindow ("SETUP / AUDIO ENGINE", 10000)) << "AUDIO SETUP opened no setup page";

    // "MIDI / MCU / LEARN" is the first of the page's four buttons.
    const auto frame = velktest::windowBounds (velktest::findWindow ("SETUP / AUDIO ENGINE"));
    ASSERT_GT (frame.getWidth(), 100);
    const auto page = frame.getPosition() + juce::Point<int> (4, 42);
    const int w = frame.getWidth() - 8;
    velktest::clickAt (page + juce::Point<int> (16 + ((w - 32) / 4 - 5) / 2, 95));

    const juce::String title ("MIDI CONTROLLER / MCU + MIDI LEARN");
    ASSERT_TRUE (velktest::waitForWindow (title, 10000)) << "MIDI / MCU / LEARN opened no MIDI controller page";
    EXPECT_GT (velktest::paintedScreenshot (velktest::findWindow (title), "program-midi-page.png").getSize(), 1000);
}

TEST_F (ProgramPages, mirrorTakesRealClicksInTheCompleteViewAndInTheMainWindow)
{
    // CHANNEL dragged out of the console: the complete view in the channel
    // view, where a mirror shows, over the main window.
    const auto channel = client.getPosition() + layout (nativeUI::Console::rackDeck).topBar (ConsoleLayout::channel).getCentre();
    velktest::runTool ({"xdotool",
                        "mousemove",
                        juce::String (channel.x),
                        juce::String (channel.y),
                        "sleep",
                        "0.2",
                        "mousedown",
                        "1",
                        "mousemove",
                        juce::String (channel.x + 30),
                        juce::String (channel.y + 30),
                        "sleep",
                        "0.2",
                        "mousemove",
                        juce::String (channel.x + 200),
                        juce::String (channel.y + 300),
                        "sleep",
                        "0.2",
                        "mouseup",
                        "1"});
    const juce::String secondTitle ("VELK KORVAN / Monitor 2");
    ASSERT_TRUE (velktest::waitForWindow (secondTitle, 10000)) << "no complete view";
    const auto secondWindow = velktest::findWindow (secondTitle);

    // Placed by the window manager (the same bounds read twice) and painted.
    auto second = velktest::windowBounds (secondWindow);
    velktest::pumpUntil (
        [&]
        {
            velktest::pump (150);
            const auto previous = std::exchange (second, velktest::windowBounds (secondWindow));
            return previous == second && !second.isEmpty();
        },
        5000);
    ASSERT_GT (second.getWidth(), 0);
    velktest::paintedScreenshot (secondWindow, "complete-view.png");

    const auto mirrorIn = [] (juce::Rectangle<int> window)
    {
        const ConsoleLayout l (window.getWidth(), window.getHeight(), 0, false, nativeUI::Console::rackDeck);
        return l.topBar (ConsoleLayout::mirrorOff) + window.getPosition();
    };

    const auto secondMirror = mirrorIn (second);
    ASSERT_TRUE (isDark (buttonEnd (secondMirror, "mirror-second-off.png")));

    // On from the complete view.
    velktest::clickAt (secondMirror.getCentre());
    juce::Colour seen;
    EXPECT_TRUE (velktest::pumpUntil ([&] { return isLit (seen = buttonEnd (secondMirror, "mirror-second-on.png")); }, 5000))
        << "the complete view's MIRROR took no real click: " << seen.toDisplayString (true).toStdString();

    // The main window, raised, shows the same flag and turns it off.
    velktest::runTool ({"xdotool", "windowactivate", mainWindow});
    const auto mainMirror = mirrorIn (velktest::windowBounds (mainWindow));
    EXPECT_TRUE (velktest::pumpUntil ([&] { return isLit (seen = buttonEnd (mainMirror, "mirror-main-on.png")); }, 5000))
        << seen.toDisplayString (true).toStdString();
    velktest::clickAt (mainMirror.getCentre());
    EXPECT_TRUE (velktest::pumpUntil ([&] { return isDark (seen = buttonEnd (mainMirror, "mirror-main-off.png")); }, 5000))
        << "the main window's MIRROR took no real click: " << seen.toDisplayString (true).toStdString();

    velktest::runTool ({"xdotool", "windowactivate", secondWindow});
    EXPECT_TRUE (velktest::pumpUntil ([&] { return isDark (seen = buttonEnd (secondMirror, "mirror-second-off-again.png")); }, 5000))
        << seen.toDisplayString (true).toStdString();
}
