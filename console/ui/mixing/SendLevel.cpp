/*
 * Turns pointer movement into a level in dB and draws it as a thumb on a track. The mouse handlers
 * pass the position and source index to press, drag and release. A press on the thumb claims the
 * drag for its source, and the other two ignore different sources until that one lifts. Positions
 * from 0 to 100 are spread over the width less 12 pixels at either end, for drawing and dragging
 * alike.
 */
#include "ui/mixing/SendLevel.h"

#include "engine/FaderLaw.h"
#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

SendLevel::SendLevel()
{
    // A drag on the thumb must not scroll the send list under it.
    setViewportIgnoreDragFlag (true);
}

// At a width of 224 the track is 200 pixels long, so position 50 puts the centre at 12 + 100 =
// 112.
float SendLevel::thumbCentre() const noexcept
{
    const float p = dbToFaderPosition (value);
    return 12.0f + p * (float)(getWidth() - 24) / 100.0f;
}

void SendLevel::press (juce::Point<float> point, int source)
{
    if (dragging)
        return;

    const float c = thumbCentre();

    if (point.x >= c - 12.0f && point.x < c + 12.0f && point.y >= 3.0f && point.y < (float)(getHeight() - 3))
    {
        dragging = true;
        dragSource = source;
        // Remembering where the thumb was gripped keeps it from jumping to the pointer when the
        // drag starts.
        dragOffset = point.x - c;
        return;
    }

    // No click-to-jump: a send level never moves on a stray touch.
    dragging = false;
}

void SendLevel::drag (juce::Point<float> point, int source)
{
    const int w = getWidth();

    // Below 25 pixels the track length w - 24 is zero or negative and cannot be divided by.
    if (!dragging || source != dragSource || w < 25)
        return;

    // This is the inverse of thumbCentre(). At width 224, a pointer at 117 with an offset of 5
    // gives (117 - 5 - 12) * 100 / 200 = 50. The limit holds the thumb at the ends when the
    // pointer goes past them.
    const float p = juce::jlimit (0.0f, 100.0f, (point.x - dragOffset - 12.0f) * 100.0f / (float)(w - 24));
    value = faderPositionToDb (p);
    repaint();

    if (onChange)
        onChange (value);
}

void SendLevel::release (int source)
{
    if (source != dragSource)
        return;

    dragging = false;
    dragSource = -1;
}

void SendLevel::mouseDown (const juce::MouseEvent& e)
{
    press (e.position, e.source.getIndex());
}

void SendLevel::mouseDrag (const juce::MouseEvent& e)
{
    drag (e.position, e.source.getIndex());
}

void SendLevel::mouseUp (const juce::MouseEvent& e)
{
    release (e.source.getIndex());
}

void SendLevel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float c = thumbCentre();

    g.setColour (palette::backgroundColour);
    g.fillRect (12, h / 2 - 3, w - 24, 6);
    g.setColour (palette::accentColour);
    g.fillRect (12.0f, (float)(h / 2 - 3), juce::jmax (0.0f, c - 12.0f), 6.0f);

    const juce::Rectangle<float> thumb (c - 12.0f, 3.0f, 24.0f, (float)(h - 6));
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xffe3eeee), thumb.getX(), 0.0f, juce::Colour (0xff61797d), thumb.getRight(), 0.0f, false));
    g.fillRoundedRectangle (thumb, 3.0f);
    g.setColour (palette::backgroundColour);
    g.drawVerticalLine ((int)c, 3.0f, (float)(h - 3));
}

} // namespace nativeUI
