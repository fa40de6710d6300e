// The strip fader: cap hit and drag rules per touch source, cursor keys,
// meter scale, colours and the clip mark.

#include "ui/widgets/Fader.h"
#include "SurfaceTestSupport.h"
#include "engine/FaderLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using nativeUI::Fader;
using velktest::coloursNear;

namespace
{
const juce::Colour green (0xff40ce86), yellow (0xffefc552), red (0xfff05c65);

// 60 x 300: the track runs from 23 to 277, 254 pixels of travel; the cap
// centre at x 30 spans 11 to 49.
class FaderTest : public ::testing::Test
{
protected:
    // Each callback is recorded, so tests can check how often a change is reported as well as its
    // value. Assigning position directly bypasses the callback and adds nothing to the list.
    FaderTest()
    {
        fader.setBounds (0, 0, 60, 300);
        fader.position = 75.0f;
        fader.onValueChange = [this] (float value) { reported.push_back (value); };
    }

    // Computed from the current position on each call, so after a drag it gives the cap's new
    // centre, not the one at the press.
    float centre() const { return fader.capCentreY (fader.position); }

    Fader fader;
    std::vector<float> reported;
};
} // namespace

TEST_F (FaderTest, onlyAPressOnTheCapStartsADrag)
{
    struct Case
    {
        const char* where;
        float dx, dy;
        bool grabs;
    };

    // The cap is 38 wide and 50 high and its edges are half open: offsets -19 and -25 still grab,
    // while +19 and +25 are already outside.
    const Case cases[] = {
        {"centre", 0, 0, true},      {"top edge", 0, -25, true},     {"just below", 0, 25, false},          {"30 above", 0, -30, false},
        {"left edge", -19, 0, true}, {"right of cap", 19, 0, false}, {"beside in the scale", -25, 0, false}};

    for (const auto& c : cases)
    {
        // A fresh fader for each case, because a drag begun by one case would still be held in the
        // next.
        Fader f;
        f.setBounds (0, 0, 60, 300);
        f.position = 75.0f;
        f.hitThumb ({30.0f + c.dx, f.capCentreY (75.0f) + c.dy}, 0);
        EXPECT_EQ (f.isDragging(), c.grabs) << c.where;
    }
}

TEST_F (FaderTest, aPressBesideTheCapNeverMovesTheFader)
{
    // 30 pixels above the centre is beyond the cap's half height of 25, so no drag begins and the
    // following dragThumb has nothing to move.
    fader.hitThumb ({30.0f, centre() - 30.0f}, 0);
    fader.dragThumb ({30.0f, 40.0f}, 0);

    EXPECT_EQ (fader.position, 75.0f);
    EXPECT_TRUE (reported.empty());
}

TEST_F (FaderTest, dragKeepsTheGrabOffsetAndClampsAtBothEnds)
{
    // Grabbed 10 pixels below the centre: the cap follows without jumping.
    fader.hitThumb ({30.0f, centre() + 10.0f}, 0);
    // The pointer is also 10 below the target centre, so the stored grab offset cancels out and
    // the position is exactly 50.
    fader.dragThumb ({30.0f, fader.capCentreY (50.0f) + 10.0f}, 0);
    EXPECT_NEAR (fader.position, 50.0f, 1e-3f);

    // The cap centre 23 pixels above the track top (y 0) is the top.
    fader.dragThumb ({30.0f, 0.0f + 10.0f}, 0);
    // Pointer y 10 less the offset of 10 puts the cap centre at 0, above the track top at 23, so
    // the position clamps to 100.
    EXPECT_EQ (fader.position, 100.0f);
    fader.dragThumb ({30.0f, 320.0f}, 0);
    // 320 less the offset is 310, past the track end at 277, so it clamps to 0.
    EXPECT_EQ (fader.position, 0.0f);

    ASSERT_EQ (reported.size(), 3u);
    EXPECT_EQ (reported.back(), 0.0f);

    // Dragging further down changes nothing and reports nothing.
    fader.dragThumb ({30.0f, 330.0f}, 0);
    // The position clamps to 0 again, equal to the current value, and an unchanged value is not
    // reported.
    EXPECT_EQ (reported.size(), 3u);
}

TEST_F (FaderTest, aSecondFingerNeitherTakesOverNorEndsTheDrag)
{
    fader.hitThumb ({30.0f, centre()}, 3);
    ASSERT_EQ (fader.getDragSource(), 3);

    // Source 5 presses right on the cap, but the drag belongs to source 3 until that source
    // releases it.
    fader.hitThumb ({30.0f, centre()}, 5);
    fader.dragThumb ({30.0f, 40.0f}, 5);
    EXPECT_EQ (fader.position, 75.0f);
    EXPECT_EQ (fader.getDragSource(), 3);

    fader.releaseThumb (5);
    EXPECT_TRUE (fader.isDragging());

    fader.dragThumb ({30.0f, fader.capCentreY (60.0f)}, 3);
    EXPECT_NEAR (fader.position, 60.0f, 1e-3f);

    fader.releaseThumb (3);
    EXPECT_FALSE (fader.isDragging());
    // -1 means that no source holds the cap.
    EXPECT_EQ (fader.getDragSource(), -1);

    // Once released, even the former owner must press the cap again before it can move it.
    fader.dragThumb ({30.0f, 40.0f}, 3);
    EXPECT_NEAR (fader.position, 60.0f, 1e-3f);
}

TEST_F (FaderTest, aFaderShorterThan47PixelsIgnoresDrags)
{
    // The track keeps 23 pixels free at each end, so a height of 46 leaves no travel to map a drag
    // onto. The press still grabs the cap; only the movement is ignored.
    fader.setBounds (0, 0, 60, 46);
    fader.hitThumb ({30.0f, centre()}, 0);
    ASSERT_TRUE (fader.isDragging());
    fader.dragThumb ({30.0f, 0.0f}, 0);
    EXPECT_EQ (fader.position, 75.0f);
}

TEST_F (FaderTest, mouseEventsFromTheMainSourceTouchGrabAndDrag)
{
    int touches = 0;
    fader.onTouch = [&] { ++touches; };

    const juce::Point<float> down (30.0f, centre());
    fader.mouseDown (velktest::mouseEvent (fader, down, down));
    EXPECT_EQ (touches, 1);
    EXPECT_EQ (fader.getDragSource(), 0);

    // The press was at the exact cap centre, so the grab offset is zero and the pointer's y maps
    // straight to position 25.
    fader.mouseDrag (velktest::mouseEvent (fader, {30.0f, fader.capCentreY (25.0f)}, down, {}, true));
    EXPECT_NEAR (fader.position, 25.0f, 1e-3f);

    fader.mouseUp (velktest::mouseEvent (fader, {30.0f, fader.capCentreY (25.0f)}, down));
    EXPECT_FALSE (fader.isDragging());

    // A touch beside the cap still counts as a touch (it selects the strip).
    fader.mouseDown (velktest::mouseEvent (fader, {30.0f, 5.0f}, {30.0f, 5.0f}));
    EXPECT_EQ (touches, 2);
    EXPECT_FALSE (fader.isDragging());
}

TEST_F (FaderTest, cursorKeysStepHalfAPositionAndStayHandledAtTheEnds)
{
    // A step is 0.5, so 99.8 would become 100.3 and is clamped to 100.
    fader.position = 99.8f;
    EXPECT_TRUE (fader.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (fader.position, 100.0f);
    // The key is still consumed at the top, though nothing changes and no second report is made.
    EXPECT_TRUE (fader.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0], 100.0f);

    EXPECT_TRUE (fader.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (fader.position, 99.5f);

    fader.position = 0.2f;
    EXPECT_TRUE (fader.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (fader.position, 0.0f);

    EXPECT_FALSE (fader.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_FALSE (fader.keyPressed (juce::KeyPress ('a')));
    // The three reports are 100, 99.5 and 0. The unhandled keys add none.
    EXPECT_EQ (reported.size(), 3u);
}

TEST_F (FaderTest, metersSitOnTheirScale)
{
    struct Case
    {
        bool reference;
        float level;
        float expected;
    };

    // On the reference scale -18 dBFS sits at 75 and full scale at 100, evenly spaced in dB: 0.5
    // is about -6 dBFS, and 75 + 25 * 12 / 18 is roughly 91.6. Without it, full scale sits at 75.
    // Zero and negative levels, which have no logarithm, go to the bottom.
    const Case cases[] = {{true, std::pow (10.0f, -18.0f / 20.0f), 75.0f},
                          {true, 1.0f, 100.0f},
                          {true, 0.5f, 91.6f},
                          {true, std::pow (10.0f, -9.0f / 20.0f), 87.5f},
                          {true, 0.0f, 0.0f},
                          {false, 1.0f, 75.0f},
                          {false, 0.5f, 59.3f},
                          {false, -0.3f, 0.0f}};

    for (const auto& c : cases)
    {
        fader.referenceScale = c.reference;
        EXPECT_NEAR (fader.meterPosition (c.level), c.expected, 0.1f) << "reference " << c.reference << " level " << c.level;
    }
}

TEST_F (FaderTest, meterColoursChangeAtZeroAndPlusFiveDb)
{
    struct Case
    {
        float position;
        juce::Colour colour;
    };

    // Yellow includes both its limits, 75 and 87.5; red begins just above and continues for
    // positions beyond the top of the scale.
    for (const auto& c : {Case{0.0f, green}, Case{74.9f, green}, Case{75.0f, yellow}, Case{87.5f, yellow}, Case{87.6f, red},
                          Case{100.0f, red}, Case{130.0f, red}})
        EXPECT_EQ (Fader::meterColour (c.position), c.colour) << c.position;
}

TEST_F (FaderTest, clipShowsFromMinusPointOneDbfsOnInputStripsOnly)
{
    struct Case
    {
        bool reference;
        bool stereo;
        float left, right;
        bool clip;
    };

    // These amplitudes, about 0.994 and 0.977, lie on either side of the -0.1 dBFS limit at about
    // 0.989.
    const float minus005 = std::pow (10.0f, -0.05f / 20.0f);
    const float minus02 = std::pow (10.0f, -0.2f / 20.0f);
    // The right level counts only in stereo: the same hot right channel clips in the fourth case
    // and not in the fifth. Without the reference scale even full scale shows no clip.
    const Case cases[] = {{true, false, minus005, 0.0f, true}, {true, false, minus02, 0.0f, false},  {false, false, 1.0f, 0.0f, false},
                          {true, true, 0.1f, minus005, true},  {true, false, 0.1f, minus005, false}, {true, false, 0.0f, 0.0f, false}};

    for (const auto& c : cases)
    {
        fader.referenceScale = c.reference;
        fader.stereo = c.stereo;
        fader.leftLevel = c.left;
        fader.rightLevel = c.right;
        EXPECT_EQ (fader.isClipShown(), c.clip) << "ref " << c.reference << " stereo " << c.stereo << " " << c.left << "/" << c.right;
    }
}

TEST_F (FaderTest, paintedMeterBarsCarryTheZoneColours)
{
    // Full-scale stereo input: bars every 1.4 positions up to the top; the cap
    // sits at the bottom, out of the way.
    fader.position = 0.0f;
    fader.referenceScale = true;
    fader.stereo = true;
    // 0.9 is about -0.9 dBFS, position 98.7, so the meter reaches into the red while staying under
    // the clip limit.
    fader.leftLevel = fader.rightLevel = 0.9f;
    const auto image = velktest::render (fader);

    struct Case
    {
        int bar;
        juce::Colour colour;
    };

    for (const auto& c : {Case{10, green}, Case{54, yellow}, Case{63, red}})
    {
        // Bars 10, 54 and 63 stand at positions 14, 75.6 and 88.2, one in each colour zone.
        const float s = 1.4f * (float)c.bar;
        // One pixel above the bar's position, to sample the bar itself and not the gap next to it.
        const int row = (int)(fader.capCentreY (s) - 1.0f);

        // The samples at x 27 and 32 hit the left and right meter columns; x 30 below falls
        // between them.
        for (int column : {0, 1})
            EXPECT_TRUE (coloursNear (image.getPixelAt (27 + 5 * column, row), c.colour, 2)) << "bar " << c.bar << " column " << column;
    }

    // Between the two columns the dark track shows.
    EXPECT_TRUE (coloursNear (image.getPixelAt (30, (int)(fader.capCentreY (14.0f) - 1.0f)), juce::Colour (0xff03090b), 2));
}

TEST_F (FaderTest, silentMeterLeavesTheTrackDarkAndTheCapFollowsThePosition)
{
    fader.position = 75.0f;
    const auto image = velktest::render (fader);

    EXPECT_TRUE (coloursNear (image.getPixelAt (30, 150), juce::Colour (0xff03090b), 2));

    // Cap: light at its top edge, with the dark centre line across.
    const int top = (int)(fader.capCentreY (75.0f) - 25.0f);
    EXPECT_GT (image.getPixelAt (30, top + 2).getBrightness(), 0.8f);
    EXPECT_LT (image.getPixelAt (30, top + 25).getBrightness(), 0.15f);
}
