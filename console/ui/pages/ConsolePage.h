#pragma once

#include "ui/widgets/RoutePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// The frame most pages are made of: a title and subtitle, optional info
// tiles, a row of buttons and two scrolling row panels (left and right).
// Message thread only.
class ConsolePage : public juce::Component
{
public:
    ConsolePage (const juce::String& title, const juce::String& subtitle);
    ~ConsolePage() override;

    void addButton (const juce::String& text, std::function<void()> onClick);

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getSubtitle() const noexcept { return subtitle; }
    const juce::OwnedArray<juce::TextButton>& getButtons() const noexcept { return buttons; }

    // Info tiles (a caption line, then the value); the page that builds this
    // one fills them before presenting it.
    juce::StringArray tiles;
    RoutePanel left, right;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Tiles are filled after construction: lay out again once presented.
    void parentHierarchyChanged() override { resized(); }

private:
    const juce::String title, subtitle;
    juce::OwnedArray<juce::TextButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsolePage)
};

} // namespace nativeUI
