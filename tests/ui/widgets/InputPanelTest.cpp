// Input panel: source items, ranges, enabling per strip kind, the shrinking
// column, and the callbacks it raises.

#include "ui/widgets/InputPanel.h"
#include "SurfaceTestSupport.h"

#include <gtest/gtest.h>

using nativeUI::InputPanel;
using nativeUI::StripState;

namespace
{
// Checks the input panel from both sides: strip records passed in through syncChannel must show on
// the controls without raising callbacks, and edits on the controls must raise callbacks that
// carry input numbers, not menu positions. Every test builds its own panel, so no state carries
// over. Tests that need a record start from a default StripState with just its kind set, then
// change the fields under test. The remaining tests cover layout, painting and the record drawn
// from the mixer model.
StripState stripOfKind (const char* kind)
{
    StripState s;
    s.kind = kind;
    return s;
}
} // namespace

TEST (InputPanel, sourceItemsMapToTheStripInput)
{
    InputPanel panel;

    // One item for no input, 48 USB inputs and two PC channels make 51. An item's index is its
    // input number plus one, so input 47 shows item 48, USB 48.
    ASSERT_EQ (panel.source.getNumItems(), 51);
    EXPECT_EQ (panel.source.getItemText (0), "NONE");
    EXPECT_EQ (panel.source.getItemText (1), "USB 1");
    EXPECT_EQ (panel.source.getItemText (48), "USB 48");
    EXPECT_EQ (panel.source.getItemText (49), "PC L");
    EXPECT_EQ (panel.source.getItemText (50), "PC R");

    ASSERT_EQ (panel.headAmpSource.getNumItems(), 49);
    EXPECT_EQ (panel.headAmpSource.getItemText (0), "HA NONE");
    EXPECT_EQ (panel.headAmpSource.getItemText (48), "HA 48");

    struct Case
    {
        int input;
        const char* shown;
    };

    // These inputs sit on the edges of each run: -1 for none, 0 and 47 for the first and last USB
    // input, 48 and 49 for the PC pair.
    for (const auto& c : {Case{-1, "NONE"}, Case{0, "USB 1"}, Case{47, "USB 48"}, Case{48, "PC L"}, Case{49, "PC R"}})
    {
        auto s = stripOfKind ("channel");
        s.input = c.input;
        panel.syncChannel (s);
        EXPECT_EQ (panel.source.getText(), c.shown) << c.input;
    }
}

TEST (InputPanel, rangesAndTrimKnobNames)
{
    InputPanel panel;

    EXPECT_EQ (panel.trim.getRange(), juce::Range<double> (-24.0, 24.0));
    EXPECT_EQ (panel.trim.getInterval(), 0.1);
    EXPECT_EQ (panel.trim.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (panel.delay.getRange(), juce::Range<double> (0.0, 500.0));
    EXPECT_EQ (panel.delay.getInterval(), 0.1);
    EXPECT_EQ (panel.headAmpGain.getRange(), juce::Range<double> (-12.0, 60.0));
    EXPECT_EQ (panel.headAmpGain.getInterval(), 0.5);
    EXPECT_EQ (panel.trim.getName(), "TRIM");
    EXPECT_EQ (panel.headAmpGain.getName(), "TRIM");
    EXPECT_EQ (panel.delay.getSliderStyle(), juce::Slider::IncDecButtons);

    // The font size travels as a juce::var property, hence the cast; a button without it would
    // read as 0 and fail.
    for (auto* b : {&panel.polarity, &panel.mono, &panel.phantom})
        EXPECT_EQ ((int)b->getProperties()["fontSize"], 11) << b->getButtonText();
}

TEST (InputPanel, enablesTheInputStageByStripKind)
{
    struct Case
    {
        const char* kind;
        bool inputStage;
        bool mono;
    };

    // There are three outcomes: a channel gets everything, group, bus, fx and matrix keep the mono
    // button, and the last three kinds lose that as well.
    const Case cases[] = {{"channel", true, true}, {"group", false, true},   {"bus", false, true},   {"fx", false, true},
                          {"matrix", false, true}, {"master", false, false}, {"mono", false, false}, {"phones", false, false}};

    for (const auto& c : cases)
    {
        // A new panel for each kind keeps the enabling left by the previous case from hiding a
        // missed update.
        InputPanel panel;
        panel.syncChannel (stripOfKind (c.kind));

        // The controls have different classes, so the list type must be spelled out; a bare brace
        // list would have no common type to deduce.
        for (auto* control :
             std::initializer_list<juce::Component*>{&panel.source, &panel.trim, &panel.delay, &panel.polarity, &panel.headAmpSource})
            EXPECT_EQ (control->isEnabled(), c.inputStage) << c.kind;

        EXPECT_EQ (panel.mono.isEnabled(), c.mono) << c.kind;
    }
}

TEST (InputPanel, syncShowsTheRecordWithoutRaisingChange)
{
    InputPanel panel;
    int changes = 0;
    // Hooked up before the sync, so a notification raised while the record is written would be
    // counted.
    panel.onChange = [&] (int, float, float, bool, bool) { ++changes; };

    auto s = stripOfKind ("channel");
    s.input = 7;
    s.trim = -3.5f;
    s.delay = 12.3f;
    s.polarity = true;
    s.stereo = true;
    panel.syncChannel (s);

    EXPECT_EQ (changes, 0);
    EXPECT_EQ (panel.source.getText(), "USB 8");
    EXPECT_NEAR (panel.trim.getValue(), -3.5, 1e-6);
    // 12.3f widened to double is off by about 2e-7, so an exact comparison would not do here.
    EXPECT_NEAR (panel.delay.getValue(), 12.3, 1e-6);
    EXPECT_TRUE (panel.polarity.getToggleState());
    EXPECT_TRUE (panel.mono.getToggleState());
    EXPECT_EQ (panel.mono.getButtonText(), "STEREO");

    s.stereo = false;
    // Going back from stereo to mono shows that the sync clears the toggle and rewrites the text,
    // not just sets them.
    panel.syncChannel (s);
    EXPECT_EQ (panel.mono.getButtonText(), "MONO");
    EXPECT_FALSE (panel.mono.getToggleState());
}

TEST (InputPanel, everyInputStageEditRaisesChangeWithAllFiveValues)
{
    InputPanel panel;
    auto s = stripOfKind ("channel");
    s.input = 3;
    s.trim = 2.0f;
    s.delay = 5.0f;
    panel.syncChannel (s);

    struct Values
    {
        int source;
        float trim, delay;
        bool polarity, stereo;
    };

    std::vector<Values> raised;
    // Set after the sync, so the list holds just what the edits below raise.
    panel.onChange = [&] (int source, float trim, float delay, bool polarity, bool stereo) {
        raised.push_back ({source, trim, delay, polarity, stereo});
    };

    // Item ids are one above the index, as juce::ComboBox keeps id 0 for no selection. Id 50 is
    // item 49, and 50 - 2 gives input 48.
    panel.source.setSelectedId (50, juce::sendNotificationSync);
    panel.trim.setValue (-6.0, juce::sendNotificationSync);
    panel.delay.setValue (250.0, juce::sendNotificationSync);
    panel.polarity.setVisible (true);
    panel.polarity.triggerClick();
    // triggerClick posts a message instead of clicking at once; the queue has to run before the
    // fourth entry exists.
    velktest::pumpOnce();

    // This must stop the test on a mismatch, because the lines below index the list. Each entry is
    // a full snapshot: the first still has the synced trim of 2, and the last still has the source
    // picked first.
    ASSERT_EQ (raised.size(), 4u);
    EXPECT_EQ (raised[0].source, 48) << "PC L is input 48";
    EXPECT_NEAR (raised[0].trim, 2.0f, 1e-6f);
    EXPECT_NEAR (raised[1].trim, -6.0f, 1e-6f);
    EXPECT_NEAR (raised[2].delay, 250.0f, 1e-4f);
    EXPECT_TRUE (raised[3].polarity);
    EXPECT_FALSE (raised[3].stereo);
    EXPECT_EQ (raised[3].source, 48);
}

TEST (InputPanel, headAmpCallbacksAndTheUpdatingGuard)
{
    InputPanel panel;
    std::vector<int> sources;
    std::vector<float> gains;
    int phantoms = 0;
    panel.onHeadAmpSource = [&] (int input) { sources.push_back (input); };
    panel.onHeadAmpGain = [&] (float gain) { gains.push_back (gain); };
    panel.onPhantom = [&] { ++phantoms; };

    // Id 1 is HA NONE and gives -1; id 8 is HA 7 and gives input 6.
    panel.headAmpSource.setSelectedId (1, juce::sendNotificationSync);
    panel.headAmpSource.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (sources, (std::vector<int>{-1, 6}));

    // While the flag is set, a gain change raises no callback even though the notification is
    // sent. The caller has to clear it again.
    panel.updating = true;
    panel.headAmpGain.setValue (30.0, juce::sendNotificationSync);
    EXPECT_TRUE (gains.empty()) << "the head-amp code's own writes are not echoed";

    panel.updating = false;
    panel.headAmpGain.setValue (20.5, juce::sendNotificationSync);
    EXPECT_EQ (gains, (std::vector<float>{20.5f}));

    panel.phantom.setVisible (true);
    panel.phantom.triggerClick();
    velktest::pumpOnce();
    EXPECT_EQ (phantoms, 1);
}

TEST (InputPanel, columnShrinksInProportionBelow458Pixels)
{
    InputPanel panel;

    panel.setBounds (0, 0, 110, 458);
    // At 458 pixels the layout applies unscaled; the width of 110 less 3 on each side leaves 104.
    EXPECT_EQ (panel.delay.getBounds(), juce::Rectangle<int> (3, 404, 104, 48));
    EXPECT_EQ (panel.title.getBounds(), juce::Rectangle<int> (3, 2, 104, 18));

    panel.setBounds (0, 0, 110, 600);
    EXPECT_EQ (panel.delay.getBounds(), juce::Rectangle<int> (3, 404, 104, 48)) << "taller panels do not stretch";

    panel.setBounds (0, 0, 110, 300);
    // Only vertical measures scale, each cut to a whole pixel by integer division: 404 * 300 / 458
    // is 264 and 48 * 300 / 458 is 31.
    EXPECT_EQ (panel.delay.getBounds(), juce::Rectangle<int> (3, 264, 104, 31));
    EXPECT_EQ (panel.trim.getBounds(), juce::Rectangle<int> (3, 301 * 300 / 458, 104, 75 * 300 / 458));
}

TEST (InputPanel, paintsTheBackgroundInsideAFrame)
{
    InputPanel panel;
    panel.setBounds (0, 0, 110, 458);
    const auto image = velktest::render (panel);

    // Column 0 has the frame colour and column 1 already the background, so the left frame is one
    // pixel wide.
    EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (0, 200), juce::Colour (0xff52717b), 2));
    // Between the "+48V ?" button and the TRIM caption: plain background.
    EXPECT_TRUE (velktest::coloursNear (image.getPixelAt (1, 274), juce::Colour (0xff091115), 2));
}

TEST (InputPanel, anInputShowsItsPairsLinkAsItsStereoFlag)
{
    nativeUI::MixerModel model;
    model.nameDefaultStrips();
    // Links are stored per pair, so strip 7 falls under 7 / 2 = 3. Its own flag is set to the
    // opposite below to show which of the two is read.
    model.stereoLinks[3] = true; // inputs 7 and 8
    model.strips[7].stereo = false;
    model.strips[60].stereo = true;

    InputPanel panel;
    panel.syncChannel (nativeUI::inputPanelRecord (model, 7));
    EXPECT_TRUE (panel.mono.getToggleState());
    EXPECT_EQ (panel.mono.getButtonText(), "STEREO");

    model.strips[9].stereo = true; // unlinked pair: the flag of its own is not shown
    panel.syncChannel (nativeUI::inputPanelRecord (model, 9));
    EXPECT_FALSE (panel.mono.getToggleState());

    panel.syncChannel (nativeUI::inputPanelRecord (model, 60));
    EXPECT_TRUE (panel.mono.getToggleState()) << "buses keep their own flag";
}
