#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// How every box of the console comes up (the framework's message boxes, its
// overwrite warning, the text boxes): in one piece, in front of the window it
// blocks. JUCE puts a box's window on the display as it constructs it and
// sends every size and place of its layout there as it goes (laid out, then
// grown by the look). A window manager slower than that answers each request
// late, and JUCE takes the window as the display has it at each answer for
// the box's own place and size: a box then stood at another size, with its
// buttons laid out for a size it did not keep, or centred from the screen's
// corner. And mapped before it was transient for the window it blocks, a box
// the window manager did not activate came up below that window. Message
// thread only.
namespace BoxShowing
{
// Called once the box is laid out, before it shows: it is centred on the
// window it blocks, its window is made anew at that place and its final size,
// painted once while unmapped (JUCE's first paint into a new window sends its
// place again: sent now, it is the place just asked), and made transient for
// the window it blocks and marked modal (WindowStacking::boxComing). Nothing
// for a box already shown or prepared.
void prepare (juce::TopLevelWindow& box);
} // namespace BoxShowing

} // namespace nativeUI
