#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A button that can also be dragged away: a press that moves more than 12
// pixels becomes a drag, and its release reports the screen point instead of
// clicking. The console's MIXER and CHANNEL buttons use it to open the
// complete view on another display. Message thread.
class NativeDetachButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    static constexpr int dragThreshold = 12;

    // Screen position where a drag ended.
    std::function<void (juce::Point<int>)> onDrop;
    // Screen position of each drag step; true on the step that started the drag.
    std::function<void (juce::Point<int>, bool)> onDrag;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeDetachButton)
};
