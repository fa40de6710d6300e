#pragma once

#include "ui/x11/PlacedWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// The console's send window; its close button (or Escape) only hides it, so
// the next strip's sends come up in the same place and size. Message thread.
class SendWindow final : public PlacedWindow<juce::DialogWindow>
{
public:
    explicit SendWindow (const juce::String& title);

    void closeButtonPressed() override { setVisible (false); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SendWindow)
};

} // namespace nativeUI
