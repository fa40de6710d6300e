#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// The horizontal level control of a send row. Only a drag of its thumb moves
// the level: a press beside the thumb does nothing, and one touch source holds
// the drag until it lifts. Message thread only.
class SendLevel final : public juce::Component
{
public:
    SendLevel();

    // Level in dB on the fader law (-90 is the floor).
    float value = -90.0f;
    std::function<void (float)> onChange;

    // Source rules, by source index (X11 only ever delivers source 0).
    void press (juce::Point<float> point, int source);
    void drag (juce::Point<float> point, int source);
    void release (int source);

    bool isDragging() const noexcept { return dragging; }
    int getDragSource() const noexcept { return dragSource; }
    float thumbCentre() const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool dragging = false;
    float dragOffset = 0.0f;
    int dragSource = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SendLevel)
};

} // namespace nativeUI
