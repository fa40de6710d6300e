// DCA strips, the ASSIGN page's boxes and the DCA meter, checked on the
// engine's DCA atomics and meters.

#include "MixingTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/DcaStrip.h"
#include "ui/widgets/LayerBank.h"

#include <gtest/gtest.h>

using namespace nativeUI;

namespace
{
// These tests drive the strips through their buttons and callbacks, then read the result from the
// model (m.dcas), the engine's mixState and the widgets. The other way round, they write to the
// model and call tickAt(), since the widgets pick up such changes on the tick.
class Dca : public velktest::ClockedConsoleTest
{
protected:
    // triggerClick() posts the click to the message queue instead of running it at once, so the
    // queue must be pumped before the layer's strips can be looked up.
    void showDcaLayer()
    {
        console.consoleButton (Console::firstLayerButton + Layers::linkDca).triggerClick();
        velktest::pump (50);
    }

    // What a pointer resting on the strip's meter is told (the meter is drawn in the fader's track).
    static juce::String meterTooltip (DcaStrip& strip)
    {
        // Asks which component lies 30 pixels above the fader's bottom edge, as the mouse would,
        // so anything covering the meter there fails the test. The cast gives null both for no
        // component and for one without a tooltip, and the answer is then empty.
        const auto& fader = strip.fader.getBounds();
        auto* under = strip.getComponentAt (juce::Point<int> (fader.getCentreX(), fader.getBottom() - 30));
        auto* client = dynamic_cast<juce::TooltipClient*> (under);
        return client != nullptr ? client->getTooltip() : juce::String();
    }

    const juce::String meterTip{"Peak anggota DCA / pre DCA / bukan penjumlahan audio"};
};
} // namespace

TEST_F (Dca, stripsSitAtTheSurfacesDcaPlacesOnTheDcaLayerAndACustomPage)
{
    showDcaLayer();
    const auto& strips = console.getDcaStrips();
    ASSERT_EQ (strips.size(), 8u);
    ASSERT_EQ (console.getSurface().getDcaPlaces().size(), 8u);

    for (size_t i = 0; i < strips.size(); ++i)
    {
        EXPECT_EQ (strips[i]->getBounds(), console.getSurface().dcaBounds (i)) << i;
        EXPECT_TRUE (strips[i]->isVisible());
        EXPECT_EQ (meterTooltip (*strips[i]), meterTip) << i;
    }

    // Every slot is emptied first, so slot 3 holds the page's one DCA. Its strip still lands on
    // the first DCA place: the position on the page does not choose the place on the surface.
    m.customPages[0].fill (-1);
    m.customPages[0][3] = Layers::firstDcaTarget + 4;
    console.consoleButton (Console::firstLayerButton + Layers::custom).triggerClick();
    velktest::pump (50);
    ASSERT_EQ (console.getDcaStrips().size(), 1u);
    EXPECT_EQ (console.getDcaStrips()[0]->getBounds(), console.getSurface().dcaBounds (0));
    EXPECT_EQ (meterTooltip (*console.getDcaStrips()[0]), meterTip) << "a DCA on a custom page is wired the same";

    // Leaving for an ordinary layer must remove the strips, not just hide them.
    console.consoleButton (Console::firstLayerButton + 0).triggerClick();
    velktest::pump (50);
    EXPECT_TRUE (console.getDcaStrips().empty());
}

TEST_F (Dca, faderMuteAndColourReachTheEngineAndTheReadoutFollowsTheFaderLaw)
{
    showDcaLayer();
    auto& strip = *console.getDcaStrips()[2];
    auto& mix = console.getEngine().mixState;

    // The null text marks the position whose readout is worked out from the fader law instead of
    // written down. Position 0 is -inf dB with gain 0, and 75 is 0 dB with gain 1.
    for (auto [position, text] : {std::pair{0.0f, "-inf dB"}, {75.0f, "0.0 dB"}, {50.0f, nullptr}})
    {
        // Calling the callback directly stands for a drag, and its effect is checked in the model,
        // the readout and the engine without waiting for a tick.
        strip.fader.onValueChange (position);
        EXPECT_EQ (m.dcas[2].fader, position);
        const auto expected = text != nullptr ? juce::String (text) : juce::String (faderPositionToDb (50.0f), 1) + " dB";
        EXPECT_EQ (strip.readout.getText(), expected);
        EXPECT_NEAR (mix.dcaLevel[2].load(), position == 0.0f ? 0.0f : faderDbToGain (faderPositionToDb (position)), 1.0e-4f);
    }

    strip.mute.triggerClick();
    velktest::pump (50);
    EXPECT_TRUE (m.dcas[2].mute);
    EXPECT_TRUE (mix.dcaMute[2].load());
    EXPECT_TRUE (strip.mute.getToggleState());

    // COLOR offers the seven colours at the button.
    strip.colour.triggerClick();
    velktest::pump (50);
    // The menu is recorded rather than shown. Its ids start at 1, so entry 3, "Red", is picked
    // with id 4.
    ASSERT_EQ (menus.menus.size(), 1u);
    ASSERT_EQ (menus.menus[0].size(), 7u);
    EXPECT_EQ (menus.targets[0], &strip.colour);
    EXPECT_EQ (menus.menus[0][3].text, "Red");
    menus.pick (4);
    EXPECT_EQ (m.dcas[2].colour, "ff922d35");

    // The model stores a colour as an ARGB hex string, while the label's background holds the
    // parsed colour; both must follow each choice.
    for (int id = 1; id <= 7; ++id)
    {
        strip.chooseColour (id);
        EXPECT_EQ (m.dcas[2].colour, DcaStrip::colours[(size_t)id - 1].argb);
        EXPECT_EQ (strip.name.findColour (juce::Label::backgroundColourId), juce::Colour::fromString (m.dcas[2].colour));
    }

    // An id indexes the colour table as id - 1, so 0 would wrap round to a huge index and 8 would
    // read past the seventh entry. For such ids the strip must end up with ff505d63.
    for (int bad : {0, 8, -1})
    {
        strip.chooseColour (bad);
        EXPECT_EQ (m.dcas[2].colour, "ff505d63");
    }

    // The tick shows changes made elsewhere; an open editor keeps its text.
    m.dcas[2].fader = 75.0f;
    m.dcas[2].name = "DRUMS";
    tickAt (40);
    EXPECT_EQ (strip.fader.position, 75.0f);
    EXPECT_EQ (strip.name.getText(), "DRUMS");
}

TEST_F (Dca, renamingThroughTheNameLabelStoresTheNameAndTheFaderTouchTargetsTheKeyboard)
{
    showDcaLayer();
    auto& strip = *console.getDcaStrips()[5];
    // The synchronous notification runs the label's change callback before setText() returns, so
    // the model can be checked without pumping.
    strip.name.setText ("BAND", juce::sendNotificationSync);
    EXPECT_EQ (m.dcas[5].name, "BAND");

    strip.fader.onTouch();
    EXPECT_EQ (console.keyboard.getRenameDca(), 5);
    EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\nBAND");

    console.selectDcaRename (8);
    EXPECT_EQ (console.keyboard.getRenameDca(), 5) << "outside 0-7 is ignored";

    // Writing to the model calls nothing by itself. The tick notices the changed selection and
    // clears the rename target, for which -1 stands.
    m.selectedStrip = 3; // as a surface or the other console selects
    tickAt (40);
    EXPECT_EQ (console.keyboard.getRenameDca(), -1) << "a new selection takes the rename target back";
}

TEST_F (Dca, boxesToggleExactlyTheirMemberAndIgnorePressesBelowTheLastRow)
{
    // flags is the state behind the boxes, and sets records every call of the setter, so a press
    // that hit two boxes or fired twice would show.
    std::vector<bool> flags (6, false);
    std::vector<std::pair<int, bool>> sets;
    juce::StringArray labels{"A", "B", "C", "D", "E", "F"};
    AssignmentBoxes boxes (
        labels, [&] (int i) { return (bool)flags[(size_t)i]; },
        [&] (int i, bool b)
        {
            flags[(size_t)i] = b;
            sets.push_back ({i, b});
        });
    // Four columns of 100 pixels and two rows of 38. A press at (150, 50) is column 1, row 1, so
    // box 4 + 1 = 5.
    boxes.setSize (400, 76);

    const struct
    {
        // (300, 50) falls in column 3 of the second row, which would be box 7, but there are six.
        // (10, 80) lies below the 76 pixels of height and (-1, 10) left of the edge; none of these
        // may call the setter.
        juce::Point<int> at;
        int box;
    } cases[] = {{{10, 10}, 0}, {{399, 10}, 3}, {{150, 50}, 5}, {{10, 45}, 4}, {{300, 50}, -1}, {{10, 80}, -1}, {{-1, 10}, -1}};

    for (const auto& c : cases)
    {
        sets.clear();
        velktest::clickAt (boxes, c.at);

        if (c.box < 0)
            EXPECT_TRUE (sets.empty()) << c.at.toString();
        else
            EXPECT_EQ (sets, (std::vector<std::pair<int, bool>>{{c.box, true}})) << c.at.toString();
    }

    velktest::clickAt (boxes, {10, 10});
    EXPECT_FALSE (flags[0]) << "a second press switches it off";

    for (auto [count, height] : {std::pair{99, 950}, {20, 190}, {64, 608}, {1, 38}})
    {
        juce::StringArray many;

        for (int i = 0; i < count; ++i)
            many.add (juce::String (i));

        // Despite its name the property holds the height of all rows together: 99 boxes in fours
        // take 25 rows, and 25 * 38 = 950. A part-filled row counts in full, so one box still
        // needs 38.
        EXPECT_EQ ((int)AssignmentBoxes (many, {}, {}).getProperties()["rowHeight"], height) << count;
    }
}

TEST_F (Dca, theMeterOfALinkedPairTakesLeftFromTheEvenAndRightFromTheOddChannel)
{
    auto& mix = console.getEngine().mixState;
    auto& dca = m.dcas[0];
    // Members 0 and 1 are the first two inputs. Unlinked, each side is the highest peak among the
    // members: left max (0.3, 0.8), right max (0.9, 0.4).
    dca.members[0] = dca.members[1] = true;
    mix.inputMeterL[0] = 0.3f;
    mix.inputMeterR[0] = 0.9f;
    mix.inputMeterL[1] = 0.8f;
    mix.inputMeterR[1] = 0.4f;

    EXPECT_EQ (console.dcaMeter (0), std::make_pair (0.8f, 0.9f)) << "unlinked: every side of every member";

    // As a linked pair, channel 0 supplies the left side alone and channel 1 the right, so the
    // louder 0.9 and 0.8 must drop out.
    m.stereoLinks[0] = true;
    EXPECT_EQ (console.dcaMeter (0), std::make_pair (0.3f, 0.4f));

    // FX send 2 (member 49) and group 8 (member 63) join in.
    dca.members[49] = dca.members[63] = true;
    mix.fxMeterL[1] = 0.5f;
    mix.groupMeterR[7] = 0.6f;
    EXPECT_EQ (console.dcaMeter (0), std::make_pair (0.5f, 0.6f));
    // DCA 1 has no members, and 9 lies beyond the eight DCAs; both give zeros rather than an old
    // value or a read past the end.
    EXPECT_EQ (console.dcaMeter (1), std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (console.dcaMeter (9), std::make_pair (0.0f, 0.0f));
}
