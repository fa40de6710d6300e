// VELK TORVIK's panel on a real processor: the fixed layout and captions,
// the bound toggles and value boxes, the needle's smoothing and angle, and
// pixels of the painted panel away from text.

#include "Editor.h"
#include "../eq/EditorTestSupport.h"
#include "Torvik.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class TorvikEditorTest : public ::testing::Test
{
protected:
    // The processor is prepared before the editor is built on it. With the timer stopped, the
    // needle moves only when a test calls timerCallback(), so the results do not depend on elapsed
    // time.
    void SetUp() override
    {
        torvik.setRateAndBufferSizeDetails (48000.0, 512);
        torvik.prepareToPlay (48000.0, 512);
        editor = std::make_unique<velktorvik::Editor> (torvik);
        editor->stopTimer(); // the test ticks it
    }

    // Takes the value in the parameter's own units, such as 2 for the third ratio, and converts it
    // to the 0 to 1 range that the host call expects.
    void set (const char* id, float value)
    {
        auto* p = torvik.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Each tick closes a quarter of the remaining gap, so 120 ticks leave 0.75^120, about 1e-15 of
    // it: the needle is at rest wherever it started.
    void settleNeedle (float meter)
    {
        torvik.gainReductionMeter.store (meter);
        for (int i = 0; i < 120; ++i)
            editor->timerCallback();
    }

    // A point of the needle on screen at radius q of the meter frame.
    static juce::Point<int> onNeedle (float shown, float q)
    {
        // Angle 0 points straight up from the pivot at (210, 213), and y grows downwards, hence
        // the minus before the cosine. The point is computed in the meter's own coordinates and
        // then moved to the screen by the editor's transform.
        const auto a = velktorvik::Editor::needleAngle (shown);
        return juce::Point<float> (210.0f + q * std::sin (a), 213.0f - q * std::cos (a))
            .transformedBy (velktorvik::Editor::meterTransform())
            .toInt();
    }

    // Declared before the editor, so it is destroyed after it: the editor is built on this
    // processor and must not outlive it.
    Torvik torvik;
    std::unique_ptr<velktorvik::Editor> editor;
};

} // namespace

TEST_F (TorvikEditorTest, layoutCaptionsAndValueBoxesFollowTheTable)
{
    EXPECT_EQ (editor->getWidth(), 420);
    EXPECT_EQ (editor->getHeight(), 650);
    EXPECT_FALSE (editor->isResizable());

    struct Row
    {
        const char* caption;
        juce::Rectangle<int> captionBounds, knobBounds;
        // Null where the test does not check the default text.
        const char* defaultText;
    };
    // The row order is the order of the editor's knobs and captions. Other tests rely on it too: 0
    // is the threshold, 4 the ratio and 6 the mix.
    const Row rows[8]{
        {"THRESHOLD / dB", {38, 224, 154, 18}, {38, 245, 154, 112}, nullptr},
        {"MAKE-UP / dB", {228, 224, 154, 18}, {228, 245, 154, 112}, nullptr},
        {"ATTACK", {30, 366, 112, 18}, {30, 387, 112, 90}, "10 ms"},
        {"RELEASE", {278, 366, 112, 18}, {278, 387, 112, 90}, "Auto"},
        {"RATIO", {154, 366, 112, 18}, {154, 387, 112, 90}, "4:1"},
        {"SC FILTER / Hz", {30, 484, 112, 18}, {30, 505, 112, 74}, nullptr},
        {"MIX / %", {154, 484, 112, 18}, {154, 505, 112, 74}, nullptr},
        {"TRIM / dB", {278, 484, 112, 18}, {278, 505, 112, 74}, nullptr},
    };
    for (int i = 0; i < 8; ++i)
    {
        // Names the row in a failure message, since the checks below are the same for each knob.
        SCOPED_TRACE (rows[i].caption);
        auto& knob = editor->knobs[(size_t)i];
        EXPECT_EQ (editor->captions[(size_t)i].getText(), rows[i].caption);
        EXPECT_EQ (editor->captions[(size_t)i].getBounds(), rows[i].captionBounds);
        EXPECT_EQ (editor->captions[(size_t)i].getFont().getHeight(), 12.0f);
        EXPECT_EQ (knob.getBounds(), rows[i].knobBounds);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxWidth(), 100);
        EXPECT_EQ (knob.getTextBoxHeight(), 20);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId).getARGB(), 0xffe5dfca);
        if (rows[i].defaultText != nullptr)
        {
            EXPECT_EQ (edtest::valueBoxOf (knob)->getText(), rows[i].defaultText);
        }
    }

    EXPECT_EQ (editor->referenceToggle.getButtonText(), "REFERENCE BETA 2");
    EXPECT_EQ (editor->referenceToggle.getBounds(), juce::Rectangle<int> (135, 49, 170, 18));
    EXPECT_TRUE (editor->referenceToggle.getTooltip().contains ("measured"));
    EXPECT_EQ (editor->inToggle.getButtonText(), "COMPRESSOR IN");
    EXPECT_EQ (editor->inToggle.getBounds(), juce::Rectangle<int> (135, 590, 170, 30));
}

// Tests the binding in both directions: a parameter change has to show in the widget, and a widget
// change has to reach the parameter. No message loop runs in between, so both must happen at once.
TEST_F (TorvikEditorTest, controlsAreBoundToTheirParameters)
{
    const auto raw = [this] (const char* id) { return torvik.parameters.getRawParameterValue (id)->load(); };

    set ("in", 0.0f);
    EXPECT_FALSE (editor->inToggle.getToggleState());
    // The synchronous notification reaches listeners before this call returns, which lets the next
    // line read the parameter.
    editor->inToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (raw ("in"), 1.0f);

    editor->referenceToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (raw ("reference"), 0.0f);

    set ("ratio", 2.0f);
    EXPECT_EQ (edtest::valueBoxOf (editor->knobs[4])->getText(), "10:1");
    // Goes through the value box as typed text does, so turning the text into a number is tested
    // along with the binding.
    edtest::valueBoxOf (editor->knobs[0])->setText ("-20", juce::sendNotificationSync);
    EXPECT_NEAR (raw ("threshold"), -20.0f, 0.01f);
    editor->knobs[6].setValue (50.0, juce::sendNotificationSync);
    EXPECT_NEAR (raw ("mix"), 50.0f, 0.01f);
}

TEST_F (TorvikEditorTest, needleMovesAQuarterOfTheWayPerTickAndPinsAtTheEnds)
{
    // From rest at 0 towards 8: a quarter of 8 is 2, a quarter of the remaining 6 makes 3.5, and a
    // quarter of 4.5 makes 4.625.
    torvik.gainReductionMeter.store (8.0f);
    const float expected[]{2.0f, 3.5f, 4.625f};
    for (float e : expected)
    {
        editor->timerCallback();
        EXPECT_FLOAT_EQ (editor->getShownReduction(), e);
    }

    // The angle is (shown - 10) * 0.085, held within 0.85 either way: 5 gives -0.425, while -3 and
    // 31 stop at the ends of the scale.
    const std::pair<float, float> angles[]{{-3.0f, -0.85f}, {0.0f, -0.85f}, {10.0f, 0.0f}, {5.0f, -0.425f}, {20.0f, 0.85f}, {31.0f, 0.85f}};
    for (auto [shown, angle] : angles)
        EXPECT_NEAR (velktorvik::Editor::needleAngle (shown), angle, 1e-6) << shown;

    // The transform has to keep the pivot centred at x = 210 and lift it from y = 213 to 184.
    const auto pivot = juce::Point<float> (210.0f, 213.0f).transformedBy (velktorvik::Editor::meterTransform());
    EXPECT_NEAR (pivot.x, 210.0f, 1e-4);
    EXPECT_NEAR (pivot.y, 184.0f, 1e-4);
}

TEST_F (TorvikEditorTest, paintsTheNeedleFrameLampAndFaceInTheirColours)
{
    const juce::Colour needle (0xff873c2b);
    settleNeedle (10.0f); // mid-scale: straight up
    auto image = edtest::snapshot (*editor);
    edtest::keepArtefact (image, "torvik-in-process-in.png");

    // Two radii are sampled, so a single spot of a similar colour cannot pass for the needle.
    for (float q : {60.0f, 80.0f})
        EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (onNeedle (10.0f, q).x, onNeedle (10.0f, q).y), needle, 60)) << q;
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (12, 300), juce::Colour (0xff525858), 2));
    // The lamp is read at this same pixel again after the compressor is switched out, where it
    // must be dark.
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (108, 605), juce::Colour (0xffffcc66), 2));

    // Beyond 20 dB the needle lies at the right end of the scale.
    settleNeedle (35.0f);
    image = edtest::snapshot (*editor);
    // The meter holds 35, but the needle is looked for at the angle of 20, where it is pinned.
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (onNeedle (20.0f, 80.0f).x, onNeedle (20.0f, 80.0f).y), needle, 60));
    // The earlier place at mid-scale must be clear, which shows that the needle moved and was not
    // drawn twice.
    EXPECT_FALSE (edtest::coloursNear (image.getPixelAt (onNeedle (10.0f, 80.0f).x, onNeedle (10.0f, 80.0f).y), needle, 60));

    // Out: dark lamp, no glow, the grey face.
    set ("in", 0.0f);
    settleNeedle (0.0f);
    image = edtest::snapshot (*editor);
    edtest::keepArtefact (image, "torvik-in-process-out.png");
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (108, 605), juce::Colour (0xff59452b), 2));
    // The expected face colour runs from y = 105 to y = 225 in the meter's own coordinates, not in
    // those of the screen.
    const juce::ColourGradient face (juce::Colour (0xff99947f), 210.0f, 105.0f, juce::Colour (0xff686656), 210.0f, 225.0f, false);
    // The centre of pixel (282, 189) is taken back through the inverse transform to find its place
    // on the gradient. The position is then (y - 105) / 120, so y = 165 would be half way.
    const auto facePoint = juce::Point<float> (282.5f, 189.5f).transformedBy (velktorvik::Editor::meterTransform().inverted());
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (282, 189), face.getColourAtPosition ((facePoint.y - 105.0) / 120.0), 3));
    // Switched out, the needle is still painted, at rest on the left end of the scale.
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (onNeedle (0.0f, 80.0f).x, onNeedle (0.0f, 80.0f).y), needle, 60));
}

// Painting must not change what the next paint draws. No tick falls between the two snapshots, as
// the timer is stopped, so a differing byte can only come from painting itself.
TEST_F (TorvikEditorTest, twoPaintsAreIdentical)
{
    const auto first = edtest::snapshot (*editor);
    const auto second = edtest::snapshot (*editor);
    const juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly), b (second, juce::Image::BitmapData::readOnly);
    int differing = 0;
    // Compares only the bytes that hold pixels. A line in memory may be longer than that, and the
    // padding is not part of the picture. The result counts differing rows, not pixels.
    for (int y = 0; y < first.getHeight(); ++y)
        differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t)(first.getWidth() * a.pixelStride)) != 0 ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
