// NAME COLOR: the root console's one colour window, opened by a strip's own
// COLOR button, and the colour it stores into the selected strip.

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "ui/console/ChannelColourDialog.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/RoutePanel.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::Console;
using Dialog = Console::ChannelColourDialog;

// Runs the colour window on the console with the settable clock. The window is a real desktop
// window, so these tests need a display.
class ChannelColour : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        // The base installs the test clock; without this call the console would not read now.
        ClockedConsoleTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a missing display gives
        // this one message instead of a series of window failures.
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
    }

    // The COLOR button of the strip at a place of the current layer; its click is posted.
    void clickColourOf (int place)
    {
        console.getSurface().getStrips()[(size_t)place]->colour.triggerClick();
        // The message loop has to run before a caller can see what the click did.
        velktest::pump (100);
    }

    // Finds a button of the colour window by its exact text and returns null if no row has it. The
    // window must have been opened before, as its content is used without a check.
    juce::TextButton* colourButton (const juce::String& text)
    {
        auto* panel = dynamic_cast<nativeUI::RoutePanel*> (console.getColourWindow()->getContentComponent());

        for (auto& row : panel->getRows())
            if (auto* b = dynamic_cast<juce::TextButton*> (row.get()); b != nullptr && b->getButtonText() == text)
                return b;

        return nullptr;
    }

    // Covers both a window not yet made and one that exists but is hidden.
    bool windowShows() { return console.getColourWindow() != nullptr && console.getColourWindow()->isVisible(); }
};
} // namespace

TEST_F (ChannelColour, aStripsColourButtonOpensOneWindowWhoseTitleFollowsTheSelection)
{
    m.strips[5].name = "KICK";
    m.strips[12].name = "VOX";
    clickColourOf (5);

    // Kept for the comparison after the second opening, which must reuse this same window and only
    // rename it.
    auto* window = console.getColourWindow();
    ASSERT_NE (window, nullptr) << "the COLOR button opened no window";
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getName(), "NAME COLOR / KICK");
    EXPECT_EQ (window->getWidth(), 420);
    EXPECT_EQ (window->getHeight(), 440);
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (m.selectedStrip, 5);
    EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\nKICK");

    // Nine buttons in table order, each in its own colour.
    auto* panel = dynamic_cast<nativeUI::RoutePanel*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getRows().size(), Dialog::colours.size());

    // Row i of the panel belongs to entry i of the colour table; the equal sizes asserted above
    // make the shared index valid.
    for (size_t i = 0; i < Dialog::colours.size(); ++i)
    {
        auto* b = dynamic_cast<juce::TextButton*> (panel->getRows()[i].get());
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->getButtonText(), Dialog::colours[i].text);
        EXPECT_EQ (b->findColour (juce::TextButton::buttonColourId), juce::Colour::fromString (Dialog::colours[i].colour));
    }

    clickColourOf (12);
    EXPECT_EQ (console.getColourWindow(), window) << "a second opening made a second window";
    EXPECT_EQ (window->getName(), "NAME COLOR / VOX");

    // A selection or rename elsewhere: the tick renames the window.
    console.selectChannel (60);
    tickAt (40.0);
    EXPECT_EQ (window->getName(), "NAME COLOR / " + m.strips[60].name);
    m.strips[60].name = "BUS LEFT";
    // The new name was written straight into the model, so the tick is what carries it to the
    // title.
    tickAt (80.0);
    EXPECT_EQ (window->getName(), "NAME COLOR / BUS LEFT");

    // Out of range changes nothing.
    for (int bad : {-1, 99})
    {
        // Unlike selectChannel, which clamps to the nearest strip, this call ignores an id that
        // names no strip: 99 does not become 98.
        console.showChannelColour (bad);
        EXPECT_EQ (m.selectedStrip, 60) << bad;
    }
}

TEST_F (ChannelColour, aColourButtonStoresItsColourAndOnlyEightHexDigitsAreTaken)
{
    clickColourOf (3);
    ASSERT_TRUE (windowShows());

    auto* red = colourButton ("RED");
    ASSERT_NE (red, nullptr);
    red->triggerClick();
    velktest::pump (50);
    EXPECT_EQ (m.strips[3].nameColour, "ff922d35");
    // The strip on the layer shows it at once.
    EXPECT_EQ (console.getSurface().getStrips()[3]->name.findColour (juce::Label::backgroundColourId), juce::Colour (0xff922d35));

    colourButton ("DEFAULT")->triggerClick();
    velktest::pump (50);
    EXPECT_EQ (m.strips[3].nameColour, "ff146475");

    // The rows build on one another, so their order matters: each refused text must leave the
    // value stored by the first row. "ff 15b99" has the right length but holds a blank, so
    // counting characters is not enough. The last row shows that a valid text is still taken after
    // the refusals.
    const struct
    {
        const char* text;
        const char* stored;
    } cases[] = {
        {"FF215B99", "FF215B99"}, // upper case is hex too
        {"ff21b99", "FF215B99"},  // seven characters
        {"ff215b9g", "FF215B99"}, // not hex
        {"ff215b990", "FF215B99"}, {"", "FF215B99"}, {"ff 15b99", "FF215B99"}, {"ff643c8d", "ff643c8d"},
    };

    for (const auto& c : cases)
    {
        console.applyChannelColour (c.text);
        EXPECT_EQ (m.strips[3].nameColour, c.stored) << "\"" << c.text << "\"";
    }

    // The window stays open for the next strip.
    EXPECT_TRUE (windowShows());
}

TEST_F (ChannelColour, closingHoldsOffTheColourButtonForThreeQuartersOfASecond)
{
    // Set before the first click so that the times below are plain sums: the close at 10000 holds
    // the button off until 10750. A click at 10749 is refused and one at 10751 is taken.
    now = 10000.0;
    clickColourOf (2);
    ASSERT_TRUE (windowShows());

    console.getColourWindow()->closeButtonPressed();
    EXPECT_FALSE (windowShows());

    now = 10749.0;
    clickColourOf (4);
    EXPECT_FALSE (windowShows()) << "the touch that closed the window opened it again";
    // A click that is held off does not select its strip either.
    EXPECT_EQ (m.selectedStrip, 2);

    now = 10751.0;
    clickColourOf (4);
    EXPECT_TRUE (windowShows());
    EXPECT_EQ (m.selectedStrip, 4);
}

TEST_F (ChannelColour, aSecondConsoleUsesItsHostsWindow)
{
    // The second argument makes the first console the host. Both work on the host's model, so the
    // name set through m appears in the title and the colour applied through the second console
    // lands in m.
    Console second (false, &console);
    m.strips[7].name = "SNARE";
    second.showChannelColour (7);

    EXPECT_EQ (second.getColourWindow(), nullptr);
    ASSERT_NE (console.getColourWindow(), nullptr);
    EXPECT_EQ (console.getColourWindow()->getName(), "NAME COLOR / SNARE");

    // No strip is named here: the colour goes to the selected strip, which the call for strip 7
    // has set.
    second.applyChannelColour ("ff216839");
    EXPECT_EQ (m.strips[7].nameColour, "ff216839");
}
