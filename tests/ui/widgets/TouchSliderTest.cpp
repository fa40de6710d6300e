// Touch slider: one source owns it from press to release.

#include "ui/widgets/TouchSlider.h"
#include "SurfaceTestSupport.h"

#include <gtest/gtest.h>

using nativeUI::TouchSlider;

// Checks the ownership rule first through claimPress and releasePress, then through the mouse
// handlers, which must claim and free the slider in the same way. The source that claims it shuts
// out others until its own release. Events are built by hand and passed straight to the handlers,
// so no window is needed.
TEST (TouchSlider, belongsToOneSourceFromPressToRelease)
{
    TouchSlider slider;

    EXPECT_TRUE (slider.claimPress (2));
    EXPECT_FALSE (slider.claimPress (4)) << "a second finger is ignored while one holds it";
    EXPECT_TRUE (slider.ownsSource (2));
    EXPECT_FALSE (slider.ownsSource (4));

    EXPECT_FALSE (slider.releasePress (4)) << "the other finger's release does not free it";
    EXPECT_EQ (slider.getOwnerSource(), 2);

    EXPECT_TRUE (slider.releasePress (2));
    EXPECT_EQ (slider.getOwnerSource(), -1);
    // -1 marks a free slider and is not a source, so asking for it gives false although it equals
    // the stored owner.
    EXPECT_FALSE (slider.ownsSource (-1));
    EXPECT_TRUE (slider.claimPress (4));
}

TEST (TouchSlider, mainSourceDragsAVerticalKnobAndNeverTakesTheFocus)
{
    TouchSlider slider;
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (-1.0, 1.0, 0.01);
    slider.setBounds (0, 0, 40, 200);
    slider.setVisible (true);

    int changes = 0;
    slider.onValueChange = [&] { ++changes; };

    const juce::Point<float> down (20.0f, 100.0f);
    slider.mouseDown (velktest::mouseEvent (slider, down, down));
    EXPECT_EQ (slider.getOwnerSource(), 0);
    slider.mouseDrag (
        velktest::mouseEvent (slider, {20.0f, 30.0f}, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));
    slider.mouseUp (velktest::mouseEvent (slider, {20.0f, 30.0f}, down));

    // The drag goes 70 pixels up from the middle of a 200-pixel slider spanning 2.0, about 0.7;
    // the looser bound leaves room for track margins.
    EXPECT_GT (slider.getValue(), 0.5);
    EXPECT_GT (changes, 0);
    EXPECT_EQ (slider.getOwnerSource(), -1);
    EXPECT_FALSE (slider.getWantsKeyboardFocus());
    EXPECT_FALSE (slider.getMouseClickGrabsKeyboardFocus());
}
