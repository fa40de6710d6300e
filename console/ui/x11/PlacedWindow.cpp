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

void WindowPlaceKeeper::beforeShow (juce::Component& window)
{
    if (!std::exchange (placeKnown, false) || !window.isOnDesktop())
        return;

    // Withdrawn, the window lost its states to the window manager: always on
    // top would no longer hold once it is mapped again.
    NativeScreen::restoreStates (window);

    // JUCE holds the window where it was shown, or, once the window manager
    // has let it go, at its frame's corner; anything else is a new place.
    const auto held = NativeScreen::physicalBounds (window).getPosition();
    const auto corner = juce::Desktop::getInstance().getDisplays().physicalToLogical (held == area || held == frame ? frame : held);

    // JUCE moves a window to its place less the frame it knows of. Moved by
    // JUCE itself, the request reaches the display before JUCE's map, and
    // with the place marked as the user's.
    juce::Point<int> border;

    if (auto* peer = window.getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            border = {size->getLeft(), size->getTop()};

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
    // the window manager's is read, it asks for the place just asked.
    if (auto* peer = window.getPeer())
        peer->performAnyPendingRepaintsNow();
}

} // namespace nativeUI
