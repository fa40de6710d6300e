#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Where the on-screen keyboard window stands while a box (a modal window with
// text fields and buttons) is in front. A keyboard clear of the box stays
// where it is; one over the box moves as little as it can to stand clear of
// it, else never over the box's title, fields and buttons and over as little
// of the rest of the box as the screen allows. The box itself stays where it
// is: on a screen too small for both, the keyboard covers as little of its
// title, fields and buttons as it can. Plain geometry on window frames in
// screen coordinates. Any thread.
namespace KeyboardPlacement
{
// Space kept between the keyboard and the box's parts.
constexpr int gap = 8;

// The keyboard's frame. box: the box's frame; keep: the parts of it that must
// stay free (its title, fields and buttons); keyboard: the keyboard's frame
// where it stands; workArea: the screen without its panels.
juce::Rectangle<int> place (juce::Rectangle<int> box, const std::vector<juce::Rectangle<int>>& keep, juce::Rectangle<int> keyboard,
                            juce::Rectangle<int> workArea);
} // namespace KeyboardPlacement
