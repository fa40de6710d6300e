/*
 * Stacks rows of differing heights in a scrolling view. The rows vector owns the components while
 * content only shows them; each added row triggers a full layout.
 */
#include "ui/widgets/RoutePanel.h"

namespace nativeUI
{

namespace
{
int rowHeightOf (const juce::Component& row)
{
    return (int)row.getProperties().getWithDefault ("rowHeight", RoutePanel::defaultRowHeight);
}
} // namespace

RoutePanel::RoutePanel()
{
    // The false leaves ownership of content with this panel; the viewport must not delete a
    // member.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    setSize (740, 540);
}

RoutePanel::~RoutePanel()
{
    // The rows go before the content that holds them.
    content.removeAllChildren();
    rows.clear();
}

void RoutePanel::addRow (std::unique_ptr<juce::Component> row)
{
    content.addAndMakeVisible (*row);
    rows.push_back (std::move (row));
    resized();
}

void RoutePanel::resized()
{
    viewport.setBounds (8, 8, juce::jmax (0, getWidth() - 16), juce::jmax (0, getHeight() - 16));

    int total = 0;

    for (auto& row : rows)
        total += rowHeightOf (*row);

    // Below 400 pixels the rows stop narrowing, so a small panel scrolls sideways.
    const int width = juce::jmax (viewport.getWidth() - 18, 400);
    content.setSize (width, total);

    int y = 0;

    for (auto& row : rows)
    {
        const int h = rowHeightOf (*row);
        // Three default rows sit at 0, 42 and 84, each 40 pixels high.
        row->setBounds (0, y, width, h - 2);
        y += h;
    }
}

} // namespace nativeUI
