#pragma once

#include "ui/x11/NativeScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace nativeUI
{

// The one rule that orders the console's top-level windows, the framework's
// own boxes included, through the window manager's own means:
// - the main window lowest, and every window of ours that stays on top (a
//   page, a plug-in's window) transient for it, so the window manager keeps
//   it above the main window in the main window's layer or higher (a main
//   window in full screen too); a window of the main window's own kind (the
//   complete view, the meter overview) stacks as the window manager likes;
// - a modal box transient for the window it belongs to (the box below it,
//   else the window that was in front as it came up) and marked modal, from
//   before it is mapped where it comes up through boxComing, so raising
//   either brings the box along on top; a box found below that window is
//   raised;
// - a kept window (the on-screen keyboard) above all of them. The window
//   manager restacks a layer as it pleases (a touch raises the window it
//   lands in), so a kept window is raised once, never activated, whenever it
//   restacks and another window of ours stands above it. A raise is judged a
//   moment later, not by the next notice (the window manager's notices of it
//   and of what came before may arrive as one); one that did not take effect
//   (the window manager may hold requests while the user drags a window) is
//   tried twice more, then not again until the order of our windows changes.
// Applied whenever the window manager restacks (a window maps, goes, is
// raised), but never while a touch is down or has just ended (it may be
// opening a menu, or dragging a window), unless it is on a text field: that
// opens neither, and the keys the user turns to next must not stand under
// what the window manager raised for it (a box's field raises the box's
// whole group, the page it came from included). A menu stays up through restacks
// (MenuNotices), so the rule holds while one is up too: popups and menus
// (temporary windows) are left to the display, which maps them on top, and
// raised again over a kept window raised above them.
// One per process, shared by whoever holds it. Message thread only.
class WindowStacking final : public std::enable_shared_from_this<WindowStacking>, private juce::Timer, private juce::MouseListener
{
public:
    static std::shared_ptr<WindowStacking> shared();
    ~WindowStacking() override;

    // The application's main window; without one the lowest window of ours is.
    void setMainWindow (juce::Component*);

    // Keeps a window above every other window of ours but another kept one,
    // while it is kept.
    void keepOnTop (juce::Component&);
    void release (juce::Component&);

    // Applies the rule now.
    void apply();

    // A box about to be mapped: made transient for the window it blocks and
    // marked modal now, so the window manager stacks it above that window
    // from its first showing.
    void boxComing (juce::Component& box);

    // The window a box about to be mapped will belong to (and block), or null.
    juce::Component* ownerOfComing (juce::Component& box);

    // The same after our windows were placed anew (a box moved, the keyboard
    // moved clear of it): kept windows are raised as at a first restack.
    void applyAfresh();

    // Runs show (which opens a menu) once the rule was applied, the touch
    // that asked for it has ended and its restacks, the window manager's and
    // the rule's, have been heard by the framework, so that the menu comes
    // up above the keyboard; at once when there is nothing to wait for.
    void whenStill (std::function<void()> show);

    // Whether a menu or another temporary window of ours holds the modal place.
    static bool menuUp();

    // Whether a window of ours that is not kept (the keyboard) stands over
    // the component's window on the display, wholly or in part: above it in
    // the window manager's stacking, the frames overlapping. Menus and other
    // temporary windows are left out (a touch elsewhere closes them), and so
    // is a component in one.
    bool covered (const juce::Component&) const;

private:
    WindowStacking();
    void readEvents();
    // Reads, from the message loop, notices a round trip took into the queue.
    void readQueued();
    void timerCallback() override;
    bool heldBack();
    bool touchDown();
    // A touch down now, by the display: where, and the top-level window there.
    struct Touched
    {
        juce::Point<int> at;
        NativeScreen::WindowId window;
    };

    std::optional<Touched> touchNow();
    static bool onTextField (const Touched&);
    void notePresses();
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool restackOnItsWay();
    bool keptCovered() const;
    void raise (NativeScreen::WindowId);
    void showWhenStill();

    struct Ours
    {
        juce::Component* component;
        NativeScreen::WindowId window;
        size_t place; // in the window manager's stacking list, bottom up
        bool box, kept;
    };

    std::vector<Ours> ourWindows (const std::vector<NativeScreen::WindowId>& order) const;
    // Whether a window of ours that is not kept stands above a kept one.
    static bool isCovered (const Ours& kept, const std::vector<Ours>& ours);
    void raiseMenusOverKept (const std::vector<Ours>& ours);
    NativeScreen::WindowId ownerOf (const juce::Component& box, NativeScreen::WindowId boxWindow, const std::vector<Ours>& ours);
    // Whether a window of ours is shown and not (yet) managed.
    static bool isShownUnmanaged (NativeScreen::WindowId);

    juce::Component::SafePointer<juce::Component> mainWindow;
    juce::Array<juce::Component::SafePointer<juce::Component>> kept;
    // The window each box was given as it came up, when no box stood below it.
    std::map<NativeScreen::WindowId, NativeScreen::WindowId> boxOwners;
    // The order of our windows when a box below its owner was last raised.
    std::map<NativeScreen::WindowId, std::vector<NativeScreen::WindowId>> boxRaisedAgainst;
    // The order of our windows when each kept window was last raised, and
    // how often it was raised against that order.
    struct Raised
    {
        std::vector<NativeScreen::WindowId> order;
        int tries = 0;
        double at = 0.0; // ms, when it was last raised
    };

    std::map<NativeScreen::WindowId, Raised> raisedAt;
    bool retrying = false;
    bool held = false; // a touch was down as the rule was due
    // Menus waiting for a raise to be heard, and since when none was on its way.
    std::vector<std::function<void()>> waitingShows;
    // Whoever asked for a waiting menu may hold the rule no longer: it
    // lives until the menu has been shown.
    std::shared_ptr<WindowStacking> keptForShows;
    double waitingSince = 0.0, lastRaiseAt = -1.0e9, lastRestackAt = -1.0e9;
    // The last touch, by our clock: when it was last down, and whether it
    // was on a text field; when the last press was read.
    struct Touch
    {
        double at = -1.0e9;
        bool onField = false;
    } lastTouch;
    double lastPressAt = -1.0e9;
    juce::Time lastPressSeen;
    bool showingMenu = false;
    struct ShowTimer final : juce::Timer
    {
        explicit ShowTimer (WindowStacking& s) : stacking (s) {}
        void timerCallback() override { stacking.showWhenStill(); }
        WindowStacking& stacking;
    } showTimer{*this};
    // A connection of our own that hears the window manager rewrite its
    // stacking list on the root, whose socket the message loop watches.
    void* display = nullptr;
    unsigned long stackingAtom = 0;
    bool readPosted = false;

    JUCE_DECLARE_NON_COPYABLE (WindowStacking)
};

} // namespace nativeUI
