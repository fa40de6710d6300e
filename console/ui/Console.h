#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// The console component and owner of the mixer model. A persistent primary
// console has no host; a secondary console (the complete view on a second
// monitor) is constructed with the primary as host and shares its model.
// Message thread only.
class Console final : public juce::Component
{
public:
    Console (bool persistent, Console* host);
    ~Console() override;

    bool isPersistent() const noexcept { return persistent; }
    Console* getHost() const noexcept { return host; }

    // Asked by the application when the user or the system wants to quit;
    // decides whether and when to call quit().
    void requestClose();

    // Switches the document window that holds this console between full
    // screen and windowed mode.
    void toggleFullSize();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const bool persistent;
    Console* const host;

    juce::TextButton fullSizeButton { "FULLSIZE" };
    juce::Rectangle<int> windowedBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Console)
};

} // namespace nativeUI
