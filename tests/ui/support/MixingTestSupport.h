#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velktest
{
// A left-button mouse event at a point of a component, from the main source.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, bool leftButton = true)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                             leftButton ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p.toFloat(), now, 1, false);
}

// A click (down and up) at a point of a component.
inline void clickAt (juce::Component& c, juce::Point<int> p)
{
    c.mouseDown (mouseAt (c, p));
    c.mouseUp (mouseAt (c, p));
}

} // namespace velktest
