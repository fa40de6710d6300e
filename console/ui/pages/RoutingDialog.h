#pragma once

#include "ui/x11/PlacedWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// The console's one page window: a page as owned content under BACK and
// KEYBOARD. The console keeps the history and binds the buttons; the close
// button (or Escape) runs onClose and only hides the window, so the page and
// the history stay until the next presentation. Message thread only.
class RoutingDialog final : public PlacedWindow<juce::DialogWindow>
{
public:
    RoutingDialog (const juce::String& title, juce::Colour background);
    ~RoutingDialog() override;

    juce::TextButton& getBackButton() noexcept { return back; }
    juce::TextButton& getKeyboardButton() noexcept { return keyboard; }

    std::function<void()> onClose;

    void resized() override;
    void closeButtonPressed() override;
    // Escape is the close button, with its action.
    bool escapeKeyPressed() override;

private:
    juce::TextButton back{"BACK"}, keyboard{"KEYBOARD"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingDialog)
};

} // namespace nativeUI
