#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace nativeUI
{

class RoutingDialog;

// A console's page window and its history, oldest first. A page that is
// replaced or dropped is retired: detached at once, deleted on the next
// message. Message thread.
struct PageWindowState
{
    struct Entry
    {
        std::unique_ptr<juce::Component> page;
        juce::String title;
    };

    std::unique_ptr<RoutingDialog> window;
    std::vector<Entry> backStack;
    std::vector<std::unique_ptr<juce::Component>> retired;
    bool navigatingBack = false;
    // The setup page always starts a fresh history.
    bool presentingRoot = false;
    // Closing the window holds off custom-layer editing until then (console clock).
    double customEditHoldUntil = 0.0;
};

} // namespace nativeUI
