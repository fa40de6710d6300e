#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{
// Backdrop of the CHANNEL deck: frames for the input panel, the rack buttons
// and the editor area, and a hint where no editor is shown. Message thread.
class DeckBackground final : public juce::Component
{
public:
    DeckBackground();
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckBackground)
};
} // namespace nativeUI
