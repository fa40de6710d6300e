#pragma once

#include "ui/x11/NativeScreen.h"
#include "ui/x11/PlacedWindow.h"
#include "ui/x11/WindowStacking.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>

namespace nativeUI
{

// The on-screen keyboard's floating window "VELK KEYBOARD": the keyboard as
// owned content, centred on the screen, Escape and the close button hiding
// it; not resizable, under the native title bar. It stays above every other
// window of ours. Message thread only.
class KeyboardWindow final : public PlacedWindow<juce::DialogWindow>
{
public:
    KeyboardWindow (juce::Component* keyboard, juce::Colour background);
    ~KeyboardWindow() override;

    void closeButtonPressed() override { setVisible (false); }

    // Whether the window manager gives the window the focus as it shows, is
    // touched or is activated. Not while the keys type into a field: the
    // field keeps the focus, and a touch on a box's field would race the
    // activation JUCE asks for whenever it restacks the keyboard over the box.
    void takeFocus (bool);

private:
    std::shared_ptr<WindowStacking> stacking;
    std::optional<std::pair<NativeScreen::WindowId, bool>> takesFocus; // the native window it was set on

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardWindow)
};

} // namespace nativeUI
