#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// One insert slot of a strip: names the slot's plug-in, carries an ON/OFF
// switch for its bypass, opens the slot on a tap (the owner's onClick), and
// can be dragged onto another slot of the same strip to move or swap.
// Its toggle state means "a plug-in is loaded and not bypassed"; the owner
// sets it. Message thread only.
class RackButton final : public juce::TextButton, public juce::DragAndDropTarget
{
public:
    RackButton();

    // A press that moves further than this starts a drag...
    static constexpr float dragThreshold = 8.0f;
    // ...and one that stays nearer than this is a tap; in between is neither.
    static constexpr float tapThreshold = 5.0f;

    juce::TextButton onSwitch{"ON"};
    std::function<void()> onBypass;
    int stripId = -1;
    int slot = 0;
    std::function<void (int fromSlot, int toSlot)> onMove;

    // ["native-rack", strip id, slot]
    juce::var dragDescription() const;
    bool isDragStarted() const noexcept { return dragStarted; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    bool acceptsDescription (const juce::var& description) const;
    void buttonStateChanged() override;
    void syncSwitch();

    bool dragStarted = false;
    bool pressed = false;
    bool pressedWithLeft = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackButton)
};

} // namespace nativeUI
