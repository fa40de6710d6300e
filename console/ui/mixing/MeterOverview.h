#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace nativeUI
{

// Peak meters of all 99 strips at once, grouped by kind, with a filter per
// kind. It pulls a fresh list of rows from its owner 20 times a second while
// it shows; nothing is cached between ticks. Message thread only.
class MeterOverview final : public juce::Component, private juce::Timer, private juce::ScrollBar::Listener
{
public:
    struct Row
    {
        juce::String name;
        float left = 0.0f, right = 0.0f;
        bool stereo = false;
    };

    MeterOverview();
    ~MeterOverview() override;

    std::function<std::vector<Row>()> rowsSource;

    static constexpr int contentHeight = 1188;
    static constexpr int numFilters = 7;

    int getFilter() const noexcept { return filter; }
    void setFilter (int k);
    juce::TextButton& filterButton (int k) { return *filterButtons[k]; }
    juce::ScrollBar& getScrollBar() noexcept { return scrollBar; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    // Fetches the rows now, as the timer does.
    void fetchRows();

    // Bar colour of a linear peak, and the bar's filled height of 94.
    static juce::Colour barColour (float peak) noexcept;
    static float barHeight (float peak) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar*, double) override;

    juce::OwnedArray<juce::TextButton> filterButtons;
    juce::ScrollBar scrollBar{true};
    std::vector<Row> rows;
    int filter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterOverview)
};

} // namespace nativeUI
