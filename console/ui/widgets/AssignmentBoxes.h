#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// A grid of toggle boxes in rows of four over a list of labels (DCA members,
// SEND LINKED selections). It keeps no flags of its own: every paint reads
// them through get, so changes made elsewhere show at the next repaint.
// Message thread only.
class AssignmentBoxes final : public juce::Component
{
public:
    AssignmentBoxes (juce::StringArray labels, std::function<bool (int)> get, std::function<void (int, bool)> set);

    static constexpr int rowPitch = 38;

    // The box under a position, or -1.
    int boxAt (juce::Point<int> position) const noexcept;
    const juce::StringArray& getLabels() const noexcept { return labels; }
    // New labels (names changed elsewhere) repaint the grid; the same ones do nothing.
    void setLabels (const juce::StringArray& newLabels);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::StringArray labels;
    std::function<bool (int)> get;
    std::function<void (int, bool)> set;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AssignmentBoxes)
};

} // namespace nativeUI
