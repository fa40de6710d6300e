// Channel strips on a real console and engine: source choice, pan snapping
// and captions, level labels, PFL/AFL, send on fader, the DCA mute blink,
// rack texts and the selection frame.

#include "ui/console/Strip.h"
#include "InProcessPlugin.h"
#include "SurfaceTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/console/Console.h"
#include "ui/widgets/ConsolePalette.h"
#include "ui/widgets/StripSlots.h"

#include <gtest/gtest.h>

using nativeUI::Console;
using nativeUI::Strip;

namespace
{
// Fixture with a real Console per test, plus references to its engine and its mixer model, so a
// test can drive a strip and then check both the model record and the value the audio side reads.
// The console is declared before the two references because they are bound from it as the fixture
// is built.
class StripTest : public ::testing::Test
{
protected:
    // The clock is set before the refresh so that the first refresh already runs on the test's
    // time. That refresh also fills the texts and lamps from the model, so whatever a test puts in
    // the model or engine beforehand shows at once. The strip is 71 by 736 pixels, which the
    // layout and pixel tests rely on.
    std::unique_ptr<Strip> makeStrip (int id, bool large = false)
    {
        auto strip = std::make_unique<Strip> (console, id, large);
        strip->setClock ([this] { return now; });
        strip->setBounds (0, 0, 71, 736);
        strip->refresh();
        return strip;
    }

    Console console{false, nullptr};
    ConsoleAudioEngine& engine = console.getEngine();
    nativeUI::MixerModel& m = console.model();
    // Milliseconds, moved only by the tests. The strips' clock reads this member through the
    // fixture, so changing it also moves time for strips already made.
    double now = 10000.0;
};
} // namespace

TEST_F (StripTest, sourceChoiceMapsItemsAndClearsStereoWithoutAPartner)
{
    struct Case
    {
        const char* item;
        int input;
        bool keepsStereo;
    };

    // Stereo survives where the chosen source is followed by a partner: IN 47 has IN 48 and PC L
    // has PC R. IN 48 and PC R come last in their groups and NONE has no source, so these clear
    // the flag. The 48 inputs, two PC channels and NONE make up the 51 items.
    const Case cases[] = {{"IN 1", 0, true},   {"IN 47", 46, true}, {"IN 48", 47, false},
                          {"NONE", -1, false}, {"PC L", 48, true},  {"PC R", 49, false}};

    auto strip = makeStrip (4);
    ASSERT_EQ (strip->source.getNumItems(), 51);

    for (const auto& c : cases)
    {
        // Set again on each pass, since an earlier case may have cleared it.
        m.strips[4].stereo = true;

        for (int i = 0; i < strip->source.getNumItems(); ++i)
            if (strip->source.getItemText (i) == c.item)
                strip->source.setSelectedItemIndex (i, juce::sendNotificationSync);

        EXPECT_EQ (m.strips[4].input, c.input) << c.item;
        EXPECT_EQ (m.strips[4].stereo, c.keepsStereo) << c.item;
        EXPECT_EQ (engine.inputSource[4].load(), c.input) << c.item << " reaches the engine";

        // And back: the record shows as the same item.
        strip->source.setSelectedId (1, juce::dontSendNotification);
        // The box was just moved to another entry without a notification, so the model still holds
        // the choice and the refresh has to find the item from the record.
        strip->refresh();
        EXPECT_EQ (strip->source.getText(), c.item);
    }
}

TEST_F (StripTest, sourceAndPanAreEnabledByStripKind)
{
    struct Case
    {
        int id;
        bool source, pan, pfl;
        const char* pflText;
    };

    // The ids sit at the edges between kinds of strip: 47 is the last input, 48 the master, 59 the
    // first bus and 87 the first matrix.
    const Case cases[] = {{0, true, true, true, "PFL"},     {47, true, true, true, "PFL"},    {48, false, true, false, "AFL"},
                          {49, false, false, false, "AFL"}, {50, false, false, false, "AFL"}, {51, false, false, true, "AFL"},
                          {59, false, false, true, "AFL"},  {79, false, false, false, "AFL"}, {86, false, false, false, "AFL"},
                          {87, false, false, true, "AFL"}};

    for (const auto& c : cases)
    {
        auto strip = makeStrip (c.id);
        EXPECT_EQ (strip->source.isEnabled(), c.source) << c.id;
        EXPECT_EQ (strip->pan.isEnabled(), c.pan) << c.id;
        EXPECT_EQ (strip->pfl.isEnabled(), c.pfl) << c.id;
        EXPECT_EQ (strip->pfl.getButtonText(), c.pflText) << c.id;
    }
}

TEST_F (StripTest, panSnapsToCentreNearZeroAndCaptionsFollow)
{
    auto strip = makeStrip (6);

    // The synchronous notification runs the strip's handler before the next line. The snapped zero
    // must land in the slider itself as well as in the model.
    strip->pan.setValue (0.03, juce::sendNotificationSync);
    EXPECT_EQ (strip->pan.getValue(), 0.0);
    EXPECT_EQ (m.strips[6].pan, 0.0f);
    strip->refresh();
    EXPECT_EQ (strip->panCaption.getText(), "C");

    strip->pan.setValue (0.04, juce::sendNotificationSync);
    EXPECT_NEAR (m.strips[6].pan, 0.04f, 1e-6f);
    EXPECT_NEAR (engine.mixState.pan[6].load(), 0.04f, 1e-6f);
    strip->refresh();
    EXPECT_EQ (strip->panCaption.getText(), "PAN");

    // The pan stands at 0.04 here, so a zero proves that this move was written. Together with the
    // cases above it puts the edge of the snap between 0.034 and 0.04, on both sides of centre.
    strip->pan.setValue (-0.034, juce::sendNotificationSync);
    EXPECT_EQ (m.strips[6].pan, 0.0f);
}

TEST_F (StripTest, linkedPairShowsPanSidesAndStereo)
{
    // A link covers two neighbouring strips: 11 * 2 = 22, so it joins ids 22 and 23. It is set
    // before the strips are made, so their first refresh already sees it.
    m.stereoLinks[11] = true; // inputs 23 and 24
    auto left = makeStrip (22);
    auto right = makeStrip (23);

    EXPECT_EQ (left->panCaption.getText(), "PAN L");
    EXPECT_EQ (right->panCaption.getText(), "PAN R");

    for (auto* strip : {left.get(), right.get()})
    {
        EXPECT_EQ (strip->mono.getButtonText(), "STEREO");
        EXPECT_TRUE (strip->mono.getToggleState());
    }

    m.stereoLinks[11] = false;
    m.strips[23].stereo = false;
    right->refresh();
    EXPECT_EQ (right->mono.getButtonText(), "MONO");
    EXPECT_FALSE (right->mono.getToggleState());
}

TEST_F (StripTest, levelLabelReadsTheFaderLaw)
{
    auto strip = makeStrip (2);

    struct Case
    {
        float fader;
        const char* text;
    };

    // 75 is unity and 100 is +10 dB, which is 0.4 dB a step: 81.25 lies 6.25 steps above unity and
    // reads 2.5 dB. The bottom reads as minus infinity, while 3 still has a finite level.
    for (const auto& c :
         {Case{0.0f, "-inf dB"}, Case{75.0f, "0.0 dB"}, Case{100.0f, "10.0 dB"}, Case{81.25f, "2.5 dB"}, Case{3.0f, "-75.0 dB"}})
    {
        m.strips[2].fader = c.fader;
        strip->refresh();
        EXPECT_EQ (strip->level.getText(), c.text) << c.fader;
        EXPECT_EQ (strip->fader.position, c.fader);
    }
}

TEST_F (StripTest, faderMovesReachTheEngineAndATouchSelectsTheStrip)
{
    auto strip = makeStrip (9);
    // The press is aimed at the centre of the cap where it stands now, and the drag below starts
    // from this same point.
    const juce::Point<float> cap (35.0f, strip->fader.capCentreY (strip->fader.position));
    strip->fader.mouseDown (velktest::mouseEvent (strip->fader, cap, cap));
    EXPECT_EQ (m.selectedStrip, 9);
    EXPECT_TRUE (console.getSelectedLabel().getText().startsWith ("SELECTED\n"));

    // Position 75 is 0 dB, so the engine's linear gain must come out as 1.
    strip->fader.mouseDrag (velktest::mouseEvent (strip->fader, {35.0f, strip->fader.capCentreY (75.0f)}, cap, {}, true));
    EXPECT_NEAR (m.strips[9].fader, 75.0f, 1e-3f);
    EXPECT_NEAR (engine.inputFaderGain[9].load(), 1.0f, 1e-3f);
}

TEST_F (StripTest, muteAndMonoButtonsToggleTheRecordAndApply)
{
    auto strip = makeStrip (3);
    strip->mute.triggerClick();
    // triggerClick posts the click as a message, so nothing has changed until the message loop is
    // pumped.
    velktest::pumpOnce();
    EXPECT_TRUE (m.strips[3].mute);
    EXPECT_TRUE (engine.inputMute[3].load());
    strip->refresh();
    EXPECT_TRUE (strip->mute.getToggleState());

    auto bus = makeStrip (60);
    bus->mono.triggerClick();
    velktest::pumpOnce();
    EXPECT_TRUE (m.strips[60].stereo);
    // Buses count from id 59, so strip 60 is bus index 1.
    EXPECT_TRUE (engine.mixState.busStereo[1].load());
}

TEST_F (StripTest, pflOnInputsAndAflOnBusesFollowTheEngine)
{
    auto input = makeStrip (5);
    input->pfl.triggerClick();
    velktest::pumpOnce();
    EXPECT_TRUE (engine.mixState.inputPfl[5].load());
    EXPECT_TRUE (input->pfl.getToggleState());

    input->pfl.triggerClick();
    velktest::pumpOnce();
    EXPECT_FALSE (engine.mixState.inputPfl[5].load());

    auto matrix = makeStrip (90);
    // Matrices count from id 87, so strip 90 has index 3. The flag is set in the engine behind the
    // strip's back: the refresh must light the button, and the click must then turn the flag off.
    engine.mixState.matrixPfl[3].exchange (true);
    matrix->refresh();
    EXPECT_TRUE (matrix->pfl.getToggleState());
    matrix->pfl.triggerClick();
    velktest::pumpOnce();
    EXPECT_FALSE (engine.mixState.matrixPfl[3].load());
}

TEST_F (StripTest, sendOnFaderDrivesTheStripsSendOrDisablesTheFader)
{
    auto& sof = console.sendOnFader();
    sof.active = true;
    sof.kind = "bus";
    sof.index = 2;

    const auto targets = console.sendTargets (7);
    // The send's place in the target list is also its index in the model's sends, so it is looked
    // up by kind and number instead of being assumed.
    int k = -1;

    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i].key == "bus" && targets[i].number == 2)
            k = (int)i;

    ASSERT_GE (k, 0);
    m.sends[7][(size_t)k] = {-10.0f, true, false};

    auto input = makeStrip (7);
    EXPECT_TRUE (input->fader.isEnabled());
    // A send of -10 dB stands at 49 on the fader's scale.
    EXPECT_NEAR (input->fader.position, 49.0f, 1e-3f);
    EXPECT_EQ (input->level.getText(), "ON -10.0 dB");
    EXPECT_EQ (input->send.getButtonText(), "SEND ON");

    // SEND toggles that send's on flag, level kept.
    input->send.triggerClick();
    velktest::pumpOnce();
    EXPECT_FALSE (m.sends[7][(size_t)k].on);
    EXPECT_EQ (m.sends[7][(size_t)k].db, -10.0f);
    input->refresh();
    EXPECT_EQ (input->level.getText(), "OFF -10.0 dB");
    EXPECT_EQ (input->send.getButtonText(), "SEND OFF");

    // The master has no send to a bus: its fader is disabled.
    auto master = makeStrip (48);
    EXPECT_FALSE (master->fader.isEnabled());

    // Leaving the mode gives the fader its own level back.
    sof.active = false;
    // The strip's own level differs from the send's 49, so the position read below shows which of
    // the two the fader follows.
    m.strips[7].fader = 75.0f;
    input->refresh();
    EXPECT_TRUE (input->fader.isEnabled());
    EXPECT_EQ (input->fader.position, 75.0f);
    EXPECT_EQ (input->level.getText(), "0.0 dB");
    EXPECT_EQ (input->send.getButtonText(), "SEND");
}

TEST_F (StripTest, sendWithoutSendOnFaderOpensTheSendPage)
{
    auto strip = makeStrip (12);
    std::vector<int> shown;
    nativeUI::StripActions actions;
    actions.showSends = [&] (int id) { shown.push_back (id); };
    strip->setActions (actions);

    strip->send.triggerClick();
    velktest::pumpOnce();
    // Comparing the whole list also checks that the action ran exactly once.
    EXPECT_EQ (shown, std::vector<int>{12});
}

TEST_F (StripTest, aMutedDcaMakesItsMembersMuteBlinkEvery350Ms)
{
    m.dcas[2].members[5] = true;
    m.dcas[2].mute = true;
    auto member = makeStrip (5);
    auto other = makeStrip (6);

    struct Case
    {
        double ms;
        bool lit;
    };

    // The lamp is lit while the number of whole 350 ms periods is even: 700 and 1049 give 2 and
    // are lit, 1050 and 1399 give 3 and are dark, 1400 gives 4 and is lit again.
    for (const auto& c : {Case{700.0, true}, Case{1049.0, true}, Case{1050.0, false}, Case{1399.0, false}, Case{1400.0, true}})
    {
        now = c.ms;
        member->refresh();
        other->refresh();
        EXPECT_EQ (member->mute.getToggleState(), c.lit) << c.ms;
        EXPECT_FALSE (other->mute.getToggleState()) << c.ms;
    }

    // Its own mute holds the lamp steady.
    m.strips[5].mute = true;
    // This is a dark phase of the blink, so a lit lamp can come only from the strip's own mute.
    now = 1050.0;
    member->refresh();
    EXPECT_TRUE (member->mute.getToggleState());

    // The DCA unmuted: no blink.
    m.strips[5].mute = false;
    m.dcas[2].mute = false;
    // This is a lit phase, so a dark lamp shows that the blink has really stopped.
    now = 1400.0;
    member->refresh();
    EXPECT_FALSE (member->mute.getToggleState());
}

TEST_F (StripTest, rackButtonsNameTheirPluginsAtMostFourTimesASecond)
{
    auto plugin = std::make_shared<velktest::InProcessPlugin> ("Room Verb");
    auto strip = makeStrip (5);
    ASSERT_TRUE (strip->rack[2].isVisible()) << "the RACK deck shows the slots";
    EXPECT_EQ (strip->rack[2].getButtonText(), "+");
    EXPECT_FALSE (strip->rack[2].getToggleState());

    engine.channelSlots[5][2].store (plugin);
    // The first refresh, in makeStrip, read the rack at 10000. At 10100 the new plugin must not
    // show yet; the next step reaches 10250, where the texts are read again.
    now += 100.0;
    strip->refresh();
    EXPECT_EQ (strip->rack[2].getButtonText(), "+") << "not yet: 250 ms pacing";

    now += 150.0;
    strip->refresh();
    EXPECT_EQ (strip->rack[2].getButtonText(), "Room Verb");
    EXPECT_TRUE (strip->rack[2].getToggleState());
    EXPECT_EQ (strip->rack[2].onSwitch.getButtonText(), "ON");

    m.strips[5].bypass[2] = true;
    // Another full interval has to pass before the bypass can show. The name stays, and only the
    // lamp and the switch text change.
    now += 250.0;
    strip->refresh();
    EXPECT_EQ (strip->rack[2].getButtonText(), "Room Verb");
    EXPECT_FALSE (strip->rack[2].getToggleState());
    EXPECT_EQ (strip->rack[2].onSwitch.getButtonText(), "OFF");

    // The console's own set for the selected strip.
    EXPECT_EQ (nativeUI::consoleRackButtonText (2, nullptr), "3  + ADD PLUGIN");
    EXPECT_EQ (nativeUI::consoleRackButtonText (2, plugin.get()), "3  Room Verb");
    EXPECT_EQ (nativeUI::slotsForStrip (engine, m.strips[5], 5)[2].load(), plugin);

    // The console outlives this test body, so the slot would otherwise keep holding the plugin
    // after the local pointer has gone.
    engine.channelSlots[5][2].store (nullptr);
}

TEST_F (StripTest, busRackTextsComeFromTheRackOfItsKind)
{
    auto plugin = std::make_shared<velktest::InProcessPlugin> ("Bus Glue");
    auto* slots = nativeUI::slotsForStrip (engine, m.strips[61], 61);
    // Asserted, since the next line writes through the pointer.
    ASSERT_NE (slots, nullptr);
    // Stored before the strip is made, so its first refresh picks the name up without waiting for
    // the pacing.
    slots[0].store (plugin);

    auto strip = makeStrip (61);
    EXPECT_EQ (strip->rack[0].getButtonText(), "Bus Glue");
    slots[0].store (nullptr);
}

TEST_F (StripTest, rackGesturesReachTheConsoleActions)
{
    auto strip = makeStrip (4);
    std::vector<std::tuple<int, int, int>> moves;
    std::vector<std::pair<int, int>> opened, bypassed;
    nativeUI::StripActions actions;
    actions.moveRack = [&] (int id, int from, int to) { moves.emplace_back (id, from, to); };
    actions.openRackSlot = [&] (int id, int slot) { opened.emplace_back (id, slot); };
    actions.toggleSlotBypass = [&] (int id, int slot) { bypassed.emplace_back (id, slot); };
    strip->setActions (actions);

    // Slot 3 of input 5 dropped on its slot 6; input 6's rack refuses it.
    const juce::var fromSlot3 (juce::Array<juce::var>{"native-rack", 4, 2});
    // The payload carries the strip id and a slot counted from 0, so slot 3 of input 5 is 4 and 2.
    // Dropped on rack[5], it must be reported as a move (4, 2, 5).
    strip->rack[5].itemDropped ({fromSlot3, nullptr, {}});
    auto neighbour = makeStrip (5);
    EXPECT_FALSE (neighbour->rack[5].isInterestedInDragSource ({fromSlot3, nullptr, {}}));
    ASSERT_EQ (moves.size(), 1u);
    EXPECT_EQ (moves[0], std::make_tuple (4, 2, 5));

    strip->rack[1].triggerClick();
    strip->rack[3].onSwitch.triggerClick();
    // One pump delivers both posted clicks: the slot's body asks to open it, its switch asks for
    // the bypass.
    velktest::pumpOnce();
    EXPECT_EQ (opened, (std::vector<std::pair<int, int>>{{4, 1}}));
    EXPECT_EQ (bypassed, (std::vector<std::pair<int, int>>{{4, 3}}));
}

TEST_F (StripTest, aRackClickPostedBeforeTheConsoleGoesIsDropped)
{
    int opened = 0;
    {
        auto console2 = std::make_unique<Console> (false, nullptr);
        auto strip = std::make_unique<Strip> (*console2, 4, false);
        nativeUI::StripActions actions;
        actions.openRackSlot = [&] (int, int) { ++opened; };
        strip->setActions (actions);
        // Called directly while the console still lives, so the action can only be waiting in the
        // message queue when both objects go. The strip goes first because it refers to the
        // console. The counter sits outside the block so that a late call would still be counted.
        strip->rack[0].onClick();
        strip.reset();
        console2.reset();
    }
    velktest::pumpOnce();
    EXPECT_EQ (opened, 0);
}

TEST_F (StripTest, masterShowsRackButtonsOnlyOnTheMasterLayer)
{
    auto master = makeStrip (48);
    EXPECT_FALSE (master->rack[0].isVisible());

    console.selectLayer (9);
    // Laid out by hand after the layer change, since the strip stands alone here and has no parent
    // to resize it.
    master->resized();
    EXPECT_TRUE (master->rack[0].isVisible());
}

TEST_F (StripTest, lowerControlsStartBelowTheDeck)
{
    // Layer 0 with the RACK deck: deck height 238, lower controls from 240.
    auto strip = makeStrip (1);
    EXPECT_EQ (strip->name.getBounds(), juce::Rectangle<int> (2, 240, 67, 34));
    EXPECT_EQ (strip->pan.getBounds(), juce::Rectangle<int> (35 - 22, 307, 44, 44));
    // The fader's height is what the lower controls leave: 736 - 240 - 212 = 284, so it ends at
    // 667.
    EXPECT_EQ (strip->fader.getBounds(), juce::Rectangle<int> (0, 383, 71, 736 - 240 - 212));
    EXPECT_EQ (strip->send.getBounds(), juce::Rectangle<int> (2, 715, 67, 21));
    // The last of the eight slots starts at 24 + 189 = 213 and is 25 high, so it ends at 238,
    // exactly the deck's height. The send button likewise ends at the strip's bottom, 715 + 21 =
    // 736.
    EXPECT_EQ (strip->rack[7].getBounds(), juce::Rectangle<int> (2, 24 + 27 * 7, 67, 25));
    EXPECT_TRUE (strip->source.isVisible());

    // The large copy starts at the top and shows no rack or source.
    auto large = makeStrip (1, true);
    EXPECT_EQ (large->name.getY(), 0);
    EXPECT_FALSE (large->rack[0].isVisible());
    EXPECT_FALSE (large->source.isVisible());
}

TEST_F (StripTest, selectedStripIsFramedInTheAccentColour)
{
    auto strip = makeStrip (3);
    m.selectedStrip = 0;
    auto image = velktest::render (*strip);
    // Column 0 belongs to the frame and column 1 to the strip's face. The small tolerance allows
    // for rounding in the drawing.
    EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (0, 300), juce::Colour (0xff2b414a), 2));

    m.selectedStrip = 3;
    // Rendered again without a refresh, so painting itself has to read the current selection from
    // the model.
    image = velktest::render (*strip);
    EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (0, 300), nativeUI::palette::accentColour, 2));
    // Inside: the strip's gradient starts at 0xff162327 on the left.
    EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (1, 300), juce::Colour (0xff162327), 3));

    auto master = makeStrip (48);
    image = velktest::render (*master);
    // The master's face starts from a lighter colour than an input's.
    EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (1, 300), juce::Colour (0xff334348), 3));
}
