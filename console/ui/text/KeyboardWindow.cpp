#include "ui/text/KeyboardWindow.h"

#include "ui/text/Dialogs.h"

namespace nativeUI
{

KeyboardWindow::KeyboardWindow (juce::Component* keyboard, juce::Colour background) : PlacedWindow ("VELK KEYBOARD", background, true, true)
{
    // In the order JUCE's own launched dialog takes, so it first comes up where
    // that one did.
    setContentOwned (keyboard, true);
    centreAroundComponent (nullptr, getWidth(), getHeight());
    setResizable (false, false);
    setUsingNativeTitleBar (true);
    Dialogs::markKeyboardControl (*this);
}

} // namespace nativeUI
