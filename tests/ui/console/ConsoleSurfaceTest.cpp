// The console's surface on a real console and engine: what each layer and
// view creates, where it sits at 1440 x 850, 1100 x 650 and 1920 x 1080, the
// decks, the pending surface bank, and screenshots of every layer.

#include "ui/console/ConsoleSurface.h"
#include "InProcessPlugin.h"
#include "SurfaceTestSupport.h"
#include "TestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/console/Console.h"

#include <gtest/gtest.h>

#include <numeric>

using nativeUI::Console;
using nativeUI::ConsoleSurface;
using R = juce::Rectangle<int>;

namespace
{
// Each test gets its own console, built with rack deck and layer 0 on show at 1440 x 850, and
// reads the surface through a reference into it. Tests write model fields directly, then call
// show(), showChannelView() or one of the surface's refresh methods, and compare the child
// components that result. The expected numbers are pixel positions in the console's own
// coordinates.
class SurfaceTest : public ::testing::Test
{
protected:
    // The members below are initialised before this body runs, so show() can already use the
    // console and its surface.
    SurfaceTest() { show (0, Console::rackDeck); }

    // A layer and deck view of the mixer view at a console size.
    void show (int layer, int deck, int width = 1440, int height = 850)
    {
        // The size is set first, so the layer and deck changes that follow are laid out for the
        // requested size.
        console.setSize (width, height);

        if (layer != console.getCurrentLayer())
            console.selectLayer (layer);

        if (deck != console.getDeckView())
            console.setDeckView (deck);

        // Runs even when neither guard above fired, so model fields that a test wrote directly
        // reach the surface on a call that keeps the same layer and deck.
        surface.rebuild();
    }

    void showChannelView()
    {
        // The button is found by its text. One of the deck buttons, firstDeckButton + 3, also
        // reads CHANNEL and has to be skipped, or the deck view would change as well.
        for (auto* child : console.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                if (button->getButtonText() == "CHANNEL" && button != &console.consoleButton (Console::firstDeckButton + 3))
                    button->triggerClick();

        // triggerClick() posts the click as a message instead of running it at once, so the
        // message loop must turn before the view can be checked. A failed ASSERT here leaves only
        // this helper, not the calling test.
        velktest::pump (50);
        ASSERT_TRUE (console.isChannelView());
        surface.rebuild();
    }

    // Lists the ids in the order the surface holds its strips, so a comparison with an expected
    // list checks the order as well as the content.
    std::vector<int> stripIds() const
    {
        std::vector<int> ids;

        for (auto& strip : surface.getStrips())
            ids.push_back (strip->getStripId());

        return ids;
    }

    Console console{false, nullptr};
    // Bound to an object inside console, so it has to be declared after console, because members
    // are initialised in order of declaration.
    ConsoleSurface& surface = console.getSurface();
};

// Counts up from first: range (16, 16) gives 16 to 31.
std::vector<int> range (int first, int count)
{
    std::vector<int> ids ((size_t)count);
    std::iota (ids.begin(), ids.end(), first);
    return ids;
}
} // namespace

// One console walks through the layers in turn, so this also catches leftovers: the 16 assign
// buttons of layer 3 must be gone again on layer 4.
TEST_F (SurfaceTest, eachLayerBuildsItsStripsAndOnlyThose)
{
    auto withMaster = [] (std::vector<int> ids)
    {
        ids.push_back (48);
        return ids;
    };

    struct Case
    {
        int layer;
        std::vector<int> ids;
        size_t dcas, assigns;
    };

    // The strip ids run on from layer to layer: 0 to 47 in three banks of 16, 48 to 50 together on
    // layer 9, then 51 to 98 on layers 4 to 8. Strip 48 comes last on the other layers that have
    // strips. Layer 3 starts with an empty custom page, hence 16 assign buttons beside strip 48,
    // and layer 10 has DCAs but no strips.
    const Case cases[] = {
        {0, withMaster (range (0, 16)), 0, 0},
        {1, withMaster (range (16, 16)), 0, 0},
        {2, withMaster (range (32, 16)), 0, 0},
        {3, {48}, 0, 16},
        {4, withMaster (range (51, 8)), 0, 0},
        {5, withMaster (range (59, 10)), 0, 0},
        {6, withMaster (range (69, 10)), 0, 0},
        {7, withMaster (range (79, 8)), 0, 0},
        {8, withMaster (range (87, 12)), 0, 0},
        {9, {48, 49, 50}, 0, 0},
        {10, {}, 8, 0},
    };

    for (const auto& c : cases)
    {
        show (c.layer, Console::rackDeck);
        EXPECT_EQ (stripIds(), c.ids) << "layer " << c.layer;
        EXPECT_EQ (surface.getDcaPlaces().size(), c.dcas) << "layer " << c.layer;
        EXPECT_EQ ((size_t)surface.getAssignButtons().size(), c.assigns) << "layer " << c.layer;
        EXPECT_EQ (surface.getLargeStrip(), nullptr);

        // Exactly one of the eleven layer buttons may be lit, the one for the layer on show.
        for (int j = 0; j < 11; ++j)
            EXPECT_EQ (console.consoleButton (Console::firstLayerButton + j).getToggleState(), j == c.layer) << c.layer;
    }
}

// A place is (width - 170) / 17 wide in whole pixels, and a strip leaves 3 of them free. At 1440
// that is 1270 / 17 = 74, so strips are 71 wide and the master in place 16 starts at 82 + 16 * 74
// = 1266. The strip height is the console height less 114.
TEST_F (SurfaceTest, stripsFillTheSeventeenPlacesWithMasterLast)
{
    struct Case
    {
        int width, height;
        R first, master;
    };

    for (const auto& c : {Case{1440, 850, {82, 94, 71, 736}, {1266, 94, 71, 736}}, Case{1100, 650, {82, 94, 51, 536}, {946, 94, 51, 536}},
                          Case{1920, 1080, {82, 94, 99, 966}, {1714, 94, 99, 966}}})
    {
        // Layer 4 has eight strips and the master, so the master's position shows that it keeps
        // place 16 even though places 8 to 15 are empty.
        show (4, Console::rackDeck, c.width, c.height);
        ASSERT_EQ (surface.getStrips().size(), 9u);
        EXPECT_EQ (surface.getStrips().front()->getBounds(), c.first) << c.width;
        EXPECT_EQ (surface.getStrips().back()->getBounds(), c.master) << c.width;
        EXPECT_EQ (surface.getStrips()[7]->getX(), 82 + 7 * ((c.width - 170) / 17)) << c.width;
    }

    show (9, Console::rackDeck);
    EXPECT_EQ (surface.getStrips()[0]->getBounds(), R (82, 94, 71, 736)) << "master LR takes place 0 on its own layer";
    EXPECT_EQ (surface.getStrips()[2]->getX(), 230);
}

TEST_F (SurfaceTest, topBarColumnsAndDeckButtonsSitWhereTheLayoutPutsThem)
{
    struct Case
    {
        int width, height;
        R muteAll, startAudio, userKey16, layerButton0, deckChannel;
    };

    // The three sizes share the top bar's y positions and the deck button's y of 272, while
    // widths, the user key's y and the layer button's height change with the console.
    const Case cases[] = {
        {1440, 850, {1289, 4, 53, 49}, {1100, 32, 180, 21}, {4, 800, 73, 26}, {1357, 90, 78, 56}, {1266, 272, 69, 54}},
        {1100, 650, {984, 4, 40, 49}, {840, 32, 137, 21}, {4, 612, 73, 14}, {1017, 90, 78, 40}, {946, 272, 49, 54}},
        {1920, 1080, {1718, 4, 70, 49}, {1466, 32, 240, 21}, {4, 1016, 73, 41}, {1837, 90, 78, 75}, {1714, 272, 97, 54}},
    };

    for (const auto& c : cases)
    {
        show (0, Console::rackDeck, c.width, c.height);
        EXPECT_EQ (console.consoleButton (Console::muteAllButton).getBounds(), c.muteAll) << c.width;
        EXPECT_EQ (console.getStartAudioButton().getBounds(), c.startAudio) << c.width;
        EXPECT_EQ (console.consoleButton (Console::firstUserKeyButton + 15).getBounds(), c.userKey16) << c.width;
        EXPECT_EQ (console.consoleButton (Console::firstLayerButton).getBounds(), c.layerButton0) << c.width;
        EXPECT_EQ (console.consoleButton (Console::firstDeckButton + 3).getBounds(), c.deckChannel) << c.width;
        EXPECT_EQ (console.getStatusLabel().getBounds(), R (8, c.height - 19, c.width - 16, 18));
    }

    // The deck buttons lie over the master strip and show the current deck view.
    auto& rack = console.consoleButton (Console::firstDeckButton + 1);
    EXPECT_TRUE (rack.isVisible());
    EXPECT_TRUE (rack.getToggleState());
    EXPECT_FALSE (console.consoleButton (Console::firstDeckButton).getToggleState());
    // A higher child index is painted later and gets the mouse first, so the deck button must come
    // after the master strip or it would be covered by it.
    EXPECT_GT (console.getIndexOfChildComponent (&rack), console.getIndexOfChildComponent (surface.getStrips().back().get()));

    // The deck buttons are hidden on these three layers even though the deck view itself is still
    // the rack deck.
    for (int layer : {3, 9, 10})
    {
        show (layer, Console::rackDeck);
        EXPECT_FALSE (rack.isVisible()) << layer;
    }
}

TEST_F (SurfaceTest, customPagePlacesStripsDcasAndAssignButtons)
{
    // The page holds ids by place, with -1 for an empty one. Strips and DCAs share it: DCA ids
    // start at 99, so 103 is index 4, the fifth DCA.
    auto& page = console.model().customPages[0];
    page.fill (-1);
    page[0] = 5;
    page[3] = 103; // DCA 5
    page[4] = 60;
    show (3, Console::rackDeck);

    EXPECT_EQ (stripIds(), (std::vector<int>{5, 60, 48}));
    // Strips keep the place of their page entry instead of closing up, so the list index and the
    // place differ: strip 60 is second in the list but sits in place 4.
    EXPECT_EQ (surface.getStripPlaces(), (std::vector<int>{0, 4, 16}));
    EXPECT_EQ (surface.getStrips()[1]->getX(), 82 + 4 * 74);
    EXPECT_EQ (surface.getStrips()[2]->getX(), 1266);

    ASSERT_EQ (surface.getDcaPlaces().size(), 1u);
    // The pair is DCA index first, then place: index 4 in place 3.
    EXPECT_EQ (surface.getDcaPlaces()[0], std::make_pair (4, 3));
    // For a DCA the multiplication comes before the division: 3 * 1270 / 17 = 224, which gives x =
    // 306, where three strip places of 74 would give 304. The order of the operators matters here.
    EXPECT_EQ (surface.dcaBounds (0), R (82 + 3 * 1270 / 17, 94, 1270 / 17 - 5, 736));

    // Sixteen places less the three filled ones leave 13 buttons.
    ASSERT_EQ (surface.getAssignButtons().size(), 13);
    EXPECT_EQ (surface.getAssignButtons()[0]->getBounds(), R (82 + 1270 / 17, 94, 71, 736)) << "place 1 is the first empty one";
    EXPECT_EQ (surface.getAssignButtons()[0]->getButtonText(), "+ ASSIGN");

    int edits = 0;
    surface.onEditCustom = [&] { ++edits; };
    // The third empty place is place 5, since 0, 3 and 4 are taken. The click arrives through the
    // message loop, hence the pump before the count is read.
    surface.getAssignButtons()[2]->triggerClick();
    velktest::pump (50);
    EXPECT_EQ (edits, 1);
}

TEST_F (SurfaceTest, linkDcaLayerKeepsEighthsForTheDcaStrips)
{
    show (10, Console::rackDeck);
    EXPECT_TRUE (surface.getStrips().empty());
    ASSERT_EQ (surface.getDcaPlaces().size(), 8u);
    // Here the 1270 pixels are split by eight: x = 82 + 3 * 1270 / 8 = 558, and the width is 1270
    // / 8 - 5 = 153.
    EXPECT_EQ (surface.dcaBounds (3), R (558, 94, 153, 736));
}

TEST_F (SurfaceTest, channelViewBuildsOnlyTheLargeSelectedStrip)
{
    // Strip 21 is not on layer 0, which the fixture shows, so the large strip must take its id
    // from the selection and not from the layer.
    console.model().selectedStrip = 21;
    auto& bank = surface.getPendingBank();
    // Cleared here so that the check below sees only what the switch to the channel view does.
    bank.pending = false;
    showChannelView();

    EXPECT_TRUE (surface.getStrips().empty());
    EXPECT_TRUE (surface.getAssignButtons().isEmpty());
    ASSERT_NE (surface.getLargeStrip(), nullptr);
    EXPECT_EQ (surface.getLargeStrip()->getStripId(), 21);
    EXPECT_EQ (surface.getLargeStrip()->getBounds(), R (1265, 100, 163, 725));
    EXPECT_FALSE (bank.pending) << "the channel view offers no bank";

    EXPECT_TRUE (surface.getInputPanel().isVisible());
    EXPECT_EQ (surface.getInputPanel().getBounds(), R (12, 100, 175, 725));
    EXPECT_EQ (surface.getRackButtons()[7].getBounds(), R (207, 710, 170, 74));
    EXPECT_TRUE (surface.getRackButtons()[0].isVisible());
    // The columns run from left to right with fixed gaps: the input panel ends at 187, the rack
    // buttons span 207 to 377, the editor area 397 to 1255, and the large strip starts at 1265.
    EXPECT_EQ (surface.getEditorArea(), R (397, 100, 858, 725));

    for (int n = 0; n < 16; ++n)
        EXPECT_FALSE (console.consoleButton (Console::firstUserKeyButton + n).isVisible());

    EXPECT_FALSE (console.consoleButton (Console::firstLayerButton).isVisible());
    EXPECT_FALSE (console.consoleButton (Console::firstDeckButton).isVisible());
}

TEST_F (SurfaceTest, inputDeckGivesEveryDeckStripItsPanel)
{
    show (1, Console::inputDeck);
    // A panel's index is its place on the layer, not a strip id: on layer 1, panel 4 belongs to
    // strip 20.
    const auto& panels = surface.getDeckPanels();
    ASSERT_EQ (panels.size(), 16) << "every strip before the master";

    EXPECT_EQ (panels[0]->getBounds(), R (82, 94, 71, 382));
    EXPECT_EQ (panels[15]->getBounds(), R (82 + 15 * 74, 94, 71, 382));
    EXPECT_EQ (panels[4]->title.getText(), console.model().strips[20].name);
    EXPECT_TRUE (panels[4]->isVisible());
    // The y is relative to the strip. The deck is 382 high, so the name starts 2 pixels below it.
    EXPECT_EQ (surface.getStrips()[0]->name.getY(), 384) << "lower controls start below the taller deck";

    // A panel edit lands on its own strip.
    panels[4]->trim.setValue (-7.5, juce::sendNotificationSync);
    // The synchronous notification has run the edit before setValue() returns, so the model and
    // the engine's mix state can be read without a pump.
    EXPECT_NEAR (console.model().strips[20].trim, -7.5f, 1e-4f);
    EXPECT_NEAR (console.getEngine().mixState.trimDb[20].load(), -7.5f, 1e-4f);

    show (1, Console::rackDeck);
    EXPECT_TRUE (surface.getDeckPanels().isEmpty()) << "panels are rebuilt lazily";
}

TEST_F (SurfaceTest, channelDeckShowsTheSelectedStripsPanelRackAndBackground)
{
    console.model().selectedStrip = 3;
    // At a height of 650 the deck is 300 high. The panel ends at 192, the rack buttons span 200 to
    // 355, and the editor area runs from 363 to 1262, the right edge of the background.
    show (0, Console::channelDeck, 1440, 650);

    EXPECT_TRUE (surface.getDeckBackground().isVisible());
    EXPECT_EQ (surface.getDeckBackground().getBounds(), R (82, 94, 1180, 300));
    EXPECT_EQ (surface.getInputPanel().getBounds(), R (82, 94, 110, 300));
    EXPECT_TRUE (surface.getInputPanel().isVisible());

    auto& rack = surface.getRackButtons();
    EXPECT_EQ (rack[0].getBounds(), R (200, 96, 155, 34));
    EXPECT_EQ ((int)rack[0].getProperties()["fontSize"], 14);
    EXPECT_EQ (surface.getEditorArea(), R (363, 94, 899, 300));
    // The background is a sibling of the rack buttons, so it has to lie behind them or it would
    // paint over them.
    EXPECT_GT (console.getIndexOfChildComponent (&rack[0]), console.getIndexOfChildComponent (&surface.getDeckBackground()));

    show (3, Console::channelDeck);
    EXPECT_FALSE (surface.getDeckBackground().isVisible()) << "custom layers carry no deck";
}

TEST_F (SurfaceTest, theConsolesRackButtonsNameTheSelectedStripsSlots)
{
    auto plugin = std::make_shared<velktest::InProcessPlugin> ("Gate One");
    console.getEngine().channelSlots[9][0].store (plugin);
    console.model().selectedStrip = 9;
    // The slot and the selection were written directly, so the rack is refreshed by hand before
    // its buttons are read.
    surface.refreshRack();

    auto& rack = surface.getRackButtons();
    EXPECT_EQ (rack[0].getButtonText(), "1  Gate One");
    EXPECT_TRUE (rack[0].getToggleState());
    EXPECT_EQ (rack[2].getButtonText(), "3  + ADD PLUGIN");
    EXPECT_FALSE (rack[2].getToggleState());
    EXPECT_EQ (rack[5].stripId, 9);

    // Bypass leaves the plugin in its slot but turns the button's lit state off, and the switch
    // then reads OFF.
    console.model().strips[9].bypass[0] = true;
    surface.refreshRack();
    EXPECT_FALSE (rack[0].getToggleState());
    EXPECT_EQ (rack[0].onSwitch.getButtonText(), "OFF");

    // Empties the slot, so that it holds no share in the plugin when the fixture destroys the
    // console.
    console.getEngine().channelSlots[9][0].store (nullptr);
}

TEST_F (SurfaceTest, layerChangesOfferTheSurfaceANewBank)
{
    auto& bank = surface.getPendingBank();
    show (0, Console::rackDeck);
    // The bank is a reference into the surface, so this assignment resets the surface's own record
    // and the next layer change is seen alone.
    bank = {};

    show (1, Console::rackDeck);
    ASSERT_TRUE (bank.pending);
    // The bank leaves out the master that the layer shows at its end. On layer 9 strip 48 belongs
    // to the layer itself and is included.
    EXPECT_EQ (bank.strips, range (16, 16));
    EXPECT_EQ (bank.selectedStrip, console.model().selectedStrip);

    bank = {};
    surface.rebuild();
    EXPECT_FALSE (bank.pending) << "the same layer again offers nothing";

    show (9, Console::rackDeck);
    EXPECT_EQ (bank.strips, (std::vector<int>{48, 49, 50}));
    show (10, Console::rackDeck);
    // The DCA layer offers ids 99 to 106 although it builds no strips.
    EXPECT_EQ (bank.strips, range (99, 8));
}

TEST_F (SurfaceTest, userKeysAndStereoButtonsFollowTheModel)
{
    auto& m = console.model();
    m.userKeys[0] = 1;
    // Key value 105 stands for the mute of strip 5: the label carries that strip's name, and the
    // key is lit because the strip is muted.
    m.userKeys[5] = 105;
    m.strips[5].mute = true;
    // Link n joins strips 2n and 2n + 1, so link 2 covers 4 and 5. Panel 5 must therefore read
    // STEREO and panel 6 MONO, and the input panel follows strip 4, the selected one.
    m.stereoLinks[2] = true; // inputs 5 and 6
    m.selectedStrip = 4;
    show (0, Console::inputDeck);
    surface.refresh();

    EXPECT_EQ (console.consoleButton (Console::firstUserKeyButton).getButtonText(), "01 TAP");
    EXPECT_EQ (console.consoleButton (Console::firstUserKeyButton + 5).getButtonText(), "06 M " + m.strips[5].name);
    EXPECT_TRUE (console.consoleButton (Console::firstUserKeyButton + 5).getToggleState());
    EXPECT_EQ (console.consoleButton (Console::firstUserKeyButton + 2).getButtonText(), "03 ");

    EXPECT_EQ (surface.getInputPanel().mono.getButtonText(), "STEREO");
    EXPECT_EQ (surface.getDeckPanels()[5]->mono.getButtonText(), "STEREO");
    EXPECT_EQ (surface.getDeckPanels()[6]->mono.getButtonText(), "MONO");
}

TEST_F (SurfaceTest, screenshotsOfEveryLayerShowTheLookAwayFromText)
{
    const auto folder = velktest::buildDir().getChildFile ("artefacts");
    folder.createDirectory();

    // Paints the console into an image without a window, writes it as a PNG and returns the image
    // for the pixel checks.
    auto save = [&] (const juce::String& name)
    {
        surface.refresh();

        // The console as it paints with the surface: backdrop, then its children in order.
        juce::Image image (juce::Image::ARGB, console.getWidth(), console.getHeight(), true);
        {
            // The inner scope ends the drawing before the image is encoded below.
            juce::Graphics g (image);
            surface.paint (g);

            for (auto* child : console.getChildren())
            {
                if (!child->isVisible())
                    continue;

                // Restores the origin and clip after each child, as both are changed for it. The
                // origin moves first because the clip is given in the child's own coordinates.
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (child->getPosition());
                g.reduceClipRegion (child->getLocalBounds());
                child->paintEntireComponent (g, true);
            }
        }

        juce::FileOutputStream out (folder.getChildFile ("surface-" + name + ".png"));
        // A JUCE file stream opens an existing file at its end, so without these two calls a
        // second run would append to the old picture.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    };

    auto& mix = console.getEngine().mixState;

    // Gives the meters a visible staircase that restarts with each bank of 16: 0.02 for strip 0,
    // 0.32 for strip 15, 0.02 again for strip 16.
    for (int k = 0; k < 48; ++k)
        mix.inputMeterL[k].store (0.02f * (float)(k % 16 + 1));

    for (int layer = 0; layer < 11; ++layer)
    {
        show (layer, Console::rackDeck);
        const auto image = save ("layer-" + juce::String (layer));

        // Top bar panel between the logo and the selected-strip label, and the dark ground under the status line.
        EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (150, 55), juce::Colour (0xff14242b), 1)) << layer;
        // (The CUSTOM layer shows EDIT CUSTOM PAGE there.)
        if (layer != nativeUI::Layers::custom)
            EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (78, 80), juce::Colour (0xff080c0e), 1)) << layer;

        if (!surface.getStrips().empty())
        {
            // The first strip's gradient on its left edge, below its name.
            const auto& strip = *surface.getStrips().front();
            // Strip 48 has a lighter gradient than the others. It is the first strip on layer 9,
            // and on layer 3 while the custom page is empty.
            const auto expected = strip.getStripId() == 48 ? juce::Colour (0xff334348) : juce::Colour (0xff162327);
            EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (strip.getX() + 1, strip.getY() + 300), expected, 4)) << layer;
        }
    }

    show (0, Console::inputDeck);
    save ("deck-input");
    show (0, Console::channelDeck);
    const auto channelDeck = save ("deck-channel");
    // x = 194 falls in the gap between the input panel, which ends at 192, and the rack buttons,
    // which start at 200, so the deck background shows there.
    EXPECT_TRUE (velktest::coloursNear (channelDeck.getPixelAt (82 + 112, 200), juce::Colour (0xff091115), 1));
    show (0, Console::routingDeck);
    save ("deck-routing");
    showChannelView();
    save ("channel-view");

    for (int layer = 0; layer < 11; ++layer)
        EXPECT_TRUE (folder.getChildFile ("surface-layer-" + juce::String (layer) + ".png").existsAsFile());
}

TEST_F (SurfaceTest, aFaderTouchForgetsTheSurfacesRememberedSelection)
{
    auto& bank = surface.getPendingBank();
    // Any id other than the touched strip's would do. It must become -1, not 3, although the
    // model's selection moves to strip 3.
    bank.selectedStrip = 12;
    std::vector<int> touched;
    nativeUI::StripActions actions;
    // The callback only records the id, so the new selection in the model cannot come from it.
    actions.faderTouched = [&] (int id) { touched.push_back (id); };
    surface.setStripActions (actions);

    auto& fader = surface.getStrips()[3]->fader;
    const juce::Point<float> beside (2.0f, 2.0f);
    fader.mouseDown (velktest::mouseEvent (fader, beside, beside));

    EXPECT_EQ (bank.selectedStrip, -1);
    EXPECT_EQ (touched, std::vector<int>{3});
    EXPECT_EQ (console.model().selectedStrip, 3);
}

TEST_F (SurfaceTest, theConsolesOwnTopBarControlsScaleWithItsWidth)
{
    show (0, Console::rackDeck, 1100, 650);

    // Returns the first text button with this text, or null. The deck button that also reads
    // CHANNEL is left out, so the search finds the one in the top bar.
    auto find = [this] (const juce::String& text) -> juce::Component*
    {
        for (auto* child : console.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                if (button->getButtonText() == text && button != &console.consoleButton (Console::firstDeckButton + 3))
                    return button;

        return nullptr;
    };

    auto* mixer = find ("MIXER");
    auto* channel = find ("CHANNEL");
    auto* previous = find ("<");
    ASSERT_NE (mixer, nullptr);
    ASSERT_NE (channel, nullptr);
    ASSERT_NE (previous, nullptr);
    EXPECT_EQ (mixer->getBounds(), R (461, 4, 84, 49));
    EXPECT_EQ (channel->getBounds(), R (548, 4, 84, 49));
    EXPECT_EQ (previous->getBounds(), R (204, 5, 18, 22));
    EXPECT_NE (find ("SETUP"), nullptr) << "the audio setup button reads SETUP";
    EXPECT_TRUE (dynamic_cast<juce::Button*> (mixer)->getToggleState()) << "lit in the mixer view";
    EXPECT_FALSE (dynamic_cast<juce::Button*> (channel)->getToggleState());
}

TEST_F (SurfaceTest, stripsFollowTheModelOnApplyAndOnTheTick)
{
    show (0, Console::rackDeck);
    // The reference is kept across the apply and the tick, which relies on both updating the
    // existing strip instead of rebuilding the list.
    auto& strip = *surface.getStrips()[5];

    // An apply refreshes the strip at once.
    console.setFader (5, 75.0f);
    EXPECT_EQ (strip.level.getText(), "0.0 dB");

    // A change from elsewhere shows on the next tick.
    console.model().strips[5].fader = 100.0f;
    console.model().strips[5].pan = 0.5f;
    // The tick is called directly, so the test does not depend on the timer's timing.
    console.timerCallback();
    EXPECT_EQ (strip.level.getText(), "10.0 dB");
    EXPECT_EQ (strip.panCaption.getText(), "PAN");
}
