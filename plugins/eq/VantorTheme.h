#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The EQ editor's look: its colour settings and the metal knob with the
// detector arc on the threshold knob. Message thread.
class VantorTheme final : public juce::LookAndFeel_V4
{
public:
    VantorTheme();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;
};
