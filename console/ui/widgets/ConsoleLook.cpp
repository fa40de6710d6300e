/*
 * Draws the console's buttons and knobs in place of the stock JUCE look. For a button, JUCE calls
 * drawButtonBackground and then drawButtonText; the static helpers buttonFill, isMuteStyle and
 * buttonTextHeight make the decisions from the button's own colour, text, name and properties. The
 * look keeps no state about the widgets it draws, so one instance can serve many of them.
 */
#include "ui/widgets/ConsoleLook.h"

#include <cmath>

namespace nativeUI
{

void ConsoleLook::setConsoleColours()
{
    setColour (juce::ResizableWindow::backgroundColourId, palette::backgroundColour);
    setColour (juce::TextButton::buttonColourId, palette::panelColour);
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (buttonOnColour));
    setColour (juce::Slider::rotarySliderFillColourId, palette::accentColour);
    setColour (juce::Slider::thumbColourId, juce::Colour (thumbColour));
}

// User keys are recognised by component name, so their caption is free to change; the other two
// match on the exact caption, and renaming such a button also loses its red engaged fill.
bool ConsoleLook::isMuteStyle (const juce::Button& button)
{
    const auto text = button.getButtonText();
    return text == "MUTE" || button.getName() == "USER KEY" || text == "MUTE ALL";
}

// isColourSpecified looks at the button alone, not at this look, which matters because
// setConsoleColours sets the same id here. A button with its own colour keeps that fill when
// toggled on, and only its outline then shows the state.
juce::Colour ConsoleLook::buttonFill (const juce::Button& button)
{
    // Only a colour set on the button itself overrides the toggle colours.
    if (button.isColourSpecified (juce::TextButton::buttonColourId))
        return button.findColour (juce::TextButton::buttonColourId);

    if (!button.getToggleState())
        return juce::Colour (fillOff);

    return isMuteStyle (button) ? juce::Colour (fillMuteOn) : juce::Colour (fillOn);
}

void ConsoleLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    // The rectangle is moved by half a pixel and made one pixel smaller, so a 100 x 30 button is
    // painted from 0.5 to 99.5 across and 0.5 to 29.5 down. The lower limit of 0 keeps a button
    // without size from giving a negative rectangle.
    auto r = button.getLocalBounds().toFloat().translated (0.5f, 0.5f);
    r.setSize (juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f));

    auto c = buttonFill (button);

    // Hover and press shading add up: a button pressed under the pointer is brightened first and
    // then darkened.
    if (highlighted)
        c = c.brighter (0.15f);

    if (down)
        c = c.darker (0.15f);

    g.setGradientFill (juce::ColourGradient (c.brighter (0.25f), 0.0f, 0.0f, c.darker (0.35f), 0.0f, r.getBottom(), false));
    g.fillRect (r);

    g.setColour (button.getToggleState() ? palette::accentColour : juce::Colour (outlineOff));
    g.drawRect (r, 1.0f);
}

float ConsoleLook::buttonTextHeight (const juce::TextButton& button)
{
    const auto& size = button.getProperties()["fontSize"];

    // A missing property reads as a void value and fails all three tests, as does a number stored
    // as a string; both fall through to the height chosen by caption.
    if (size.isInt() || size.isDouble() || size.isInt64())
        return (float)(double)size;

    const auto text = button.getButtonText();
    return (text == "PFL" || text == "MUTE" || text == "SEND") ? 12.0f : 10.0f;
}

void ConsoleLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.isEnabled() ? juce::Colour (enabledText) : palette::mutedTextColour.withAlpha (0.35f));
    g.setFont (juce::Font (buttonTextHeight (button)));

    const auto area = button.getLocalBounds().reduced (2);
    // The caption stays on one line and may be squeezed to 75 % of its width before JUCE shortens
    // it.
    g.drawFittedText (button.getButtonText(), area.getX(), area.getY(), juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()),
                      juce::Justification::centred, 1, 0.75f);
}

juce::Font ConsoleLook::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (11.0f);
}

// The start and end angles passed in are ignored, so changing a slider's rotary parameters does
// not move the scale or the pointer drawn here.
void ConsoleLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                    juce::Slider& slider)
{
    const float cx = (float)x + (float)width / 2.0f;
    const float cy = (float)y + (float)height / 2.0f;
    // Taking the smaller side keeps the knob round and leaves room for the ticks: in a 60 x 60
    // area the radius is 18 and the ticks end 25 px from the centre.
    const float radius = 0.3f * (float)juce::jmin (width, height);
    const float pi = juce::MathConstants<float>::pi;

    // Angles run clockwise from 12 o'clock over a fixed 270 degree sweep.
    auto pointAt = [cx, cy] (float angle, float distance)
    { return juce::Point<float> (cx + distance * std::sin (angle), cy - distance * std::cos (angle)); };

    // 21 ticks stand 13.5 degrees apart. Tick 10 lands on 1.25 pi + 0.75 pi = 2 pi, which is 12
    // o'clock, and gets the accent colour as the centre mark.
    for (int i = 0; i <= 20; ++i)
    {
        const float angle = 1.25f * pi + (float)i * 1.5f * pi / 20.0f;
        g.setColour (i == 10 ? palette::accentColour : palette::mutedTextColour);
        g.drawLine (juce::Line<float> (pointAt (angle, radius + 4.0f), pointAt (angle, radius + 7.0f)), 0.7f);
    }

    const float ringSize = juce::jmax (0.0f, 2.0f * radius + 4.0f);
    g.setColour (juce::Colours::black);
    g.fillEllipse (cx - radius - 2.0f, cy - radius - 2.0f, ringSize, ringSize);

    const float faceSize = juce::jmax (0.0f, 2.0f * radius);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff83969a), cx - radius, cy - radius, juce::Colour (0xff101d22), cx + radius,
                                             cy + radius, false));
    g.fillEllipse (cx - radius, cy - radius, faceSize, faceSize);

    g.setColour (palette::accentColour.withAlpha (0.7f));
    g.drawEllipse (cx - radius, cy - radius, faceSize, faceSize, 1.0f);

    // Uses the same sweep as the ticks: sliderPos 0 points to 225 degrees, 0.5 straight up and 1
    // to 135 degrees. Change both formulas together or the pointer leaves the scale.
    const float pointer = 1.25f * pi + sliderPos * 1.5f * pi;
    g.setColour (juce::Colours::white);
    g.drawLine (juce::Line<float> (pointAt (pointer, 0.35f * radius), pointAt (pointer, 0.85f * radius)), 2.0f);

    const bool trim = slider.getName() == "TRIM";
    g.setFont (juce::Font (7.0f));
    g.setColour (palette::mutedTextColour);
    g.drawText (trim ? "-" : "L", (int)(cx - radius - 8.0f), (int)(cy + radius), 8, 9, juce::Justification::centred);
    g.drawText (trim ? "+" : "R", (int)(cx + radius), (int)(cy + radius), 8, 9, juce::Justification::centred);
}

} // namespace nativeUI
