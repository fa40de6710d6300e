#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// The strip fader: a cap dragged along a vertical track, with the strip's
// meters in the track and the fader-law scale beside it. One touch or mouse
// source holds the cap at a time, and a press beside the cap never makes the
// fader jump. The owner writes position, levels and flags and repaints; the
// fader reports only through its two callbacks.
//
// Message thread only.
class Fader final : public juce::Component, public juce::SettableTooltipClient
{
public:
    Fader();

    // 0..100 on the fader law (75 = 0 dB).
    float position = 0.0f;
    // Linear peaks (1.0 = 0 dBFS), written by the owner's refresh.
    float leftLevel = 0.0f;
    float rightLevel = 0.0f;
    bool stereo = false;
    // Input strips: -18 dBFS on the 0 dB mark.
    bool referenceScale = false;
    float referenceOffsetDb = 0.0f;

    std::function<void (float)> onValueChange;
    std::function<void()> onTouch;

    // Source rules, by source index (X11 only ever delivers source 0).
    void hitThumb (juce::Point<float> point, int source);
    void dragThumb (juce::Point<float> point, int source);
    void releaseThumb (int source);

    bool isDragging() const noexcept { return dragging; }
    int getDragSource() const noexcept { return dragSource; }

    // Where the meter draws a linear peak level on the fader scale.
    float meterPosition (float level) const noexcept;
    // Centre of the cap for a position.
    float capCentreY (float forPosition) const noexcept;
    // Whether the clip mark shows for the current levels.
    bool isClipShown() const noexcept;

    // Meter bar colour of a fader-scale position.
    static juce::Colour meterColour (float scalePosition) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;

private:
    void setPositionAndNotify (float newPosition);
    void paintMeters (juce::Graphics&, float cx);
    void paintScale (juce::Graphics&, float cx);
    void paintCap (juce::Graphics&, float cx);

    bool dragging = false;
    float grabOffset = 0.0f;
    int dragSource = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
};

} // namespace nativeUI
