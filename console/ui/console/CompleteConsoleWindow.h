#pragma once

#include "ui/x11/PlacedWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// The complete view on a second monitor: owns the secondary console. Its
// close button runs the close callback and only hides the window, so the
// secondary console stays alive for the next showing. Message thread.
class CompleteConsoleWindow final : public PlacedWindow<juce::DocumentWindow>
{
public:
    CompleteConsoleWindow();

    std::function<void()> onClose;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompleteConsoleWindow)
};

// A display's user area reduced by 8 pixels on every side (never below 0).
juce::Rectangle<int> insetUserArea (const juce::Displays::Display& display);

} // namespace nativeUI
