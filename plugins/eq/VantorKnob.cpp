/*
 * Builds a captioned rotary slider and ties it to one parameter of the processor's tree. The
 * attachment carries values between slider and parameter, and the click helper is given the same
 * pair. The text functions go in after the attachment and the text box is refreshed last, so the
 * constructor's order matters.
 */
#include "VantorKnob.h"

#include "VantorGraph.h"
#include "VantorProcessor.h"

VantorKnob::VantorKnob (VantorProcessor& processor, const juce::String& parameterId, const juce::String& captionText,
                        const juce::String& unitSuffix)
{
    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setFont (juce::Font (11.0f));
    addAndMakeVisible (caption);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 95, 22);
    slider.setColour (juce::Slider::rotarySliderFillColourId, VantorGraph::Palette::accent);
    slider.setTooltip (captionText + juce::String::fromUTF8 (" \xe2\x80\x94 double-click to reset; type a value below the knob."));
    addAndMakeVisible (slider);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, parameterId, slider);
    auto* parameter = processor.parameters.getParameter (parameterId);
    clickFocus = std::make_unique<ParameterClickFocus> (*this, parameter, &slider);

    // Set after the attachment so they replace the ones it installs.
    slider.textFromValueFunction = [unitSuffix] (double value) { return formatValue (value, unitSuffix); };
    // Reading stops where the number ends, so "80 Hz" gives 80 and "4.00:1" gives 4.
    slider.valueFromTextFunction = [] (const juce::String& text) { return text.trim().getDoubleValue(); };
    // The parameter keeps its default normalised to 0 .. 1, while the slider works in real units.
    if (parameter != nullptr)
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    // The attachment has already set a value, so the shown text is rebuilt with the new formatter.
    slider.updateText();
}

void VantorKnob::resized()
{
    caption.setBounds (0, 0, getWidth(), 20);
    slider.setBounds (0, 20, getWidth(), getHeight() - 20);
}

juce::String VantorKnob::formatValue (double value, const juce::String& unitSuffix)
{
    // juce::String (value, 0) would print every digit, so whole hertz are rounded here.
    if (unitSuffix == " Hz")
        return juce::String (juce::roundToInt (value)) + unitSuffix;

    return juce::String (value, unitSuffix == " ms" ? 1 : 2) + unitSuffix;
}
