#include "ui/text/KeyboardWindow.h"

#include "ui/text/Dialogs.h"
#include "ui/x11/NativeScreen.h"

namespace nativeUI
{

KeyboardWindow::KeyboardWindow (juce::Component* keyboard, juce::Colour background)
    : PlacedWindow ("VELK KEYBOARD", background, true, false), stacking (WindowStacking::shared())
{
    // In the order JUCE's own launched dialog takes, so it first comes up where
    // that one did.
    setContentOwned (keyboard, true);
    centreAroundComponent (nullptr, getWidth(), getHeight());
    setResizable (false, false);
    setUsingNativeTitleBar (true);
    Dialogs::markKeyboardControl (*this);
    // On the desktop after the settings that make its native window anew.
    addToDesktop();
    stacking->keepOnTop (*this);
}

KeyboardWindow::~KeyboardWindow()
{
    stacking->release (*this);
}

void KeyboardWindow::takeFocus (bool takes)
{
    // JUCE makes the native window again for some changes (always on top).
    const auto window = NativeScreen::windowOf (*this);

    if (takesFocus == std::make_pair (window, takes))
        return;

    takesFocus = std::make_pair (window, takes);
    NativeScreen::takeFocus (window, takes);
}

} // namespace nativeUI
