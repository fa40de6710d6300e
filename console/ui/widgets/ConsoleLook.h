#pragma once

#include "ui/widgets/ConsolePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// The console's one look: flat gradient buttons with a one-pixel outline, red
// for engaged mute-style buttons, knobs with a tick scale. Each console owns
// one and sets it on itself and on every window it opens.
//
// A button whose text is "MUTE" or "MUTE ALL", or whose component name is
// "USER KEY", is mute-style; the component property "fontSize" sets a text
// button's text height; a rotary slider named "TRIM" is a trim knob.
//
// Message thread only (painting).
class ConsoleLook final : public juce::LookAndFeel_V4
{
public:
    ConsoleLook() = default;

    // The colour ids the owning console sets right after construction, before
    // it uses the look.
    void setConsoleColours();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    // Fill colour of a button before hover and press shading.
    static juce::Colour buttonFill (const juce::Button&);
    static bool isMuteStyle (const juce::Button&);
    // Text height of a text button: its "fontSize" property, else 12 or 10 by its text.
    static float buttonTextHeight (const juce::TextButton&);

    static constexpr juce::uint32 fillOff = 0xff10191d;
    static constexpr juce::uint32 fillOn = 0xff0999af;
    static constexpr juce::uint32 fillMuteOn = 0xffa13f49;
    static constexpr juce::uint32 outlineOff = 0xff435054;
    static constexpr juce::uint32 enabledText = 0xffd6eaef;
    static constexpr juce::uint32 buttonOnColour = 0xff8e313c;
    static constexpr juce::uint32 thumbColour = 0xffdae9ed;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleLook)
};

} // namespace nativeUI
