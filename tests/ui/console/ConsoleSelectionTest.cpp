// The selection as the consoles show it on the test display: the channel
// view's large strip, keyboard focus, and the selection frame's pixels.

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/widgets/ConsolePalette.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/console/Strip.h"

#include <gtest/gtest.h>

using nativeUI::Console;
using nativeUI::Strip;

namespace
{
juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}

Strip* findStrip (Console& console, int stripId)
{
    for (auto& strip : console.getSurface().getStrips())
        if (strip->getStripId() == stripId)
            return strip.get();

    return nullptr;
}

// Opens a strip's name editor as a tap does, and leaves it without a change.
void tapName (Strip& strip)
{
    strip.name.showEditor();
    strip.name.hideEditor (true);
}

void showOnDesktop (Console& console)
{
    console.addToDesktop (0);
    console.setTopLeftPosition (20, 20);
    console.setVisible (true);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return console.isShowing(); }, 5000));
    console.toFront (true);
    velktest::pump (300);
}

// Is the keyboard focus on a control of a strip that stands for another id?
bool focusIsOnAnotherStrip (int stripId)
{
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* strip = dynamic_cast<Strip*> (c))
            return strip->getStripId() != stripId;

    return false;
}

struct Route
{
    const char* how;
    int to;
    std::function<void (Console& primary, Console& other, int to)> select;
};
} // namespace

TEST (ChannelView, theLargeStripFollowsEverySelectionRouteAndDrivesOnlyTheSelectedStrip)
{
    const Route routes[] = {
        {"the > button", 3,
         [] (Console& primary, Console&, int)
         {
             auto* next = findButton (primary, ">");
             ASSERT_NE (next, nullptr);
             next->triggerClick();
         }},
        {"a strip's name on the other console", 5,
         [] (Console&, Console& other, int to)
         {
             auto* strip = findStrip (other, to);
             ASSERT_NE (strip, nullptr);
             tapName (*strip);
         }},
        {"a selection made elsewhere, followed by the tick", 9,
         [] (Console& primary, Console&, int to) { primary.model().selectedStrip = to; }},
    };

    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.how);
        velktest::DialogRecorder dialogs;
        Console primary (false, nullptr);
        Console other (false, &primary);
        auto& engine = primary.getEngine();
        constexpr int from = 2;

        primary.selectChannel (from);
        showOnDesktop (primary);
        primary.getChannelButton().triggerClick();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return primary.isChannelView(); }, 2000));

        auto* large = primary.getSurface().getLargeStrip();
        ASSERT_NE (large, nullptr);
        ASSERT_EQ (large->getStripId(), from);
        large->fader.grabKeyboardFocus();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return large->fader.hasKeyboardFocus (false); }, 2000));

        route.select (primary, other, route.to);

        ASSERT_TRUE (velktest::pumpUntil (
            [&]
            {
                auto* now = primary.getSurface().getLargeStrip();
                return primary.model().selectedStrip == route.to && now != nullptr && now->getStripId() == route.to;
            },
            2000))
            << "the large strip still stands for strip " << primary.getSurface().getLargeStrip()->getStripId();
        EXPECT_EQ (primary.getSelectedLabel().getText(), "SELECTED\n" + primary.model().strips[(size_t)route.to].name);
        EXPECT_FALSE (focusIsOnAnotherStrip (route.to)) << "keyboard focus left on the old strip";

        // A drag of the large fader's cap from the bottom to half way.
        auto& fader = primary.getSurface().getLargeStrip()->fader;
        const float x = (float)fader.getWidth() * 0.5f;
        fader.hitThumb ({x, (float)fader.getHeight() - 23.0f}, 0);
        fader.dragThumb ({x, (float)fader.getHeight() * 0.5f}, 0);

        EXPECT_GT (primary.model().strips[(size_t)route.to].fader, 40.0f);
        EXPECT_GT (engine.inputFaderGain[(size_t)route.to].load(), 0.0f);
        EXPECT_EQ (engine.inputFaderGain[(size_t)from].load(), 0.0f);
        EXPECT_EQ (primary.model().strips[(size_t)from].fader, 0.0f);
        EXPECT_EQ (engine.masterFaderGain.load(), 0.0f);

        primary.removeFromDesktop();
    }
}

//==============================================================================
// The selection frame, measured on screen.

namespace
{
juce::Image grabScreen()
{
    const auto file = velktest::testHome().getChildFile ("screen.png");
    file.deleteFile();
    velktest::runTool ({"import", "-window", "root", file.getFullPathName()});
    return juce::ImageFileFormat::loadFrom (file);
}

// The frame's colour on the strip's right edge, near the top and half way
// down, where no control covers it.
std::pair<juce::Colour, juce::Colour> frameColours (const juce::Image& screen, const Strip& strip)
{
    const auto b = strip.getScreenBounds();
    return {screen.getPixelAt (b.getRight() - 1, b.getY() + 10), screen.getPixelAt (b.getRight() - 1, b.getCentreY())};
}

// "ok" when the strip's frame shows the colour on screen, else what it shows.
juce::String frameCheck (const juce::Image& screen, Console& console, int stripId, juce::Colour colour)
{
    auto* strip = findStrip (console, stripId);

    if (strip == nullptr)
        return "no strip " + juce::String (stripId);

    const auto [top, middle] = frameColours (screen, *strip);

    if (top == colour && middle == colour)
        return "ok";

    return "strip " + juce::String (stripId) + " shows " + top.toDisplayString (false) + " / " + middle.toDisplayString (false) + ", not " +
           colour.toDisplayString (false);
}

// Waits until the console shows its first selection frame, then a while
// longer, so that no late full repaint hides a stale frame afterwards. A
// loaded machine can take a while to paint a whole console and grab the screen.
void waitUntilPainted (Console& console, int selected)
{
    ASSERT_TRUE (
        velktest::pumpUntil ([&] { return frameCheck (grabScreen(), console, selected, nativeUI::palette::accentColour) == "ok"; }, 30000))
        << frameCheck (grabScreen(), console, selected, nativeUI::palette::accentColour);
    velktest::pump (1000);
}

const juce::Colour unselectedFrame (0xff2b414a);

// After a new selection: the frame on the selected strip and off the one
// before, both in one grab of the screen, within a few ticks and the paint
// that follows on a loaded machine.
void expectFrameMoved (Console& console, int selected, int before)
{
    juce::String now, old;
    velktest::pumpUntil (
        [&]
        {
            const auto screen = grabScreen();
            now = frameCheck (screen, console, selected, nativeUI::palette::accentColour);
            old = frameCheck (screen, console, before, unselectedFrame);
            return now == "ok" && old == "ok";
        },
        10000);
    EXPECT_EQ (now, "ok");
    EXPECT_EQ (old, "ok");
}
} // namespace

TEST (SelectionFrame, movesToTheTappedStripOnScreen)
{
    velktest::DialogRecorder dialogs;
    Console primary (false, nullptr);
    showOnDesktop (primary);
    ASSERT_EQ (primary.model().selectedStrip, 0);
    waitUntilPainted (primary, 0);

    tapName (*findStrip (primary, 4));
    expectFrameMoved (primary, 4, 0);
    primary.removeFromDesktop();
}

TEST (SelectionFrame, followsOnTheCompleteViewToo)
{
    velktest::DialogRecorder dialogs;
    Console primary (false, nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    primary.showCompleteView (display->userArea.getCentre(), false);
    auto* second = primary.getSecondConsole();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return second->isShowing(); }, 5000));
    waitUntilPainted (*second, 0);

    primary.selectChannel (4);
    expectFrameMoved (*second, 4, 0);
}
