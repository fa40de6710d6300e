#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// The framework's message box lays itself out for its size, and JUCE's look
// then makes it 50 x 50 larger and moves the buttons down into the added
// space. Put back to the size it was laid out for (a size the display hands
// the window back, which JUCE takes as the box's own), the box kept its
// buttons below its foot, out of reach. Message thread only.
namespace AlertButtons
{
// From now on (and now, where a button lies outside already), whenever the
// box is resized so that one of its buttons no longer lies inside it, the
// box lays itself out again for its size by its own rules. It follows the
// box until the box goes; a box followed already is left as it is.
void keepInside (juce::AlertWindow& box);
} // namespace AlertButtons

} // namespace nativeUI
