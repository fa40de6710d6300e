// What the console and the CHANNEL deck paint behind their controls, checked
// away from any text.

#include "SurfaceTestSupport.h"
#include "ui/widgets/ConsoleBackdrop.h"
#include "ui/widgets/DeckBackground.h"

#include <gtest/gtest.h>

using velktest::coloursNear;

namespace
{
// The image starts fully transparent, so an area that paint leaves untouched reads as transparent
// black and not as leftover memory.
juce::Image paintBackdrop (const nativeUI::ConsoleBackdrop& backdrop)
{
    juce::Image image (juce::Image::ARGB, backdrop.width, backdrop.height, true);
    juce::Graphics g (image);
    backdrop.paint (g);
    return image;
}
} // namespace

TEST (ConsoleBackdrop, mixerViewHasTheTopBarPanelOverTheDarkGround)
{
    nativeUI::ConsoleBackdrop backdrop;
    backdrop.width = 1440;
    backdrop.height = 850;
    // The label covers x 166 to 266 and y 4 to 51, so the sample at (166, 30) lands on its left
    // edge, clear of the corners.
    backdrop.selectedLabel = {166, 4, 101, 48};
    backdrop.layerButtonText = "CH 1 - 16";
    const auto image = paintBackdrop (backdrop);

    EXPECT_TRUE (coloursNear (image.getPixelAt (700, 30), juce::Colour (0xff14242b), 1));
    EXPECT_TRUE (coloursNear (image.getPixelAt (700, 500), juce::Colour (0xff080c0e), 1));
    EXPECT_TRUE (coloursNear (image.getPixelAt (166, 30), juce::Colour (0xff8aabb3), 1)) << "frame of the selected-strip label";
    // The emblem's ring draws in the accent colour somewhere in its 36 x 36 box.
    bool accent = false;

    // The flag in both conditions ends the search at the first hit. The wide tolerance of 40
    // accepts antialiased ring pixels.
    for (int y = 5; y < 41 && !accent; ++y)
        for (int x = 4; x < 40 && !accent; ++x)
            accent = coloursNear (image.getPixelAt (x, y), juce::Colour (0xff20c7dc), 40);

    EXPECT_TRUE (accent);
}

TEST (ConsoleBackdrop, channelViewFramesThreePanels)
{
    nativeUI::ConsoleBackdrop backdrop;
    backdrop.width = 1440;
    backdrop.height = 850;
    backdrop.channelView = true;
    backdrop.selectedLabel = {166, 4, 101, 48};
    backdrop.editorArea = {397, 100, 858, 725};
    backdrop.selectedStripName = "Ch 1";
    const auto image = paintBackdrop (backdrop);

    // The frame is translucent, so the expected pixel is 40% grey over the panel fill. Red, for
    // example, is 20 + 0.4 * (138 - 20), about 67.
    const auto frame = juce::Colour (0xff14242b).overlaidWith (juce::Colour (0xff8aabb3).withAlpha (0.4f));

    // These are the panels' left edges; the third equals the x of editorArea.
    for (int x : {12, 197, 397})
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, 400), frame, 2)) << x;

    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 400), juce::Colour (0xff14242b), 1));
    EXPECT_TRUE (coloursNear (image.getPixelAt (600, 300), juce::Colour (0xff14242b), 1));
    // Column 192 lies just left of the frame at 197, where the ground must show through.
    EXPECT_TRUE (coloursNear (image.getPixelAt (192, 400), juce::Colour (0xff080c0e), 1)) << "gap between the panels";
}

TEST (DeckBackground, framesInputRackAndEditorColumns)
{
    nativeUI::DeckBackground deck;
    deck.setBounds (0, 0, 1180, 382);
    const auto image = velktest::render (deck);

    // The columns pair up as left and right edges: 0 with 109, 114 with 276, and 281 with 1179,
    // the last column of a deck 1180 wide.
    for (int x : {0, 109, 114, 276, 281, 1179})
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, 200), juce::Colour (0xff8aabb3), 1)) << x;

    // Columns 50 and 200 are inside the first two frames, 112 and 279 in the gaps between frames.
    // Both kinds show the same ground colour.
    for (int x : {50, 112, 200, 279})
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, 200), juce::Colour (0xff091115), 1)) << x;
}
