#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velktorvik
{
// The compressor panel's look: LookAndFeel_V4 with a knurled metal knob drawn
// in code. Message thread.
class PanelLook final : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;
};
} // namespace velktorvik
