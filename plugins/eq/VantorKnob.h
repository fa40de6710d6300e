#pragma once

#include "ParameterClickFocus.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VantorProcessor;

// One captioned knob of the EQ editor bound to one parameter, with its own
// value texts ("80 Hz", "10.0 ms", "4.00:1"), typed values read from the
// start of the text, and double-click or Alt-click for the default.
// Message thread.
class VantorKnob final : public juce::Component
{
public:
    VantorKnob (VantorProcessor& processor, const juce::String& parameterId, const juce::String& caption, const juce::String& unitSuffix);

    void resized() override;

    // "80 Hz" for a suffix " Hz", one decimal for " ms", else two.
    static juce::String formatValue (double value, const juce::String& unitSuffix);

    juce::Label caption;
    juce::Slider slider;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    std::unique_ptr<ParameterClickFocus> clickFocus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorKnob)
};
