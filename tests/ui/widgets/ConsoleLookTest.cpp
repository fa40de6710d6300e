// The console look: button fills, outlines, text sizes and the knob, checked
// on rendered pixels away from any text.

#include "ui/widgets/ConsoleLook.h"
#include "SurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using nativeUI::ConsoleLook;
using velktest::coloursNear;
namespace palette = nativeUI::palette;

namespace
{
// Each test gets a fresh look. Most compare a rendered pixel from pixelOf with the colour
// gradientAt predicts for the same row, so a change to the gradient in the look has to be repeated
// in gradientAt.
class LookTest : public ::testing::Test
{
protected:
    LookTest() { look.setConsoleColours(); }

    // Expected pixel of a button's vertical gradient at a row, away from text and outline.
    static juce::Colour gradientAt (juce::Colour fill, int height, int row)
    {
        // The gradient ends half a pixel above the button's lower edge. For a height of 40 that is
        // 39.5, and row 20, taken at its pixel centre, sits at 20.5 / 39.5, about 0.52 of the way
        // down.
        const float bottom = (float)height - 0.5f;
        juce::ColourGradient gradient (fill.brighter (0.25f), 0.0f, 0.0f, fill.darker (0.35f), 0.0f, bottom, false);
        return gradient.getColourAtPosition (((float)row + 0.5f) / bottom);
    }

    // Renders the button afresh at 80 x 40 on each call and detaches the look again, so the same
    // button can be sampled repeatedly and keeps no pointer to the fixture's look. The size must
    // agree with the height of 40 that callers pass to gradientAt.
    juce::Colour pixelOf (juce::TextButton& button, int x, int y)
    {
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, 80, 40);
        const auto image = velktest::render (button);
        button.setLookAndFeel (nullptr);
        return image.getPixelAt (x, y);
    }

    ConsoleLook look;
};
} // namespace

TEST_F (LookTest, buttonFillFollowsToggleMuteStyleAndItsOwnColour)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* name;
        bool on;
        // Zero stands for no colour of its own; the loop then leaves buttonColourId unset on the
        // button.
        juce::uint32 ownColour;
        juce::uint32 expectedFill;
    };

    // The rows fix the precedence: a colour set on the button wins in either toggle state, then
    // the mute fill applies to a lit MUTE, MUTE ALL or USER KEY button, and the plain on or off
    // fill covers the rest.
    const Case cases[] = {
        {"plain off", "TAP", "", false, 0, ConsoleLook::fillOff},
        {"plain on", "TAP", "", true, 0, ConsoleLook::fillOn},
        {"MUTE on", "MUTE", "", true, 0, ConsoleLook::fillMuteOn},
        {"MUTE ALL on", "MUTE ALL", "", true, 0, ConsoleLook::fillMuteOn},
        {"user key on with any text", "05 TAP", "USER KEY", true, 0, ConsoleLook::fillMuteOn},
        {"user key off", "05 TAP", "USER KEY", false, 0, ConsoleLook::fillOff},
        {"MUTE on with its own colour", "MUTE", "", true, 0xff336699, 0xff336699},
        {"off with its own colour", "TAP", "", false, 0xff336699, 0xff336699},
    };

    for (const auto& c : cases)
    {
        juce::TextButton button (c.text);
        // The constructor also uses the text as the component name, so the name is replaced even
        // when the case has an empty one. That keeps the USER KEY rows the only ones recognised by
        // name.
        button.setName (c.name);
        button.setToggleState (c.on, juce::dontSendNotification);

        if (c.ownColour != 0)
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (c.ownColour));

        // Column 4 lies inside the outline and left of any centred text.
        for (int row : {3, 20, 36})
            EXPECT_TRUE (coloursNear (pixelOf (button, 4, row), gradientAt (juce::Colour (c.expectedFill), 40, row), 3))
                << c.what << ", row " << row;
    }
}

TEST_F (LookTest, aColourSetOnTheLookIsNotTheButtonsOwn)
{
    // The console sets buttonColourId on the look; buttons still use the toggle colours.
    juce::TextButton button ("TAP");
    // A plain findColour on this button would fall back to the look's colour, so the look has to
    // ask whether the button itself specifies one.
    EXPECT_TRUE (coloursNear (pixelOf (button, 4, 20), gradientAt (juce::Colour (ConsoleLook::fillOff), 40, 20), 3));
}

TEST_F (LookTest, outlineIsAccentWhenOnEvenWithItsOwnColourAndGreyWhenOff)
{
    // The 1-pixel outline sits half on column 0 and half on column 1, so column 1
    // is half outline, half fill.
    struct Case
    {
        bool on;
        juce::uint32 ownColour;
        juce::Colour outline;
    };

    // The first case pairs an own fill with the accent outline, showing that the fill override
    // does not reach the outline.
    for (const auto& c : {Case{true, 0xff336699, palette::accentColour}, Case{false, 0, juce::Colour (ConsoleLook::outlineOff)}})
    {
        juce::TextButton button ("MUTE");
        button.setToggleState (c.on, juce::dontSendNotification);

        if (c.ownColour != 0)
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (c.ownColour));

        // The off colour is enough as the fallback because the only case without its own colour is
        // the one that is off.
        const auto fill = c.ownColour != 0 ? juce::Colour (c.ownColour) : juce::Colour (ConsoleLook::fillOff);
        // Column 1 is an even mix of fill and outline; the tolerance of 10 leaves room for
        // antialiasing.
        const auto expected = gradientAt (fill, 40, 20).interpolatedWith (c.outline, 0.5f);
        EXPECT_TRUE (coloursNear (pixelOf (button, 1, 20), expected, 10)) << "on " << c.on;
    }
}

TEST_F (LookTest, hoverBrightensAndPressDarkensTheFill)
{
    juce::TextButton button ("TAP");
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 80, 40);

    // Calls the look directly because hover and press are plain arguments there, so no mouse state
    // has to be simulated. The colour argument is left transparent, yet the expected fill is
    // fillOff: the look picks the fill itself.
    auto paintState = [&] (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 80, 40, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, {}, highlighted, down);
        return image.getPixelAt (4, 20);
    };

    const auto base = juce::Colour (ConsoleLook::fillOff);
    EXPECT_TRUE (coloursNear (paintState (true, false), gradientAt (base.brighter (0.15f), 40, 20), 3));
    EXPECT_TRUE (coloursNear (paintState (false, true), gradientAt (base.darker (0.15f), 40, 20), 3));
    // With both flags set the fill is brightened first and then darkened.
    EXPECT_TRUE (coloursNear (paintState (true, true), gradientAt (base.brighter (0.15f).darker (0.15f), 40, 20), 3));
    button.setLookAndFeel (nullptr);
}

TEST_F (LookTest, textHeightComesFromFontSizeElseFromTheText)
{
    struct Case
    {
        const char* text;
        int fontSize; // 0: no property
        float expected;
    };

    // A fontSize property wins over the text: CLR SOLO is 14 with it and 10 without. Lacking the
    // property, SEND, PFL and MUTE get 12 while CLR SOLO and AFL get 10.
    const Case cases[] = {{"CLR SOLO", 14, 14.0f}, {"SEND", 14, 14.0f},    {"SEND", 0, 12.0f}, {"PFL", 0, 12.0f},
                          {"MUTE", 0, 12.0f},      {"CLR SOLO", 0, 10.0f}, {"AFL", 0, 10.0f}};

    for (const auto& c : cases)
    {
        juce::TextButton button (c.text);

        if (c.fontSize > 0)
            button.getProperties().set ("fontSize", c.fontSize);

        EXPECT_EQ (ConsoleLook::buttonTextHeight (button), c.expected) << c.text << " " << c.fontSize;
    }
}

TEST_F (LookTest, textIsLightWhenEnabledAndFadedMutedWhenDisabled)
{
    // A single "I" at 36 pixels gives a vertical stroke thick enough to cover whole pixels on the
    // middle row, so its colour can be read without antialiasing blended in.
    auto strokeColour = [&] (bool enabled)
    {
        juce::TextButton button ("I");
        button.getProperties().set ("fontSize", 36);
        button.setEnabled (enabled);
        button.setLookAndFeel (&look);
        button.setBounds (0, 0, 80, 40);
        const auto image = velktest::render (button);
        button.setLookAndFeel (nullptr);

        // The stroke of the "I" is the pixel on the middle row farthest from the fill.
        const auto fill = gradientAt (juce::Colour (ConsoleLook::fillOff), 40, 20);
        juce::Colour best = fill;
        int bestDistance = 0;

        // Starting at 2 and stopping at 77 skips the outline columns on both sides, which would
        // otherwise compete as the pixel farthest from the fill.
        for (int x = 2; x < 78; ++x)
        {
            const auto p = image.getPixelAt (x, 20);
            // Distance is the sum of the absolute differences in red, green and blue.
            const int d =
                std::abs (p.getRed() - fill.getRed()) + std::abs (p.getGreen() - fill.getGreen()) + std::abs (p.getBlue() - fill.getBlue());

            if (d > bestDistance)
            {
                bestDistance = d;
                best = p;
            }
        }

        return std::make_pair (best, fill);
    };

    const auto [enabledStroke, fill] = strokeColour (true);
    EXPECT_TRUE (coloursNear (enabledStroke, juce::Colour (ConsoleLook::enabledText), 6));

    const auto [disabledStroke, sameFill] = strokeColour (false);
    // Disabled text is the muted colour at 35% opacity, so the expected stroke has to be blended
    // over the fill at that row.
    EXPECT_TRUE (coloursNear (disabledStroke, sameFill.overlaidWith (palette::mutedTextColour.withAlpha (0.35f)), 6));
}

TEST_F (LookTest, comboBoxTextIsElevenPixelsPlain)
{
    juce::ComboBox box;
    const auto font = look.getComboBoxFont (box);
    EXPECT_EQ (font.getHeight(), 11.0f);
    EXPECT_FALSE (font.isBold());
}

TEST_F (LookTest, knobPointerSweeps270DegreesFromSevenThirty)
{
    // A 40 x 60 knob has R = 12; its pointer runs from 0.35 R to 0.85 R.
    const float pi = juce::MathConstants<float>::pi;
    // The radius is 0.3 of the shorter side: 0.3 * 40 = 12 here, and 30 for the 100 x 100 knob in
    // the next test.
    const float cx = 20.0f, cy = 30.0f, radius = 12.0f;

    struct Case
    {
        double value;
        // Radians clockwise from straight up. 1.25 pi is 225 degrees, or 7:30; 2 pi is the top;
        // 2.75 pi is 135 degrees past the top, or 4:30.
        float angle;
    };

    for (const auto& c : {Case{0.0, 1.25f * pi}, Case{0.5, 2.0f * pi}, Case{1.0, 2.75f * pi}})
    {
        juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        knob.setRange (0.0, 1.0);
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setLookAndFeel (&look);
        knob.setBounds (0, 0, 40, 60);
        const auto image = velktest::render (knob);
        knob.setLookAndFeel (nullptr);

        // Turns a clock-style angle into a pixel: sine gives x, and cosine is subtracted because y
        // grows downwards. At value 0 and distance 7.2 this is (14, 35), below and left of the
        // centre.
        auto at = [&] (float angle, float distance)
        { return image.getPixelAt ((int)(cx + distance * std::sin (angle)), (int)(cy - distance * std::cos (angle))); };

        // 0.6 R is 7.2 pixels out, well within the pointer's span of 4.2 to 10.2.
        EXPECT_GT (at (c.angle, 0.6f * radius).getBrightness(), 0.8f) << "pointer at value " << c.value;
        // The opposite side of the face carries no pointer.
        EXPECT_LT (at (c.angle + pi, 0.6f * radius).getBrightness(), 0.7f) << "value " << c.value;
    }
}

TEST_F (LookTest, knobCentreTickIsAccentAndTheOthersMuted)
{
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&look);
    knob.setBounds (0, 0, 100, 100); // R = 30, ticks from 34 to 37
    const auto image = velktest::render (knob);
    knob.setLookAndFeel (nullptr);

    // The straight-up tick is bluish cyan; the tick at 7:30 is grey-blue.
    const auto top = image.getPixelAt (50, 50 - 35);
    EXPECT_GT ((int)top.getBlue() - (int)top.getRed(), 40) << top.toDisplayString (false);

    const float pi = juce::MathConstants<float>::pi;
    // The offset is 35.5 * 0.707, about 25.1 each way, which gives pixel (24, 75).
    const auto left = image.getPixelAt ((int)(50.0f + 35.5f * std::sin (1.25f * pi)), (int)(50.0f - 35.5f * std::cos (1.25f * pi)));
    // The red minimum proves a tick was drawn; a black pixel would pass the blue-minus-red check
    // on its own.
    EXPECT_GT ((int)left.getRed(), 20) << left.toDisplayString (false);
    EXPECT_LT ((int)left.getBlue() - (int)left.getRed(), 40) << left.toDisplayString (false);

    // Behind the face: the black ring between R and R + 2.
    EXPECT_TRUE (coloursNear (image.getPixelAt (50, 50 + 31), juce::Colours::black, 40));
}
