#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// A slider that belongs to one touch or mouse source at a time: presses from
// another source are ignored until the owner lets go. Never takes the
// keyboard focus, so a text field keeps its caret. Message thread.
class TouchSlider final : public juce::Slider
{
public:
    TouchSlider();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    // The source rules, by source index. claimPress answers whether the press
    // goes to the slider, ownsSource whether a drag from it does, and
    // releasePress whether the release does (the slider is then free).
    bool claimPress (int source) noexcept;
    bool ownsSource (int source) const noexcept { return ownerSource >= 0 && ownerSource == source; }
    bool releasePress (int source) noexcept;

    int getOwnerSource() const noexcept { return ownerSource; }

private:
    int ownerSource = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TouchSlider)
};

} // namespace nativeUI
