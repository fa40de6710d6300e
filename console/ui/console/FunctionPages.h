#pragma once

#include <juce_core/juce_core.h>

namespace nativeUI
{

// Whether the page or window that a MIDI surface function opens is showing,
// so that a second press closes what the first opened. Message thread.
struct FunctionPageWindows
{
    bool pageWindowVisible = false;
    juce::String pageWindowTitle;
    bool metersVisible = false;
    bool keyboardVisible = false;
    bool sendsVisible = false;
};

enum class FunctionWindow
{
    none,
    page,
    meters,
    keyboard,
    sends
};

// The window that a function action opens and that is showing now, or none.
FunctionWindow openFunctionWindow (int action, const FunctionPageWindows& windows);

} // namespace nativeUI
