#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace nativeUI
{

class StackingWatch;

// Keeps one top-level window of ours above our other windows on the display.
// Every always-on-top window shares one layer of the window manager, which
// stacks that layer as it pleases: a touch raises the window it lands in, an
// activation brings a window to the front. Whenever the window manager
// restacks, the window is raised again (never activated) over any window of
// ours that stands above it, unless mayCover lets that one stay. Message
// thread only.
class AboveOwnWindows final
{
public:
    // mayCover (other): whether a shown window of ours may stand above the
    // window; it is asked again at every restack.
    AboveOwnWindows (juce::Component& window, std::function<bool (juce::Component& other)> mayCover);
    ~AboveOwnWindows();

private:
    friend class StackingWatch;
    void restacked();

    juce::Component::SafePointer<juce::Component> window;
    std::function<bool (juce::Component&)> mayCover;
    std::shared_ptr<StackingWatch> watch;

    JUCE_DECLARE_NON_COPYABLE (AboveOwnWindows)
};

} // namespace nativeUI
