// Console geometry at the three reference sizes: top bar, strip places,
// columns, deck, channel view and the deck height rule.

#include "ui/console/ConsoleLayout.h"
#include "ui/widgets/LayerBank.h"

#include <gtest/gtest.h>

using nativeUI::ConsoleLayout;
using R = juce::Rectangle<int>;

namespace
{
// Passed as the last constructor argument, after width, height, layer and the channel view flag.
constexpr int inputDeck = 0, rackDeck = 1, routingDeck = 2, channelDeck = 3;
}

TEST (ConsoleLayout, topBarScalesXAndWidthOnlyWithTheConsoleWidth)
{
    struct Case
    {
        int width;
        ConsoleLayout::TopBarControl control;
        R expected;
    };

    // The y and height of a control stay the same while x and width follow the width, cut to whole
    // pixels: the label's x of 166 at 1440 gives 126.8 at 1100, so 126, and 221.3 at 1920, so 221.
    const Case cases[] = {
        {1440, ConsoleLayout::selectedLabel, {166, 4, 101, 48}}, {1440, ConsoleLayout::startAudio, {1100, 32, 180, 21}},
        {1440, ConsoleLayout::scanVst3, {1180, 64, 160, 25}},    {1100, ConsoleLayout::selectedLabel, {126, 4, 77, 48}},
        {1100, ConsoleLayout::mixTitle, {226, 4, 99, 49}},       {1100, ConsoleLayout::muteAll, {984, 4, 40, 49}},
        {1100, ConsoleLayout::fullSize, {1028, 30, 67, 23}},     {1100, ConsoleLayout::audioStatus, {837, 4, 143, 28}},
        {1920, ConsoleLayout::selectedLabel, {221, 4, 134, 48}}, {1920, ConsoleLayout::keyboard, {1794, 4, 117, 23}},
        {1920, ConsoleLayout::sendOnFader, {266, 64, 166, 25}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ConsoleLayout (c.width, 850, 0, false, rackDeck).topBar (c.control), c.expected) << c.width << " control " << c.control;
}

TEST (ConsoleLayout, sendOnFaderControlsShowOnlyInTheMixerView)
{
    for (auto control :
         {ConsoleLayout::sendOnFader, ConsoleLayout::sendOnFaderDestination, ConsoleLayout::sendLinked, ConsoleLayout::clearLinked})
    {
        EXPECT_TRUE (ConsoleLayout (1440, 850, 0, false, rackDeck).isTopBarControlShown (control));
        EXPECT_FALSE (ConsoleLayout (1440, 850, 0, true, rackDeck).isTopBarControlShown (control));
    }

    // The meters button stays in the channel view, so hiding applies to single controls and not to
    // the whole bar.
    EXPECT_TRUE (ConsoleLayout (1440, 850, 0, true, rackDeck).isTopBarControlShown (ConsoleLayout::meters));
}

TEST (ConsoleLayout, stripPlacesShareTheAreaBetweenTheColumns)
{
    struct Case
    {
        int width, height, place;
        R expected;
    };

    // Places have a whole-pixel pitch of (width - 170) / 17, with the strip 3 pixels narrower: at
    // 1440 that is 74 and 71, and place 16 starts at 82 + 16 * 74 = 1266. The height is the
    // console's less 114.
    const Case cases[] = {
        {1440, 850, 0, {82, 94, 71, 736}},   {1440, 850, 16, {1266, 94, 71, 736}},  {1100, 650, 1, {136, 94, 51, 536}},
        {1100, 650, 16, {946, 94, 51, 536}}, {1920, 1080, 16, {1714, 94, 99, 966}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ConsoleLayout (c.width, c.height, 0, false, rackDeck).stripPlace (c.place), c.expected)
            << c.width << " x " << c.height << " place " << c.place;
}

TEST (ConsoleLayout, dcaStripsTakeEighthsOnTheirLayerAndSeventeenthsOnCustom)
{
    const ConsoleLayout layout (1440, 850, nativeUI::Layers::linkDca, false, rackDeck);
    // The 1270 pixels are multiplied by the index before the division, so the lost fractions do
    // not add up: place 3 of 8 is 82 + 3810 / 8 = 558, and place 7 is 1193. The width is the cut
    // share less 5, here 158 - 5.
    EXPECT_EQ (layout.dcaPlace (0, 8), R (82, 94, 153, 736));
    EXPECT_EQ (layout.dcaPlace (3, 8), R (558, 94, 153, 736));
    EXPECT_EQ (layout.dcaPlace (7, 8), R (1193, 94, 153, 736));
    EXPECT_EQ (layout.dcaPlace (5, 17), R (82 + 5 * 1270 / 17, 94, 69, 736));
    // This x equals DCA place 5 of 17, since both divide last; five whole pitches of 74 would give
    // 452. Its gap is 3 pixels where the DCA strip leaves 5.
    EXPECT_EQ (layout.assignPlace (5), R (455, 94, 71, 736));
}

TEST (ConsoleLayout, userKeysAndLayerColumnFollowTheHeight)
{
    struct Case
    {
        int width, height;
        R firstKey, lastKey, firstLayer, tapButton;
    };

    // Sixteen keys share the height less 376 from y 356, and twelve column buttons the height less
    // 110 from y 90. At 850 the last key is at 356 + 15 * 474 / 16 = 800 and the last column
    // button at 90 + 11 * 740 / 12 = 768.
    const Case cases[] = {
        {1440, 850, {4, 356, 73, 26}, {4, 800, 73, 26}, {1357, 90, 78, 56}, {1357, 768, 78, 56}},
        {1100, 650, {4, 356, 73, 14}, {4, 612, 73, 14}, {1017, 90, 78, 40}, {1017, 585, 78, 40}},
        {1920, 1080, {4, 356, 73, 41}, {4, 1016, 73, 41}, {1837, 90, 78, 75}, {1837, 979, 78, 75}},
    };

    for (const auto& c : cases)
    {
        const ConsoleLayout layout (c.width, c.height, 0, false, rackDeck);
        EXPECT_EQ (layout.userKeysButton(), R (4, 335, 73, 20));
        EXPECT_EQ (layout.userKey (0), c.firstKey) << c.height;
        EXPECT_EQ (layout.userKey (15), c.lastKey) << c.height;
        EXPECT_EQ (layout.columnButton (0), c.firstLayer) << c.width;
        EXPECT_EQ (layout.columnButton (11), c.tapButton) << c.width;
    }
}

TEST (ConsoleLayout, deckButtonsSitOnTheMasterPlaceOfOrdinaryLayersOnly)
{
    const ConsoleLayout layout (1440, 850, 0, false, rackDeck);
    // The x is that of strip place 16, and the four buttons step down by 58 pixels: 98 + 3 * 58 =
    // 272.
    EXPECT_EQ (layout.deckButton (0), R (1266, 98, 69, 54));
    EXPECT_EQ (layout.deckButton (3), R (1266, 272, 69, 54));
    EXPECT_TRUE (layout.showsDeckButtons());

    for (int layer : {3, 9, 10})
        EXPECT_FALSE (ConsoleLayout (1440, 850, layer, false, inputDeck).showsDeckButtons()) << layer;

    EXPECT_FALSE (ConsoleLayout (1440, 850, 0, true, inputDeck).showsDeckButtons());
    EXPECT_FALSE (ConsoleLayout (1440, 850, 0, true, inputDeck).showsColumns());
}

TEST (ConsoleLayout, deckHeightGrowsOnlyForInputAndChannelDecks)
{
    struct Case
    {
        int height, layer, deck;
        bool channelView;
        int expected;
    };

    // A growing deck takes 45 percent of the height, held between 300 and 420: 850 gives 382, 650
    // would give 292 and is raised, 1000 would give 450 and is cut. Otherwise the height is 238,
    // also for an input or channel deck on layers 3 and 9 or in the channel view.
    const Case cases[] = {{650, 0, inputDeck, false, 300},   {1000, 0, inputDeck, false, 420},   {850, 0, inputDeck, false, 382},
                          {850, 4, channelDeck, false, 382}, {1000, 0, routingDeck, false, 238}, {850, 0, rackDeck, false, 238},
                          {850, 3, inputDeck, false, 238},   {850, 9, channelDeck, false, 238},  {850, 0, inputDeck, true, 238}};

    for (const auto& c : cases)
        EXPECT_EQ (ConsoleLayout (1440, c.height, c.layer, c.channelView, c.deck).deckHeight(), c.expected)
            << "height " << c.height << " layer " << c.layer << " deck " << c.deck;
}

TEST (ConsoleLayout, editorScaleIsHalfOnlyOnTheChannelDeck)
{
    EXPECT_EQ (ConsoleLayout (1440, 850, 0, false, channelDeck).editorScale(), 0.5f);
    // The channel deck is selected here and in the last check too, but layer 3 and the channel
    // view do not show it, so the larger scale stays.
    EXPECT_EQ (ConsoleLayout (1440, 850, 3, false, channelDeck).editorScale(), 0.8f);
    EXPECT_EQ (ConsoleLayout (1440, 850, 0, false, rackDeck).editorScale(), 0.8f);
    EXPECT_EQ (ConsoleLayout (1440, 850, 0, true, channelDeck).editorScale(), 0.8f);
}

TEST (ConsoleLayout, channelViewGivesTheWindowToTheSelectedStrip)
{
    const ConsoleLayout layout (1440, 850, 0, true, rackDeck);
    const auto editor = layout.editorArea();

    // The editor takes the width less 582, which leaves 10 pixels before the large strip at 1265.
    EXPECT_EQ (editor, R (397, 100, 858, 725));
    EXPECT_EQ (layout.largeStrip(), R (1265, 100, 163, 725));
    EXPECT_EQ (layout.inputPanel(), R (12, 100, 175, 725));
    EXPECT_EQ (layout.rackButton (0), R (207, 150, 170, 74));
    EXPECT_EQ (layout.rackButton (7), R (207, 710, 170, 74));
    // Nine buttons share the row at a pitch of 93, each 3 pixels narrower: 405 + 8 * 93 = 1149.
    EXPECT_EQ (ConsoleLayout::editorRowButton (editor, 0), R (405, 108, 90, 28));
    EXPECT_EQ (ConsoleLayout::editorRowButton (editor, 8), R (1149, 108, 90, 28));
    EXPECT_EQ (ConsoleLayout::editorSurface (editor), R (403, 154, 846, 603));
    EXPECT_EQ (ConsoleLayout::jogButton (editor), R (1045, 764, 200, 23));
    EXPECT_EQ (ConsoleLayout::jogLabel (editor), R (407, 764, 628, 23));
    EXPECT_EQ (ConsoleLayout::jogSlider (editor), R (407, 789, 838, 30));
    EXPECT_EQ (layout.statusLine(), R (8, 831, 1424, 18));

    // A narrow editor keeps 50-pixel buttons and a 100-pixel area.
    EXPECT_EQ (ConsoleLayout::editorRowButton (R (397, 100, 498, 500), 1).getWidth(), 50);
    // 400 less 582 would be negative, so the lower limit of 100 applies.
    EXPECT_EQ (ConsoleLayout (400, 650, 0, true, rackDeck).editorArea().getWidth(), 100);
    EXPECT_EQ (ConsoleLayout (1100, 650, 0, true, rackDeck).editorArea(), R (397, 100, 518, 525));
}

TEST (ConsoleLayout, channelDeckPlacesPanelRackAndEditorLeftOfTheMaster)
{
    const ConsoleLayout layout (1440, 850, 0, false, channelDeck);
    // The background ends at 1262, 4 pixels before the master place at 1266, and its height is the
    // 382 that deckHeight gives for this deck.
    EXPECT_EQ (layout.deckBackground(), R (82, 94, 1180, 382));
    EXPECT_EQ (layout.deckInputPanel(), R (82, 94, 110, 382));
    EXPECT_EQ (layout.deckRackButton (0), R (200, 96, 155, 44));
    // Eight buttons share the deck height less 4, and the product is again divided last: 7 * 378 /
    // 8 is 330.
    EXPECT_EQ (layout.deckRackButton (7), R (200, 96 + 7 * 378 / 8, 155, 44));

    const auto editor = layout.deckEditorArea();
    EXPECT_EQ (editor, R (363, 94, 899, 382));
    EXPECT_EQ (ConsoleLayout::deckEditorSurface (editor), R (367, 98, 891, 374));

    const ConsoleLayout small (1100, 650, 0, false, channelDeck);
    // Here too the editor ends 4 pixels before the master, at 942 against 946, and the height is
    // the lower limit of 300.
    EXPECT_EQ (small.deckEditorArea(), R (363, 94, 579, 300));
}
