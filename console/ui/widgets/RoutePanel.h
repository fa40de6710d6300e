#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace nativeUI
{

// A scrolling stack of rows. Each row is 42 pixels apart unless it carries
// the component property "rowHeight"; a 2-pixel gap stays under every row.
// Message thread only.
class RoutePanel final : public juce::Component
{
public:
    RoutePanel();
    ~RoutePanel() override;

    // Takes the row, shows it under the others and lays the panel out again.
    void addRow (std::unique_ptr<juce::Component> row);

    // The same for a named row of a given height (0: the default); answers
    // the row, which the panel now owns.
    template <typename ComponentType> ComponentType& addRow (std::unique_ptr<ComponentType> row, const juce::String& name, int height = 0)
    {
        auto& ref = *row;
        row->setName (name);

        if (height > 0)
            row->getProperties().set ("rowHeight", height);

        addRow (std::unique_ptr<juce::Component> (std::move (row)));
        return ref;
    }

    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }
    const std::vector<std::unique_ptr<juce::Component>>& getRows() const noexcept { return rows; }

    void resized() override;

    static constexpr int defaultRowHeight = 42;

private:
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<juce::Component>> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutePanel)
};

} // namespace nativeUI
