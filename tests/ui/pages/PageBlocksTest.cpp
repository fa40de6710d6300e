// The blocks pages are made of: ConsolePage and RoutePanel layout.

#include "ui/pages/ConsolePage.h"
#include "ui/widgets/RoutePanel.h"

#include <gtest/gtest.h>

using nativeUI::ConsolePage;
using nativeUI::RoutePanel;

// Pins the layout arithmetic of the two page blocks with exact rectangles. The panel test adds
// rows, then shrinks the panel to reach its lower limits; the page test starts bare, then adds
// buttons and tiles and checks what moves. Bounds are read straight after each step, as layout
// needs no message loop.
TEST (RoutePanelLayout, stacksRowsByTheirHeightWithATwoPixelGap)
{
    RoutePanel panel;
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 740, 540));
    EXPECT_EQ (panel.getContent().getHeight(), 0) << "empty";
    EXPECT_GE (panel.getContent().getWidth(), 400);

    // 0 stands for a row without the property.
    const int heights[] = {0, 0, 120, 0};

    for (int h : heights)
    {
        auto row = std::make_unique<juce::Component>();

        if (h > 0)
            row->getProperties().set ("rowHeight", h);

        panel.addRow (std::move (row));
    }

    const auto& rows = panel.getRows();
    const int width = 740 - 16 - 18;
    EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (8, 8, 724, 524));
    EXPECT_EQ (rows[0]->getBounds(), juce::Rectangle<int> (0, 0, width, 40));
    EXPECT_EQ (rows[1]->getBounds(), juce::Rectangle<int> (0, 42, width, 40));
    // The property includes the gap: 120 gives a row 118 high and the next one starts at 84 + 120
    // = 204. A row without it takes 42, of which 40 are its own.
    EXPECT_EQ (rows[2]->getBounds(), juce::Rectangle<int> (0, 84, width, 118));
    EXPECT_EQ (rows[3]->getBounds(), juce::Rectangle<int> (0, 204, width, 40));
    EXPECT_EQ (panel.getContent().getHeight(), 246);

    // A narrow panel keeps rows 400 wide and scrolls; a tiny one has no viewport area.
    panel.setSize (200, 100);
    EXPECT_EQ (panel.getContent().getWidth(), 400);
    panel.setSize (10, 10);
    // 10 - 16 would be -6; the size stops at 0.
    EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (8, 8, 0, 0));
}

TEST (ConsolePageLayout, placesButtonsAndPanelsWithAndWithoutTiles)
{
    ConsolePage page ("SETUP / AUDIO ENGINE", "subtitle");
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 1100, 700));
    EXPECT_EQ (page.left.getBounds(), juce::Rectangle<int> (12, 124, 462, 564)) << "no buttons, no tiles";
    EXPECT_EQ (page.right.getBounds(), juce::Rectangle<int> (478, 124, 610, 564));

    int clicked = -1;

    for (int i = 0; i < 3; ++i)
        page.addButton ("B" + juce::String (i), [&clicked, i] { clicked = i; });

    const auto& buttons = page.getButtons();
    EXPECT_EQ (buttons[0]->getBounds(), juce::Rectangle<int> (16, 80, 351, 30));
    // Columns repeat every 356: 351 of button and 5 of gap, so 16, 372, 728.
    EXPECT_EQ (buttons[1]->getBounds(), juce::Rectangle<int> (372, 80, 351, 30));
    EXPECT_EQ (buttons[2]->getBounds(), juce::Rectangle<int> (728, 80, 351, 30));
    EXPECT_EQ ((int)buttons[1]->getProperties()["fontSize"], 14);
    buttons[2]->onClick();
    EXPECT_EQ (clicked, 2);

    // Tiles are filled after construction; presenting lays the page out again.
    page.tiles.add ("ACTIVE DEVICE\nJACK");
    juce::Component parent;
    parent.addAndMakeVisible (page);
    // Tiles push both panels down by 100 and take it from their height, 564 to 464, so the lower
    // edge stays at 688.
    EXPECT_EQ (page.left.getY(), 224);
    EXPECT_EQ (page.right.getBounds(), juce::Rectangle<int> (478, 224, 610, 464));
}
