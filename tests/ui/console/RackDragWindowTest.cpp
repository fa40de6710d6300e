// Rack slot buttons in a real window under Xvfb, driven by real pointer
// events (xdotool): a wobbling tap opens the slot, a drag moves a plug-in
// within its strip and never onto another strip.

#include "SurfaceTestSupport.h"
#include "ui/widgets/RackButton.h"

#include <gtest/gtest.h>

#include <cstdlib>

using nativeUI::RackButton;

namespace
{
// The window is itself the drag container, because a JUCE drag looks for one among the parents of
// the component it starts from.
struct RackWindow final : public juce::Component, public juce::DragAndDropContainer
{
    RackWindow()
    {
        // Buttons 0 and 1 are two slots of strip 4. Button 2 has the same slot number as button 1
        // but belongs to strip 5, so only the strip can make its drop fail.
        const int strips[] = {4, 4, 5};
        const int slots[] = {2, 5, 5};

        for (int i = 0; i < 3; ++i)
        {
            auto& b = buttons[(size_t)i];
            b.stripId = strips[i];
            b.slot = slots[i];
            b.setButtonText ("slot " + juce::String (slots[i] + 1));
            b.onClick = [this, i] { clicked.push_back (i); };
            // Records which button reported the move, then the two slots.
            b.onMove = [this, i] (int from, int to) { moves.push_back ({i, from, to}); };
            addAndMakeVisible (b);
            b.setBounds (10 + 160 * i, 30, 150, 40);
        }

        setSize (500, 100);
        addToDesktop (0);
        setTopLeftPosition (100, 100);
        setVisible (true);
    }

    ~RackWindow() override { removeFromDesktop(); }

    // Measured 40 pixels left of the centre, or 35 from the left edge of a 150-pixel button, so
    // small moves to the right stay inside it.
    juce::Point<int> screenPointIn (int button, int dx = 0) const
    {
        return buttons[(size_t)button].getScreenBounds().getCentre().translated (dx - 40, 0);
    }

    std::array<RackButton, 3> buttons;
    std::vector<int> clicked;
    std::vector<std::array<int, 3>> moves;
};

// One xdotool command, then let JUCE take the events it caused.
void pointer (const juce::String& command)
{
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_EQ (std::system (("xdotool " + command).toRawUTF8()), 0) << command;
    velktest::pump (60);
}

void moveTo (juce::Point<int> p)
{
    pointer ("mousemove " + juce::String (p.x) + " " + juce::String (p.y));
}

class RackDragWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (velktest::pumpUntil ([this] { return window.isShowing() && window.getPeer() != nullptr; }, 5000));
        velktest::pump (200);
    }

    RackWindow window;
};
} // namespace

TEST_F (RackDragWindowTest, aTapThatWobblesFourPixelsStillOpensTheSlot)
{
    const auto start = window.screenPointIn (0);
    moveTo (start);
    pointer ("mousedown 1");
    moveTo (start.translated (4, 0));
    pointer ("mouseup 1");

    EXPECT_EQ (window.clicked, std::vector<int>{0});
    EXPECT_TRUE (window.moves.empty());
}

TEST_F (RackDragWindowTest, aSixPixelWobbleNeitherOpensNorDrags)
{
    const auto start = window.screenPointIn (0);
    moveTo (start);
    pointer ("mousedown 1");
    moveTo (start.translated (6, 0));
    pointer ("mouseup 1");

    EXPECT_TRUE (window.clicked.empty());
    EXPECT_FALSE (window.buttons[0].isDragStarted());
}

TEST_F (RackDragWindowTest, draggingSlotThreeOntoSlotSixOfTheSameStripMovesIt)
{
    const auto start = window.screenPointIn (0);
    moveTo (start);
    pointer ("mousedown 1");

    // The buttons stand 160 pixels apart, so the last step ends at the same spot inside button 1.
    // The steps between give the drag a path of real move events.
    for (int x = 10; x <= 160; x += 15)
        moveTo (start.translated (x, 0));

    pointer ("mouseup 1");
    velktest::pump (100);

    EXPECT_TRUE (window.buttons[0].isDragStarted());
    EXPECT_TRUE (window.clicked.empty());
    ASSERT_EQ (window.moves.size(), 1u);
    // The button dropped on reports the move: button 1, from slot 2 to slot 5, counted from zero.
    EXPECT_EQ (window.moves[0], (std::array<int, 3>{1, 2, 5}));
}

TEST_F (RackDragWindowTest, aDropOnAnotherStripsRackMovesNothing)
{
    const auto start = window.screenPointIn (0);
    moveTo (start);
    pointer ("mousedown 1");

    // Ends 310 pixels along, at x 355 in the window and so inside button 2, which starts at 330.
    // The path crosses button 1, and passing over it must not count as a drop.
    for (int x = 10; x <= 320; x += 20)
        moveTo (start.translated (x, 0));

    pointer ("mouseup 1");
    velktest::pump (100);

    EXPECT_TRUE (window.buttons[0].isDragStarted());
    EXPECT_TRUE (window.moves.empty());
    EXPECT_TRUE (window.clicked.empty());
}
