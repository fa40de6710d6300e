#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Tells the host which parameter a click on a knob touched: a click that
// changed nothing still reaches it as one begin/end gesture. Presses on the
// slider itself already make that gesture through its attachment, so they are
// left to it. Message thread.
class ParameterClickFocus final : public juce::MouseListener
{
public:
    // Listens to knob and all its children; parameter may be null.
    ParameterClickFocus (juce::Component& knob, juce::RangedAudioParameter* parameter, const juce::Component* gestureOwner);
    ~ParameterClickFocus() override;

    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::Component::SafePointer<juce::Component> knob;
    juce::RangedAudioParameter* parameter;
    const juce::Component* gestureOwner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterClickFocus)
};
