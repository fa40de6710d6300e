#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace nativeUI
{
class Console;
class RoutePanel;

// The recall-safe rows shared by the scene bank page and the recall-safe
// page: the output-safe toggle and the 99 strip boxes, bound to the model's
// flags (in memory only; the next bank save writes them). Every row holds a
// weak reference to the console and does nothing once it is gone.
// Message thread only.
class RecallSafeControls final
{
public:
    static std::unique_ptr<juce::ToggleButton> makeOutputSafeToggle (Console& console, const juce::String& text);
    static std::unique_ptr<juce::Component> makeStripBoxes (Console& console);

    // The recall-safe page: the toggle and the boxes.
    static std::unique_ptr<RoutePanel> makePanel (Console& console);

    // The strip boxes shown in a page take the strips' names as they are now
    // (renamed here, on the other console, by the phone or a recall).
    static void followNames (Console& console, juce::Component& page);

    static constexpr const char* pageTitle = "RECALL SAFE / click boxes to assign";
};

} // namespace nativeUI
