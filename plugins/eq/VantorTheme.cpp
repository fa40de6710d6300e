/*
 * Sets the editor's default colours and paints rotary knobs. A knob is layered from back to front
 * (dot ring, shadow, metal body, dark cap, pointer), so the order of the draw calls decides what
 * covers what. A slider that carries a detectorDb property also gets a level arc and a tick
 * outside the dots.
 */
#include "VantorTheme.h"

#include "VantorGraph.h"

#include <cmath>

namespace
{
juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    // Angle 0 points up and angles grow clockwise, because y runs downward: a quarter turn gives
    // (cx + radius, cy). JUCE's rotary and arc angles follow the same convention, so they need no
    // conversion.
    return {cx + radius * std::sin (angle), cy - radius * std::cos (angle)};
}
} // namespace

VantorTheme::VantorTheme()
{
    using namespace VantorGraph;
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff273240));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff306354));
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::accent);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff222d39));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff364454));
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, Palette::mutedText);
}

void VantorTheme::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float p, float s0, float s1,
                                    juce::Slider& slider)
{
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const auto angle = s0 + p * (s1 - s0);
    // The margin of 8 leaves room for the dots at r + 4 and the arc at r + 7; 60 by 80 gives r =
    // 22. The floor keeps the radius positive in tiny bounds.
    const auto r = std::max (std::min ((float)width, (float)height) * 0.5f - 8.0f, 3.0f);
    const auto cx = (float)x + (float)width / 2.0f;
    const auto cy = (float)y + (float)height / 2.0f;

    const auto dot = r > 15.0f ? 2.2f : 1.0f;
    // Seventeen dots bound sixteen intervals: p = 0.5 lights dots 0 to 8, and dot 0 is lit even at
    // the minimum.
    for (int i = 0; i <= 16; ++i)
    {
        const auto centre = onCircle (cx, cy, r + 4.0f, s0 + (float)i * (s1 - s0) / 16.0f);
        g.setColour (p >= (float)i / 16.0f ? fill : juce::Colour (0xff899095));
        g.fillEllipse (centre.x - dot / 2.0f, centre.y - dot / 2.0f, dot, dot);
    }

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (cx - r - 1.0f, cy - r + 2.0f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);

    juce::ColourGradient body (juce::Colour (0xffc3c6c5), cx - r, cy - r, juce::Colour (0xff353938), cx + r, cy + r, false);
    body.addColour (0.43, juce::Colour (0xff727773));
    body.addColour (0.7, juce::Colour (0xff969b98));
    g.setGradientFill (body);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    const auto capR = 0.76f * r;
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff303331), cx - capR, cy - capR, juce::Colour (0xff090b0b), cx + capR, cy + capR, false));
    g.fillEllipse (cx - capR, cy - capR, 2.0f * capR, 2.0f * capR);

    juce::Path bar;
    // Built upright around the origin, because the rotation turns about the origin; the move to
    // the knob's centre must come after it.
    bar.addRoundedRectangle (-0.2f * r, -0.94f * r, 0.4f * r, 1.88f * r, 2.0f);
    bar.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (juce::Colour (0xff1c1f1d));
    g.fillPath (bar);
    g.setColour (juce::Colour (0xff060808));
    g.strokePath (bar, juce::PathStrokeType (1.2f));

    const auto s = std::sin (angle), c = std::cos (angle);
    g.setColour (juce::Colour (0xff747975));
    // (s, -c) points along the bar and (-c, -s) to its left, so this highlight runs 0.14 r left of
    // the axis, inside the bar's half width of 0.2 r.
    g.drawLine (cx + 0.85f * r * s - 0.14f * r * c, cy - 0.85f * r * c - 0.14f * r * s, cx - 0.8f * r * s - 0.14f * r * c,
                cy + 0.8f * r * c - 0.14f * r * s, 0.8f);

    g.setColour (fill);
    g.drawLine (juce::Line<float> (onCircle (cx, cy, 0.53f * r, angle), onCircle (cx, cy, 0.88f * r, angle)), 2.0f);

    const auto& properties = slider.getProperties();
    if (!properties.contains ("detectorDb"))
        return;

    const auto detector = (double)properties["detectorDb"];
    // Maps -72..0 dB to 0..1, clamped at both ends: -36 dB fills half the arc.
    const auto q = (float)juce::jlimit (0.0, 1.0, (detector + 72.0) / 72.0);
    const auto arcRadius = r + 7.0f;
    const auto arc = [&] (float to)
    {
        juce::Path path;
        path.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, s0, to, true);
        return path;
    };

    g.setColour (juce::Colour (0xff303d4b));
    g.strokePath (arc (s1), juce::PathStrokeType (3.0f));
    // Compares the level with the slider's value, which must therefore be in dB too.
    g.setColour (detector >= slider.getValue() ? juce::Colour (0xffffb665) : VantorGraph::Palette::accent);
    g.strokePath (arc (s0 + q * (s1 - s0)), juce::PathStrokeType (3.0f));
    g.setColour (VantorGraph::Palette::text);
    g.drawLine (juce::Line<float> (onCircle (cx, cy, r + 4.0f, angle), onCircle (cx, cy, r + 10.0f, angle)), 1.5f);
}
