#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{
// Asks the window system to deliver raw touch input to a native window, so
// that each finger arrives as its own mouse source. Message thread.
void registerWindowForTouch (juce::ComponentPeer& peer);
} // namespace nativeUI
