#pragma once

#include "ui/x11/WindowPlacementWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace nativeUI
{

// How every top-level window of the console shows and hides. Hiding
// withdraws the window from the window manager as well, so a window closed
// before it was mapped never comes up afterwards. The window manager hands
// the window back at its frame's corner, which JUCE takes for the window's
// own, and by then JUCE's size hints no longer carry the place it asked for,
// so the window manager would place it again by a rule of its own: showing
// it again puts the frame back where it was, or, when the window was placed
// meanwhile, where it was placed, as at a first showing, with the states the
// window manager dropped (always on top) given back. While a window of
// ours exists, the placement watch keeps JUCE's idea of its place true after
// a late frame. Message thread only.
class WindowPlaceKeeper final
{
public:
    // What stands at the place a window is given when it shows: the corner
    // of the window manager's frame (most windows), or the window's own area
    // (a window sized to an area of the screen, its frame around it).
    enum class Anchor
    {
        frame,
        window
    };

    WindowPlaceKeeper();

    void setAnchor (Anchor a) noexcept { anchor = a; }

    void beforeShow (juce::TopLevelWindow& window);
    void afterShow (juce::Component& window);
    void beforeHide (juce::Component& window);
    void afterHide (juce::Component& window);

private:
    std::shared_ptr<WindowPlacementWatch> watch;
    Anchor anchor = Anchor::frame;
    // Read from the display as the window was hidden (physical pixels).
    bool placeKnown = false;
    juce::Point<int> area, frame;

    JUCE_DECLARE_NON_COPYABLE (WindowPlaceKeeper)
};

// A JUCE window class that shows and hides the console's way. JUCE maps a
// window on the desktop whenever it makes its native window anew (a native
// title bar, resizing), shown or not: at a place not yet asked, and a window
// manager quicker than JUCE frames it before JUCE places it, so that the
// frame ends above the place asked. A window made with such settings is
// therefore put on the desktop after them (or as it first shows).
template <class WindowClass> class PlacedWindow : public WindowClass
{
public:
    using WindowClass::WindowClass;

    void setVisible (bool shouldBeVisible) override
    {
        const bool showing = shouldBeVisible && !this->isVisible();
        const bool hiding = !shouldBeVisible && this->isVisible();

        if (showing)
            keeper.beforeShow (*this);
        else if (hiding)
            keeper.beforeHide (*this);

        WindowClass::setVisible (shouldBeVisible);

        if (showing)
            keeper.afterShow (*this);
        else if (hiding)
            keeper.afterHide (*this);
    }

protected:
    // Set before the window first shows.
    void setAnchor (WindowPlaceKeeper::Anchor a) noexcept { keeper.setAnchor (a); }

private:
    WindowPlaceKeeper keeper;
};

} // namespace nativeUI
