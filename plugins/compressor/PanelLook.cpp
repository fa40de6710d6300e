/*
 * Paints a rotary knob from back to front: a ring of scale dots, a shadow and a round body, then
 * the knurled rim, the metal cap and the pointer. The first group is drawn upright, the second
 * under a rotation set by the slider position. Later shapes cover earlier ones, so the order of
 * the steps matters.
 */
#include "PanelLook.h"

#include <cmath>

namespace velktorvik
{
void PanelLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float p, float s0, float s1, juce::Slider&)
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    // The 7 pixel margin holds the dots, which reach r + 6.3 from the centre; the clamp keeps tiny
    // bounds from giving a negative size.
    const auto w = (float)std::max (width - 14, 0), h = (float)std::max (height - 14, 0);
    const auto d = std::min (w, h);
    const auto left = (float)x + 7.0f + (w - d) / 2.0f, top = (float)y + 7.0f + (h - d) / 2.0f;
    const auto cx = left + d / 2.0f, cy = top + d / 2.0f, r = d / 2.0f;

    g.setColour (juce::Colour (0xffb8b9b4));
    // 17 dots, both ends included. Angles run clockwise from 12 o'clock, hence sine for x and
    // minus cosine for y.
    for (int i = 0; i <= 16; ++i)
    {
        const auto a = s0 + (float)i * (s1 - s0) / 16.0f;
        g.fillEllipse (cx + (r + 5.0f) * std::sin (a) - 1.3f, cy - (r + 5.0f) * std::cos (a) - 1.3f, 2.6f, 2.6f);
    }

    g.setColour (juce::Colours::black.withAlpha (0.65f));
    g.fillEllipse (left - 3.0f, top + 1.0f, d + 6.0f, d + 6.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff666865), left, top, juce::Colour (0xff080909), left + d, top + d, false));
    g.fillEllipse (left, top, d, d);
    g.setColour (juce::Colours::black);
    g.drawEllipse (left, top, d, d, 1.5f);

    juce::Graphics::ScopedSaveState state (g);
    // The pointer is drawn at 12 o'clock and turned into place: p = 0.5 lands on dot 8.
    g.addTransform (juce::AffineTransform::rotation (s0 + p * (s1 - s0), cx, cy));

    juce::Path knurl;
    for (int j = 0; j < 160; ++j)
    {
        const auto angle = twoPi * (float)j / 160.0f;
        // Ten lobes between 0.377 d and 0.413 d, 16 points each, outside the cap's 0.31 d.
        const auto radius = (0.395f + 0.018f * std::cos (10.0f * angle)) * d;
        const juce::Point<float> point (cx + radius * std::sin (angle), cy - radius * std::cos (angle));

        if (j == 0)
            knurl.startNewSubPath (point);
        else
            knurl.lineTo (point);
    }
    knurl.closeSubPath();
    g.setColour (juce::Colour (0xff080909));
    g.fillPath (knurl);

    const juce::Rectangle<float> cap (left + 0.19f * d, top + 0.19f * d, 0.62f * d, 0.62f * d);
    g.setColour (juce::Colour (0xffc5c5b9));
    g.fillEllipse (cap);

    const auto capRadius = 0.31f * d;
    for (int k = 0; k < 180; ++k)
    {
        const auto b = twoPi * (float)k / 180.0f;
        const auto grey = 0.7f + 0.19f * std::cos (2.0f * b + 0.5f) + 0.055f * std::sin (7.0f * b);
        juce::Path sector;
        // Wedges start 2 degrees (0.0349 rad) apart but are 0.038 wide, so neighbours overlap and
        // leave no gaps.
        sector.addTriangle (cx, cy, cx + capRadius * std::sin (b), cy - capRadius * std::cos (b), cx + capRadius * std::sin (b + 0.038f),
                            cy - capRadius * std::cos (b + 0.038f));
        g.setColour (juce::Colour::fromFloatRGBA (grey, grey, 0.95f * grey, 1.0f));
        g.fillPath (sector);
    }

    g.setColour (juce::Colour (0xffeeeee4).withAlpha (0.6f));
    g.drawEllipse (cap, 1.0f);

    juce::Path pointer;
    pointer.addTriangle (cx - 3.0f, top + 11.0f, cx + 3.0f, top + 11.0f, cx, top + 5.0f);
    g.setColour (juce::Colour (0xffefeee5));
    g.fillPath (pointer);
}
} // namespace velktorvik
