#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace nativeUI
{

// The few screen and window services the plug-in editor surface and its
// mirror need from the window system (X11 here): screen pixels, which
// top-level window covers a point, pointer input to one of our own windows,
// and exposures for a plug-in's native child windows; and the withdrawal of a
// window the console hides, with its place and states when it shows again,
// and the window manager's stacking of our windows. Coordinates are
// physical screen pixels. No window-system error ends the program: every
// call answers "none" or false instead. Message thread only.
class NativeScreen final
{
public:
    using WindowId = std::uint64_t; // 0 means none

    enum PointerAction
    {
        press = 0,
        move = 1,
        release = 2
    };

    // The native window of the component's peer, or 0.
    static WindowId windowOf (const juce::Component&);

    // The ancestor of a window that is a direct child of the root (for a
    // managed window, the window manager's frame), or 0.
    static WindowId topLevelOf (WindowId);

    // The top-most direct child of the root under a point, or 0.
    static WindowId topLevelAt (juce::Point<int>);

    // The deepest mapped window under a point, or 0.
    static WindowId deepestAt (juce::Point<int>);

    static bool isWindow (WindowId);

    // How many levels a window lies below an ancestor (0: the ancestor
    // itself), or -1 when it is not below it.
    static int levelsBelow (WindowId ancestor, WindowId window);

    // The screen's pixels of an area, scaled to width x height by nearest
    // neighbour, alpha 255. A null image when the pixels cannot be read;
    // available() tells whether there is a screen at all.
    static juce::Image capture (juce::Rectangle<int> area, int width, int height);
    static bool available();

    // Sends a button-1 press, a motion with button 1 down or a release to a
    // window at a screen point. It never moves the user's pointer.
    static bool sendPointer (WindowId, juce::Point<int> screenPoint, PointerAction);

    // Sends one wheel notch (button 4 up, button 5 down: a press and its
    // release) to a window at a screen point.
    static bool sendWheel (WindowId, juce::Point<int> screenPoint, bool up);

    // Exposes every descendant window of a window that meets an area, so
    // native child windows redraw too.
    static void exposeDescendants (WindowId, juce::Rectangle<int> area);

    // Withdraws a top-level window as the ICCCM asks: unmapped, and told to
    // the window manager by a synthetic UnmapNotify on the root. A bare unmap
    // of a window the window manager has not mapped yet reaches it as
    // nothing, and it maps the window later all the same.
    static void withdraw (WindowId);

    // Where the display has a top-level window of ours: its own area and the
    // top-left corner of the window manager's frame around it (the window's
    // own corner when it is not framed), in physical pixels. False when the
    // window cannot be read.
    static bool placeOnDisplay (WindowId, juce::Rectangle<int>& area, juce::Point<int>& frameTopLeft);

    // Asks the window manager for the size of the frame it will put around
    // a window not mapped yet (_NET_REQUEST_FRAME_EXTENTS) and waits up to
    // timeoutMs for it to be written on the window. True when the window has
    // it; false without a window manager that answers in time.
    static bool awaitFrameExtents (WindowId, int timeoutMs);

    // Whether JUCE holds a shown top-level window where the display has it.
    // When not, the window is sent a synthetic ConfigureNotify so JUCE reads
    // its position again: the window manager may move a frame after JUCE last
    // read it, without telling the window. Not while the display still has
    // the window at one of movedFrom (physical places JUCE moved it away
    // from): that move waits in the window manager, whose answer tells JUCE,
    // and a read now would take the old place back from under a touch.
    static bool refreshPosition (const juce::Component&, const std::vector<juce::Point<int>>& movedFrom = {});

    // JUCE takes its X events only when its own connection wakes the message
    // loop. A read of its own outside that (its repaint, waiting for a
    // shared-memory image to be drawn) moves the events waiting on the
    // connection into Xlib's queue, where they stay until more arrives: on a
    // slow message thread for seconds, the window manager's notices of a
    // frame and every correction sent by refreshPosition among them. Hands
    // JUCE whatever waits there, as its loop would on a wake-up.
    static void deliverQueuedEvents();

    // A component's screen bounds in physical pixels.
    static juce::Rectangle<int> physicalBounds (const juce::Component&);

    // JUCE gives a top-level window its window manager states (always on
    // top, off the taskbar) once, as it makes the window; the window manager
    // drops them when the window is withdrawn (openbox does). Writes them
    // again on a withdrawn window, so they hold when it is mapped again.
    static void restoreStates (const juce::Component& topLevel);

    // The same for a window the window manager has mapped: asks it for those
    // of the states it lacks. A window shown again before the window manager
    // took its withdrawal comes up without them.
    static void askStates (const juce::Component& topLevel);

    // The window manager's managed windows, bottom to top (its stacking
    // list); empty without one.
    static std::vector<WindowId> stackingOrder();

    // Asks the window manager to raise a managed window to the top of its
    // layer, without activating it.
    static void raise (WindowId);

    // Makes a window transient for another (WM_TRANSIENT_FOR; 0: for none):
    // the window manager keeps it above that one, in that one's layer or
    // higher (a full-screen one's too). Writes only when it differs.
    static void setTransientFor (WindowId, WindowId owner);

    // Marks a window modal for the window it is transient for, or no longer
    // (_NET_WM_STATE_MODAL): asked of the window manager for a mapped window,
    // written on one not mapped yet. Only when it differs.
    static void setModal (WindowId, bool);

    // Whether the window manager may give a window the keyboard focus: when
    // it maps it, activates it or a touch lands in it (the ICCCM input hint
    // and WM_TAKE_FOCUS). The window is raised all the same.
    static void takeFocus (WindowId, bool);
};

} // namespace nativeUI
