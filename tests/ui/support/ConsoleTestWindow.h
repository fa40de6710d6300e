#pragma once

#include "ui/console/Console.h"

namespace velktest
{
// A console in a real window with the window manager's title bar, so its
// plug-in editors show on the test display. Message thread.
class ConsoleTestWindow final : public juce::DocumentWindow
{
public:
    ConsoleTestWindow (nativeUI::Console& console, const juce::String& title) : juce::DocumentWindow (title, juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&console, false);
    }
};
} // namespace velktest
