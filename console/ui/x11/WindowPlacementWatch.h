#pragma once

#include "ui/x11/NativeScreen.h"
#include "ui/x11/WindowStacking.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace nativeUI
{

// Keeps JUCE's idea of where each top-level window of this process stands
// true while the window manager may still move its frame: a window manager
// can frame a window after JUCE last read its place, without telling it, and
// clicks, captures and popups aim by JUCE's place. For a while after a window
// shows or moves, it is compared with the display and, when the two differ,
// made to read its place again (NativeScreen::refreshPosition), unless the
// display still has it where JUCE moved it from (a move the window manager
// has yet to answer); once framed, it is given back the window manager
// states it lacks (always on top, NativeScreen::askStates). Every pass first
// hands JUCE the X events it has read but not taken
// (NativeScreen::deliverQueuedEvents): the window manager's notices and the
// corrections sent here could wait there for seconds. Outside those periods
// a pass only walks JUCE's own desktop list and asks the display nothing.
// Popups and menus (temporary windows) are never framed and are left alone.
// One per process, shared by whoever holds it. Message thread only.
class WindowPlacementWatch final : private juce::Timer
{
public:
    // The process's watch, started on the first call and gone with its last holder.
    static std::shared_ptr<WindowPlacementWatch> shared();

    ~WindowPlacementWatch() override;

private:
    WindowPlacementWatch();
    void timerCallback() override;

    // One pass over the desktop.
    void check();

    struct Watched
    {
        juce::Point<int> physical; // where JUCE has it, in the display's pixels
        // Physical places JUCE moved the window from since the display last agreed.
        std::vector<juce::Point<int>> movedFrom;
        juce::uint32 since = 0, framedAt = 0;
        bool shown = false;
        bool checking = false;
        bool present = false;
    };

    std::map<NativeScreen::WindowId, Watched> windows;
    // Our windows are stacked by the one rule while any of them exists.
    std::shared_ptr<WindowStacking> stacking = WindowStacking::shared();

    JUCE_DECLARE_NON_COPYABLE (WindowPlacementWatch)
};

} // namespace nativeUI
