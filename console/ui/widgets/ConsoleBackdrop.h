#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// What the console paints behind its controls: the top bar with the logo, the
// captions of the mixer view, and the three panels of the channel view.
// Message thread (painting).
struct ConsoleBackdrop
{
    int width = 0, height = 0;
    bool channelView = false;
    juce::Rectangle<int> selectedLabel; // the top bar's selected-strip label
    juce::String layerButtonText;       // mixer view: the current layer's button text
    juce::String selectedStripName;     // channel view
    juce::Rectangle<int> editorArea;    // channel view
    bool busy = false;                  // a plug-in job runs

    void paint (juce::Graphics&) const;

    // The embedded logo picture: an emblem at (65, 75, 475 x 460) and a word
    // mark at (630, 190, 1390 x 175). Drawn once, on first use.
    static const juce::Image& logo();
};

} // namespace nativeUI
