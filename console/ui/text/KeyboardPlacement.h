#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// Where the on-screen keyboard window stands while it types into a box (a
// modal window with text fields and buttons): never over the box's fields and
// buttons, and over as little of the rest of the box as the screen allows.
// Plain geometry on window frames in screen coordinates. Any thread.
namespace KeyboardPlacement
{
// Space kept between the keyboard and the box.
constexpr int gap = 8;

struct Placement
{
    juce::Rectangle<int> keyboard; // the keyboard's frame
    // Where the box's frame moves, when no place on the work area leaves its
    // fields and buttons free: the keyboard then stands at the bottom.
    std::optional<juce::Point<int>> boxTopLeft;
};

// box: the box's frame; keep: the part of it that must stay free (its fields
// and buttons); keyboardSize: the keyboard's frame size; workArea: the screen
// without its panels.
Placement place (juce::Rectangle<int> box, juce::Rectangle<int> keep, juce::Point<int> keyboardSize, juce::Rectangle<int> workArea);
} // namespace KeyboardPlacement
