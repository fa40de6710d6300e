/*
 * Listens to a knob and its children for its own lifetime and turns a mouse release there into an
 * empty change gesture.
 */
#include "ParameterClickFocus.h"

ParameterClickFocus::ParameterClickFocus (juce::Component& knobToHear, juce::RangedAudioParameter* p, const juce::Component* owner)
    : knob (&knobToHear), parameter (p), gestureOwner (owner)
{
    knobToHear.addMouseListener (this, true);
}

ParameterClickFocus::~ParameterClickFocus()
{
    // The safe pointer is null if the knob was destroyed first.
    if (auto* k = knob.getComponent())
        k->removeMouseListener (this);
}

void ParameterClickFocus::mouseUp (const juce::MouseEvent& e)
{
    if (parameter == nullptr || e.originalComponent == gestureOwner)
        return;

    parameter->beginChangeGesture();
    parameter->endChangeGesture();
}
