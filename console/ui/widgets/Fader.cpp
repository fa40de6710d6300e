/*
 * Implements a vertical fader that maps positions 0 to 100 onto its height, with meters, scale and
 * cap all placed through capCentreY so they stay aligned. Mouse and touch events pass through
 * hitThumb, dragThumb and releaseThumb, which tie a drag to the source that started it. Drags and
 * arrow keys both end in setPositionAndNotify, the one place that changes position and calls
 * onValueChange. An owner that writes position or levels directly has to repaint by itself.
 */
#include "ui/widgets/Fader.h"

#include "engine/FaderLaw.h"
#include "ui/widgets/ConsolePalette.h"
#include "ui/widgets/TouchInput.h"

#include <cmath>

namespace nativeUI
{

namespace
{
// This margin applies at the top and at the bottom, which is where the 46 in the height
// calculations comes from; change them together.
constexpr float trackMargin = 23.0f;
constexpr float capWidth = 38.0f;
constexpr float capHeight = 50.0f;
// Measured in scale positions, not pixels, so the gaps between meter segments grow with the
// fader's height.
constexpr float barStep = 1.4f;

struct ScalePoint
{
    float position;
    const char* label;
};

// UTF-8 for the infinity sign; JUCE asserts on raw non-ASCII char literals.
constexpr ScalePoint scalePoints[] = {{0.0f, "\xe2\x88\x9e"}, {6.0f, "-60"}, {12.0f, "-50"}, {28.0f, "-30"}, {49.0f, "-10"},
                                      {62.0f, "-5"},          {75.0f, "0"},  {87.5f, "+5"},  {100.0f, "+10"}};
} // namespace

Fader::Fader()
{
    setWantsKeyboardFocus (true);
    setOpaque (false);
}

// Position 100 is at the top. With a height of 246 the travel is 200 px, so position 75 is centred
// at 0.25 * 200 + 23 = 73.
float Fader::capCentreY (float forPosition) const noexcept
{
    return (1.0f - forPosition / 100.0f) * (float)(getHeight() - 46) + trackMargin;
}

float Fader::meterPosition (float level) const noexcept
{
    return faderMeterPosition (level, referenceScale, referenceOffsetDb);
}

// Works on the raw peak, without the meter's reference offset, and only for faders using the
// reference scale. The mark appears from -0.1 dBFS, a linear peak of about 0.989. Zero is replaced
// by -90 before the logarithm could give minus infinity, and rightLevel counts only in stereo.
bool Fader::isClipShown() const noexcept
{
    if (!referenceScale)
        return false;

    const float peak = stereo ? juce::jmax (leftLevel, rightLevel) : leftLevel;
    const float dbfs = peak > 0.0f ? juce::jmax (-90.0f, 20.0f * std::log10 (peak)) : -90.0f;
    return dbfs >= -0.1f;
}

// Green below 0 dB, amber from 0 to +5 dB and red above. The colour belongs to the place on the
// scale, so a high meter shows all three at once.
juce::Colour Fader::meterColour (float scalePosition) noexcept
{
    const float db = faderPositionToDb (juce::jlimit (0.0f, 100.0f, scalePosition));

    if (db < 0.0f)
        return juce::Colour (0xff40ce86);

    return db <= 5.0f ? juce::Colour (0xffefc552) : juce::Colour (0xfff05c65);
}

void Fader::hitThumb (juce::Point<float> point, int source)
{
    // A second finger never takes over a running drag.
    if (dragging)
        return;

    const float left = (float)getWidth() * 0.5f - capWidth * 0.5f;
    const float centre = capCentreY (position);

    if (point.x >= left && point.x < left + capWidth && point.y >= centre - capHeight * 0.5f && point.y < centre + capHeight * 0.5f)
    {
        dragSource = source;
        dragging = true;
        // Remembers where on the cap it was gripped so that the cap does not jump. Pressed at y =
        // 80 with its centre at 73, the offset is 7; a drag to 90 then puts the centre at 83,
        // which is position 70 at a height of 246.
        grabOffset = point.y - centre;
        return;
    }

    dragging = false;
}

void Fader::dragThumb (juce::Point<float> point, int source)
{
    // Below a height of 47 the travel would be zero or negative, and the division further down
    // would fail.
    if (!dragging || source != dragSource || getHeight() < 47)
        return;

    const float travel = (float)(getHeight() - 46);
    const float newPosition = juce::jlimit (0.0f, 100.0f, (1.0f - (point.y - grabOffset - trackMargin) / travel) * 100.0f);
    setPositionAndNotify (newPosition);
}

void Fader::releaseThumb (int source)
{
    // Lifting another finger must not end the drag. After a press beside the cap dragSource is
    // still -1, so that release does nothing either.
    if (source != dragSource)
        return;

    dragging = false;
    dragSource = -1;
}

void Fader::setPositionAndNotify (float newPosition)
{
    // An unchanged value ends here, so dragging on past either end of the track raises no repeated
    // callbacks.
    if (newPosition == position)
        return;

    position = newPosition;
    repaint();

    if (onValueChange)
        onValueChange (position);
}

void Fader::mouseDown (const juce::MouseEvent& e)
{
    // Comes before the hit test, so a press anywhere on the fader reports a touch, even beside the
    // cap or from a second finger.
    if (onTouch)
        onTouch();

    grabKeyboardFocus();
    hitThumb (e.position, e.source.getIndex());
}

void Fader::mouseDrag (const juce::MouseEvent& e)
{
    dragThumb (e.position, e.source.getIndex());
}

void Fader::mouseUp (const juce::MouseEvent& e)
{
    releaseThumb (e.source.getIndex());
}

bool Fader::keyPressed (const juce::KeyPress& key)
{
    // Only plain up and down arrows are used, half a position each; other keys return false so
    // that JUCE can offer them to the parent components.
    float step = 0.0f;

    if (key == juce::KeyPress::upKey)
        step = 0.5f;
    else if (key == juce::KeyPress::downKey)
        step = -0.5f;
    else
        return false;

    setPositionAndNotify (juce::jlimit (0.0f, 100.0f, position + step));
    return true;
}

void Fader::parentHierarchyChanged()
{
    // A component has no peer until it is part of a window on the desktop, so registration happens
    // here rather than in the constructor.
    if (auto* peer = getPeer())
        registerWindowForTouch (*peer);
}

void Fader::paint (juce::Graphics& g)
{
    const float cx = (float)getWidth() * 0.5f;

    g.setColour (juce::Colour (0xff03090b));
    g.fillRoundedRectangle (cx - 5.0f, trackMargin, 10.0f, (float)(getHeight() - 46), 2.0f);

    // Order matters from here on: the scale is drawn over the meters and the cap comes last,
    // covering both.
    paintMeters (g, cx);

    if (isClipShown())
    {
        g.setColour (juce::Colour (0xffff0000));
        g.setFont (juce::Font (8.0f));
        g.drawText ("CLIP", 0, 0, getWidth(), 12, juce::Justification::centred);
    }

    paintScale (g, cx);
    paintCap (g, cx);
}

void Fader::paintMeters (juce::Graphics& g, float cx)
{
    const int columns = stereo ? 2 : 1;
    const float barWidth = stereo ? 3.0f : 8.0f;

    for (int c = 0; c < columns; ++c)
    {
        const float m = meterPosition (c == 0 ? leftLevel : rightLevel);
        // Two 3 px bars start at cx - 4 and cx + 1, while a mono bar fills the same 8 px span;
        // either way 1 px of the 10 px track stays free at each side.
        const float x = cx - 4.0f + (stereo ? 5.0f * (float)c : 0.0f);

        for (float s = 0.0f; s < m; s += barStep)
        {
            g.setColour (meterColour (s));
            g.fillRect (x, capCentreY (s) - 2.0f, barWidth, 2.0f);
        }
    }
}

void Fader::paintScale (juce::Graphics& g, float cx)
{
    g.setFont (juce::Font (8.0f));

    for (const auto& point : scalePoints)
    {
        const float y = capCentreY (point.position);
        g.setColour (point.position == 75.0f ? palette::accentColour : palette::mutedTextColour);
        g.drawLine (cx - 21.0f, y, cx - 17.0f, y, 1.0f);
        g.drawText (juce::String::fromUTF8 (point.label), 0, (int)(y - 7.0f), (int)(cx - 16.0f), 14, juce::Justification::centredLeft);
    }
}

void Fader::paintCap (juce::Graphics& g, float cx)
{
    const float top = capCentreY (position) - capHeight * 0.5f;
    const juce::Rectangle<float> cap (cx - 19.0f, top, capWidth, capHeight);

    juce::ColourGradient gradient (juce::Colour (0xffe5f0f2), 0.0f, top, juce::Colour (0xffe5f0f2), 0.0f, top + capHeight, false);
    gradient.addColour (0.4, juce::Colour (0xff60777b));
    gradient.addColour (0.52, juce::Colour (0xff101e22));
    gradient.addColour (0.6, juce::Colour (0xff899e9f));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (cap, 4.0f);

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (cap, 4.0f, 1.0f);
    // Half of the 50 px cap height, so this dark line marks the exact position; the light one a
    // pixel lower gives it an engraved look.
    g.drawLine (cx - 17.0f, top + 25.0f, cx + 17.0f, top + 25.0f, 3.0f);
    g.setColour (juce::Colour (0xffd9f5fc));
    g.drawLine (cx - 17.0f, top + 26.0f, cx + 17.0f, top + 26.0f, 1.0f);
}

} // namespace nativeUI
