#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace velktest
{
// A mouse event from the main (index 0) source, as the window system sends it.
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                                    juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                    bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, downPosition, now, 1, dragged);
}

// The component painted into an opaque image over a black ground.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    component.paintEntireComponent (g, true);
    return image;
}

inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const int dr = std::abs ((int)actual.getRed() - (int)expected.getRed());
    const int dg = std::abs ((int)actual.getGreen() - (int)expected.getGreen());
    const int db = std::abs ((int)actual.getBlue() - (int)expected.getBlue());

    if (dr <= tolerance && dg <= tolerance && db <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (false) << ", expected " << expected.toDisplayString (false);
}
} // namespace velktest

#include "TestSupport.h"

namespace velktest
{
// Lets posted messages (async clicks) run.
inline void pumpOnce()
{
    pump (50);
}
} // namespace velktest
