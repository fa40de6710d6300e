#include "ui/x11/PlacedWindow.h"

#include "ui/x11/NativeScreen.h"

namespace nativeUI
{

WindowPlaceKeeper::WindowPlaceKeeper() : watch (WindowPlacementWatch::shared()) {}

void WindowPlaceKeeper::beforeHide (juce::Component& window)
{
    if (!window.isOnDesktop())
        return;

    // Unframed, the window stands where JUCE asked, or will once the window
    // manager takes JUCE's requests: its frame goes there.
    juce::Rectangle<int> shown;
    juce::Point<int> corner;

    if (NativeScreen::placeOnDisplay (NativeScreen::windowOf (window), shown, corner) && shown.getPosition() != corner)
    {
        area = shown.getPosition();
        frame = corner;
    }
    else
    {
        area = frame = NativeScreen::physicalBounds (window).getPosition();
    }

    placeKnown = true;
}

void WindowPlaceKeeper::afterHide (juce::Component& window)
{
    if (window.isOnDesktop())
        NativeScreen::withdraw (NativeScreen::windowOf (window));
}

void WindowPlaceKeeper::beforeShow (juce::TopLevelWindow& window)
{
    if (!window.isOnDesktop())
        window.addToDesktop();

    auto* peer = window.getPeer();

    if (peer == nullptr)
        return;

    const bool again = std::exchange (placeKnown, false);

    // Withdrawn, the window lost its states to the window manager: always on
    // top would no longer hold once it is mapped again.
    if (again)
        NativeScreen::restoreStates (window);

    // JUCE moves a window to its place less the frame it knows of, and a
    // window not framed yet has its frame put where JUCE asked.
    juce::Point<int> border;
    const auto knownBorder = [&]
    {
        if (const auto size = peer->getFrameSizeIfPresent())
            border = {size->getLeft(), size->getTop()};

        return border != juce::Point<int>();
    };
    knownBorder();

    // JUCE holds the window where it was shown, or, once the window manager
    // has let it go, at its frame's corner: its frame goes back there.
    // Anything else is a new place, asked for the frame's corner or, for a
    // window anchored by its own area, for the window itself: the frame then
    // goes above and left of it, by a size the window manager tells before
    // the window is mapped.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto held = NativeScreen::physicalBounds (window).getPosition();
    const bool back = again && (held == area || held == frame);
    auto corner = displays.physicalToLogical (back ? frame : held);

    if (!back && anchor == Anchor::window)
    {
        // JUCE reads the frame's size after a move of its own.
        if (!knownBorder() && (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0 &&
            NativeScreen::awaitFrameExtents (NativeScreen::windowOf (window), 500))
        {
            window.setBounds (window.getBounds().translated (1, 0));
            knownBorder();
        }

        corner -= border;
    }

    // Moved by JUCE itself, the request reaches the display before JUCE's
    // map, and with the place marked as the user's.
    const auto bounds = window.getBounds().withPosition (corner + border);
    // JUCE sends a move only when its place changes.
    window.setBounds (bounds.translated (1, 0));
    window.setBounds (bounds);
}

void WindowPlaceKeeper::afterShow (juce::Component& window)
{
    // JUCE's first paint into a new window image sends the window's place
    // again, less the frame it knows of. Painted later, after the window
    // manager framed the window but before JUCE read its new place, that
    // moves the frame up by its own size. Painted now, before any answer of
    // the window manager's is read, it asks for the place just asked; the
    // whole window is painted, as a window with nothing to paint yet makes
    // no image.
    if (auto* peer = window.getPeer())
    {
        window.repaint();
        peer->performAnyPendingRepaintsNow();
    }
}

} // namespace nativeUI
