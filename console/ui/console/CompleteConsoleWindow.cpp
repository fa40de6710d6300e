/*
 * Sets up the native-framed window for the second monitor, hides it on close after running
 * onClose, and computes the inset area of a display.
 */
#include "ui/console/CompleteConsoleWindow.h"

namespace nativeUI
{

CompleteConsoleWindow::CompleteConsoleWindow()
    : PlacedWindow ("VELK KORVAN / Monitor 2", juce::Colour (0xff091115), juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    // Sized to the screen's work area: the window itself fills it.
    setAnchor (WindowPlaceKeeper::Anchor::window);
}

void CompleteConsoleWindow::closeButtonPressed()
{
    if (onClose)
        onClose();

    setVisible (false);
}

juce::Rectangle<int> insetUserArea (const juce::Displays::Display& display)
{
    const auto user = display.userArea;
    // A user area of 1920 x 1080 at 0, 0 gives 1904 x 1064 at 8, 8. One 10 pixels wide gives width
    // 0, not -6.
    return {user.getX() + 8, user.getY() + 8, juce::jmax (0, user.getWidth() - 16), juce::jmax (0, user.getHeight() - 16)};
}

} // namespace nativeUI
