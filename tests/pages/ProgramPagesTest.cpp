// The real program under the test display, with its own HOME: the windows of
// the routing work reached from the console's own controls by real clicks,
// found by their titles and kept as screenshots among the test artefacts.

#include "DesktopTools.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "ui/Console.h"
#include "ui/ConsoleLayout.h"

#include <gtest/gtest.h>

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
        ASSERT_TRUE (program.start ({VELK_CONSOLE_BINARY}, {"HOME=" + home.getFullPathName()}));

        const bool shown =
            velktest::pumpUntil ([this] { return !program.isRunning() || velktest::findWindow (mainTitle).isNotEmpty(); }, 30000);

        if (!program.isRunning())
            GTEST_SKIP() << "another console runs on this machine (single-instance lock); run again";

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

    ConsoleLayout layout (int deckView) const { return {client.getWidth(), client.getHeight(), 0, false, deckView}; }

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
    ASSERT_TRUE (velktest::waitForWindow ("VELK KEYBOARD", 10000)) << "KEYBOARD opened no keyboard window";
    EXPECT_GT (velktest::screenshot (velktest::findWindow ("VELK KEYBOARD"), "keyboard-window.png").getSize(), 1000);

    // ROUTING: the routing decks take the deck area.
    click (rack.deckButton (nativeUI::Console::routingDeck));
    velktest::pump (800);
    EXPECT_GT (velktest::screenshot (mainWindow, "routing-deck.png").getSize(), 1000);

    // REMOTE / LINK: the connections menu; its first item opens the second window.
    click (rack.topBar (ConsoleLayout::remoteLink));
    velktest::pump (800);
    EXPECT_GT (velktest::screenshot ("root", "connections-menu.png").getSize(), 1000);
    velktest::runTool ({"xdotool", "key", "--clearmodifiers", "Down", "Return"});
    EXPECT_TRUE (velktest::waitForWindow ("VELK KORVAN / Monitor 2", 10000)) << "the menu's first item opened no second window";
    EXPECT_GT (velktest::screenshot ("root", "second-window.png").getSize(), 1000);
}
