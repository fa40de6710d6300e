#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velktest
{
// The X tools that drive and inspect the test display (xdotool, xwininfo,
// import): real pointer clicks, windows found by their title, screenshots.
// Message thread. Tools run through velktest::runTool (TestSupport.h).

// A real left click at a point of the screen. On a window of this process it
// returns once the press and release have been handled (false if they never
// were); a second click on the same place first waits out the double-click time.
bool clickAt (juce::Point<int> screenPoint);

// The display's whole window tree, as `xwininfo -root -tree` lists it.
juce::String windowTree();

// The id of the first viewable top-level window named exactly title, or "".
juce::String findWindow (const juce::String& title);
bool waitForWindow (const juce::String& title, int timeoutMs);

// How many viewable windows the process with this id has on the display (by
// their _NET_WM_PID, which JUCE sets): a menu or box of another program shows
// as one more.
int countWindowsOf (int pid);

// The display's id of a JUCE window of this process (its peer), "" without one.
juce::String windowIdOf (juce::Component& topLevel);

// Whether the display has a window of this process mapped where JUCE has it,
// waiting up to timeoutMs: the window manager maps, places and moves windows
// (and activates new ones) on its own time, and clicks aim by JUCE's coordinates.
bool placedOnDisplay (juce::Component& topLevel, int timeoutMs = 10000);

// Where the display has the pointer now.
juce::Point<int> pointerPosition();

// Whether the display has this window of this process (its window manager's
// frame) on top under the pointer: a click there now reaches it.
bool pointerIsOver (juce::Component& topLevel);

// A real click on the middle of a component of this process, once the display
// has its window where JUCE has it and, with mustBeOnTop, that window on top
// under the pointer (a window shown a moment ago may not stand there yet, or
// under another). What stood in the way, or "" when the click was handled.
juce::String clickOnShown (juce::Component& c, bool mustBeOnTop = true);

// Whether the display stacks the first window of this process above the
// second (by the window manager's _NET_CLIENT_LIST_STACKING); false when
// either is not listed.
bool stackedAbove (juce::Component& upper, juce::Component& lower);

// The display's top-level windows of every program by their ids, bottom to
// top (the window manager's _NET_CLIENT_LIST_STACKING).
juce::Array<juce::int64> stackingOrder();

// A window's client area on the screen, empty when it cannot be measured.
juce::Rectangle<int> windowBounds (const juce::String& windowId);

// The same with the window manager's frame (title bar and borders) around it.
juce::Rectangle<int> frameBounds (const juce::String& windowId);

// Where the display has a component of a window of this process: the
// window's client area as the display has it, plus the component's place in it.
juce::Rectangle<int> displayBoundsOf (juce::Component& c);

// The buttons of a window (a message box) that do not lie whole inside the
// window on the display, "" when all do.
juce::String buttonsOutside (juce::Component& topLevel);

// Which of these components (of other windows) lie under the window manager's
// frame of this window on the display, by their names or button texts; ""
// when none does.
juce::String coveredBy (juce::Component& topLevel, const juce::Array<juce::Component*>& parts);

// The same for parts a touch can no longer reach or the eye read: the frame
// over a part's middle, or more than 16 px into it from its edge both ways.
// Where a box and the keyboard do not both fit on the screen beside each
// other (a file dialog on a 1080-line screen) and the box must stay where it
// is, the keyboard may stand over a sliver of a part's edge, never more.
juce::String hiddenBy (juce::Component& topLevel, const juce::Array<juce::Component*>& parts);
// That rule for one area under a frame, both in display coordinates.
bool hides (juce::Rectangle<int> frame, juce::Rectangle<int> area);

// These windows of this process as the display stacks them, bottom to top;
// a window it does not list is left out.
juce::Array<juce::int64> stackingOf (const juce::Array<juce::Component*>& windows);

// These windows of this process as the X server stacks them, bottom to top,
// by their window manager's frames: menus and other windows the window
// manager does not list count too; a window not shown is left out.
juce::Array<juce::Component*> shownStackingOf (const juce::Array<juce::Component*>& windows);

// Asks the window manager to put a window of this process into (or out of)
// its full-screen state, as a desktop's full-screen key does; false when the
// request could not be sent.
bool setFullScreenState (juce::Component& topLevel, bool on);

// Whether the window manager has the window in its full-screen state.
bool isFullScreenOnDisplay (juce::Component& topLevel);

// What a window manager does to a window of this process for reasons of its
// own (a touch in it, a frame redrawn): it raises the window, and tells the
// window where it stands by a synthetic configure notice. False when the
// window is not on the display.
bool stirLikeTheWindowManager (juce::Component& topLevel);

// How often the window manager rewrote its stacking list while the message
// loop was pumped for ms milliseconds.
int countRestacks (int ms);

// Saves an image of a window (or "root") among the build's test artefacts;
// answers the file, or a non-existent one when import failed.
juce::File screenshot (const juce::String& windowId, const juce::String& fileName);

// The same, taken again (pumping the message loop between tries) until the
// image holds more than a blank window's few hundred bytes or timeoutMs pass:
// a loaded machine may not have painted a new window yet.
juce::File paintedScreenshot (const juce::String& windowId, const juce::String& fileName, int timeoutMs = 5000);
} // namespace velktest
