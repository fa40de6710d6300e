#pragma once

namespace nativeUI
{

// The framework closes an open menu (any temporary modal window: a menu, a
// call-out box) whenever a configure notice reaches it for a window of ours
// with a title bar, or for a frame around any window of ours: it takes each
// for the user dragging a window by its title. The window manager sends them
// for reasons of its own too (the touch that opened the menu raises and
// focuses the window it landed in, a frame is redrawn, the keyboard is
// raised), so a menu could close by itself as it came up. Such notices reach
// the framework only as news of the window's place, so only a touch or a key
// closes a menu. Installed once per display connection of the framework's;
// message thread only.
namespace MenuNotices
{
void install();
} // namespace MenuNotices

} // namespace nativeUI
