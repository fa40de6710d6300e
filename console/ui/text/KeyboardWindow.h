#pragma once

#include "ui/x11/AboveOwnWindows.h"
#include "ui/x11/PlacedWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// The on-screen keyboard's floating window "VELK KEYBOARD": the keyboard as
// owned content, centred on the screen, Escape and the close button hiding
// it; not resizable, under the native title bar. It stays above every other
// window of ours, except while a box holds its keys off. Message thread only.
class KeyboardWindow final : public PlacedWindow<juce::DialogWindow>
{
public:
    KeyboardWindow (juce::Component* keyboard, juce::Colour background);

    void closeButtonPressed() override { setVisible (false); }

private:
    AboveOwnWindows above;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardWindow)
};

} // namespace nativeUI
