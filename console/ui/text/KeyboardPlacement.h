#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Where the on-screen keyboard window stands while a box (a modal window with
// text fields, labels and buttons) is in front. A keyboard clear of the box
// stays where it is; one over the box moves to the nearest place clear of
// the box where the screen has room for that, else the nearest place clear
// of the box's title, fields, labels and buttons, else over as little of
// them as the screen allows. The box itself stays where it is. Found from
// where the user left the keyboard, a box gets the same place each time.
// Plain geometry on window frames in screen coordinates. Any thread.
namespace KeyboardPlacement
{
// Space kept between the keyboard and the box's parts.
constexpr int gap = 8;

// The keyboard's frame. box: the box's frame; keep: the parts of it that must
// stay free (its title, fields, labels and buttons); keyboard: the keyboard's
// frame where the user left it; workArea: the screen without its panels.
juce::Rectangle<int> place (juce::Rectangle<int> box, const std::vector<juce::Rectangle<int>>& keep, juce::Rectangle<int> keyboard,
                            juce::Rectangle<int> workArea);
} // namespace KeyboardPlacement
