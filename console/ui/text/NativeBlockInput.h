#pragma once

#include "ui/text/PopupMenus.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box for touch screens: its pop-up is a grid of large buttons in a
// call-out box instead of a menu, which comes up as the console's menus do.
// The owner fills items, ids and the change callback as for any combo box.
// Message thread only.
class NativeBlockInput final : public nativeUI::ConsoleComboBox
{
public:
    NativeBlockInput();
    ~NativeBlockInput() override;

    // The open grid's call-out box, or null.
    juce::CallOutBox* getCallout() const noexcept { return callout.getComponent(); }

    // The grid of one button per item, rows of six.
    class Grid final : public juce::Component
    {
    public:
        explicit Grid (NativeBlockInput& owner);
        ~Grid() override;

        const juce::OwnedArray<juce::TextButton>& getButtons() const noexcept { return buttons; }
        void resized() override;

    private:
        juce::Component::SafePointer<NativeBlockInput> owner;
        juce::OwnedArray<juce::TextButton> buttons;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Grid)
    };

private:
    void showPopupNow() override;

    juce::Component::SafePointer<juce::CallOutBox> callout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeBlockInput)
};
