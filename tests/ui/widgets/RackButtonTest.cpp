// Rack slot buttons: tap, wobble and drag thresholds, the ON switch, and the
// drop rules that keep plug-ins within their strip.

#include "ui/widgets/RackButton.h"
#include "SurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using nativeUI::RackButton;

namespace
{
// Drives a rack button with hand-made mouse events and drop details, and checks which callbacks
// fire. The fixture sets the button up without a parent and wires onClick to a counter and onMove
// to a list of slot pairs. One helper sends press, optional drag and release, so the distance
// alone makes it a tap, a wobble or a drag. A drag also needs a container above the button, which
// the small host component supplies.
struct DragHost final : public juce::Component, public juce::DragAndDropContainer
{
};

class RackButtonTest : public ::testing::Test
{
protected:
    RackButtonTest()
    {
        button.stripId = 4; // input 5
        // Slots count from 0, so this is the sixth.
        button.slot = 5;
        button.setBounds (0, 0, 150, 25);
        button.setVisible (true);
        button.onClick = [this] { ++clicks; };
        button.onMove = [this] (int from, int to) { moves.emplace_back (from, to); };
    }

    // Press at (20, 12), move by dx, release there.
    void pressMoveRelease (float dx)
    {
        const juce::Point<float> down (20.0f, 12.0f), to (20.0f + dx, 12.0f);
        button.mouseDown (velktest::mouseEvent (button, down, down));

        // A zero distance sends no drag event, which makes a tap a bare press and release.
        if (dx != 0.0f)
            button.mouseDrag (velktest::mouseEvent (button, to, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));

        button.mouseUp (velktest::mouseEvent (button, to, down));
    }

    static juce::DragAndDropTarget::SourceDetails details (const juce::var& description)
    {
        // With no source component and a default position, the button has to judge a drop by its
        // description.
        return juce::DragAndDropTarget::SourceDetails (description, nullptr, {});
    }

    static juce::var rack (int stripId, int slot) { return juce::var (juce::Array<juce::var>{"native-rack", stripId, slot}); }

    RackButton button;
    int clicks = 0;
    std::vector<std::pair<int, int>> moves;
};
} // namespace

TEST_F (RackButtonTest, aTapClicksAndAWobbleBetweenFiveAndEightPixelsDoesNothing)
{
    struct Case
    {
        float dx;
        int clicks;
    };

    for (const auto& c : {Case{0.0f, 1}, Case{6.0f, 0}, Case{8.0f, 0}})
    {
        // The counter belongs to the fixture and would otherwise add up over the cases.
        clicks = 0;
        pressMoveRelease (c.dx);
        EXPECT_EQ (clicks, c.clicks) << "moved " << c.dx;
        EXPECT_FALSE (button.isDragStarted()) << "moved " << c.dx;
        EXPECT_EQ (button.getState(), juce::Button::buttonNormal) << "moved " << c.dx;
    }
}

TEST_F (RackButtonTest, aReleaseOutsideTheButtonOrWithTheRightButtonDoesNotClick)
{
    // The button is 25 pixels high, so y 30 lies below it. No drag event is sent, which leaves
    // mouseUp to notice that the release is outside.
    const juce::Point<float> down (140.0f, 12.0f), outside (143.0f, 30.0f);
    button.mouseDown (velktest::mouseEvent (button, down, down));
    button.mouseUp (velktest::mouseEvent (button, outside, down));
    EXPECT_EQ (clicks, 0);

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // Press and release share a point inside the button, so the mouse button used is all that can
    // rule out the click.
    button.mouseDown (velktest::mouseEvent (button, down, down, right));
    button.mouseUp (velktest::mouseEvent (button, down, down, right));
    EXPECT_EQ (clicks, 0);
}

TEST_F (RackButtonTest, aDragBeyondEightPixelsStartsOnlyInsideADragContainer)
{
    // Nine pixels is past both limits: too far for a click, and far enough for a drag if there
    // were a container.
    pressMoveRelease (9.0f);
    EXPECT_FALSE (button.isDragStarted()) << "no container: no drag";
    EXPECT_EQ (clicks, 0);

    DragHost host;
    host.setBounds (0, 0, 200, 50);
    host.addAndMakeVisible (button);
    pressMoveRelease (9.0f);
    EXPECT_TRUE (button.isDragStarted());
    EXPECT_EQ (clicks, 0);

    // The next press starts afresh.
    pressMoveRelease (0.0f);
    EXPECT_FALSE (button.isDragStarted());
    EXPECT_EQ (clicks, 1);
    // The host is a local and is destroyed before the fixture's button, so the button is taken out
    // first.
    host.removeChildComponent (&button);
}

TEST_F (RackButtonTest, describesItsDragAsNativeRackStripAndSlot)
{
    // One-line JSON compares the tag, both numbers and their order at once, and prints readably on
    // failure.
    EXPECT_EQ (juce::JSON::toString (button.dragDescription(), true), juce::JSON::toString (rack (4, 5), true));
}

TEST_F (RackButtonTest, takesDropsOnlyFromAnotherSlotOfTheSameStrip)
{
    struct Case
    {
        const char* what;
        juce::var description;
        bool interested;
    };

    // A drop needs a list of exactly three elements, the right tag, the same strip and another
    // slot from 0 to 7. The text "2" would convert to 2 in a juce::var, so the element's type
    // counts, not just its value.
    const Case cases[] = {
        {"slot 3 of the same strip", rack (4, 2), true},
        {"slot 1 of the same strip", rack (4, 0), true},
        {"its own slot", rack (4, 5), false},
        {"another strip", rack (5, 2), false},
        {"slot 9", rack (4, 8), false},
        {"negative slot", rack (4, -1), false},
        {"other tag", juce::var (juce::Array<juce::var>{"native-strip", 4, 2}), false},
        {"four elements", juce::var (juce::Array<juce::var>{"native-rack", 4, 2, 0}), false},
        {"slot as text", juce::var (juce::Array<juce::var>{"native-rack", 4, "2"}), false},
        {"not a list", juce::var ("native-rack"), false},
        {"nothing", juce::var(), false},
    };

    for (const auto& c : cases)
    {
        moves.clear();
        EXPECT_EQ (button.isInterestedInDragSource (details (c.description)), c.interested) << c.what;
        // The drop is delivered even where interest was refused, so itemDropped has to apply the
        // same rules itself.
        button.itemDropped (details (c.description));
        EXPECT_EQ (moves.size(), c.interested ? 1u : 0u) << c.what;
    }
}

TEST_F (RackButtonTest, droppingSlotThreeOnSlotSixMovesWithZeroBasedSlots)
{
    button.itemDropped (details (rack (4, 2)));
    ASSERT_EQ (moves.size(), 1u);
    EXPECT_EQ (moves[0], std::make_pair (2, 5));
}

TEST_F (RackButtonTest, onSwitchFollowsTheToggleStateAndRaisesBypass)
{
    int bypasses = 0;
    button.onBypass = [&] { ++bypasses; };

    // No notification is sent, so the switch must follow the state itself and not a click
    // callback.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (button.onSwitch.getButtonText(), "ON");
    EXPECT_TRUE (button.onSwitch.getToggleState());

    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (button.onSwitch.getButtonText(), "OFF");
    EXPECT_FALSE (button.onSwitch.getToggleState());

    button.onSwitch.triggerClick();
    velktest::pumpOnce();
    EXPECT_EQ (bypasses, 1);
    EXPECT_EQ (clicks, 0) << "the switch does not open the slot";

    // The switch takes the right edge.
    button.setBounds (0, 0, 150, 25);
    // One pixel is kept free at the right, top and bottom: 150 - 31 - 1 is 118, and 25 - 2 is 23.
    EXPECT_EQ (button.onSwitch.getBounds(), juce::Rectangle<int> (118, 1, 31, 23));
    // In a tiny button the sums go negative, 20 - 32 and 1 - 2, so x stops at 0 and the height at
    // 1 while the width stays 31.
    button.setBounds (0, 0, 20, 1);
    EXPECT_EQ (button.onSwitch.getBounds(), juce::Rectangle<int> (0, 1, 31, 1));
}
