// Stereo parameter links between the plug-ins of a linked input pair, slot
// bypass reaching the partner, and the jog following the parameter last
// grabbed, against the project's test bundles.

#include "ConsoleRackFixture.h"

#include "engine/StereoParameterLinks.h"
#include "ui/plugins/JogControls.h"

#include "InProcessPlugin.h"

#include <limits>

using velktest::ConsoleRacks;
namespace ids = nativeUI::StripIds;

namespace
{
// Moves and grabs parameters of loaded test plug-ins and checks what reaches the linked partner,
// the bypass flags and the jog. The link works by polling: a test changes a value, calls the timer
// callback itself and then compares both sides. The jog works by gestures: a watched parameter
// that is grabbed becomes the selected one, and the next tick shows it. Both depend on order,
// since a link needs one poll to learn the starting values and a selection needs the watch to be
// in place before the gesture.
class LinksAndJog : public ConsoleRacks
{
protected:
    // Reads the first parameter, so the slot must be loaded: the pointer is used as it comes.
    static juce::AudioProcessorParameter& gain (const std::shared_ptr<juce::AudioPluginInstance>& p) { return *p->getParameters()[0]; }
    StereoParameterLinks& links() { return console.stereoParameterLinks(); }

    // A click as the button delivers it: on the next message.
    static void press (juce::Button& button)
    {
        button.triggerClick();
        velktest::pump (30);
    }
};
} // namespace

TEST_F (LinksAndJog, theRightPlugInFollowsTheLeftWithinOnePollAndNeverEchoes)
{
    loadAndWait (4, 0, "VelkTestGain");
    loadAndWait (5, 0, "VelkTestGain");
    console.setStereoLink (4, true);
    auto left = slot (4, 0), right = slot (5, 0);

    // The sides now differ, 0.9 against 0.5, and the first poll leaves them so: the link passes on
    // moves, not differences, and this poll records where both stand.
    gain (left).setValueNotifyingHost (0.9f);
    links().timerCallback(); // the first poll after linking only looks
    EXPECT_NEAR (gain (right).getValue(), 0.5f, 1e-4f);

    gain (left).setValueNotifyingHost (0.25f);
    links().timerCallback();
    EXPECT_NEAR (gain (right).getValue(), 0.25f, 1e-4f);
    // This poll meets the value that the link itself wrote to the right side; the left must still
    // read 0.25.
    links().timerCallback();
    EXPECT_NEAR (gain (left).getValue(), 0.25f, 1e-4f);

    gain (right).setValueNotifyingHost (0.6f);
    links().timerCallback();
    EXPECT_NEAR (gain (left).getValue(), 0.6f, 1e-4f) << "either side leads";

    // A negative rightMove means that the right side is left alone. arrange and restore put a busy
    // flag up and down around the poll.
    struct Case
    {
        const char* name;
        std::function<void()> arrange, restore;
        float leftMove, rightMove;
    };

    // Both sides start at 0.6. The first case leaves 0.1 and 0.8, each side keeping its own move.
    // In the next two the left goes to 0.3 and then 0.35 while the right stays at 0.8.
    const Case still[] = {
        {"both moved in one poll", [] {}, [] {}, 0.1f, 0.8f},
        {"a plug-in job runs", [&] { m.rackBusy = true; }, [&] { m.rackBusy = false; }, 0.3f, -1.0f},
        {"a scan runs", [&] { m.scanBusy = true; }, [&] { m.scanBusy = false; }, 0.35f, -1.0f},
    };

    for (const auto& c : still)
    {
        const float leftBefore = gain (left).getValue(), rightBefore = gain (right).getValue();
        c.arrange();
        gain (left).setValueNotifyingHost (c.leftMove);
        if (c.rightMove >= 0.0f)
            gain (right).setValueNotifyingHost (c.rightMove);
        links().timerCallback();
        // The flag may drop only after the poll, or the poll would not see it.
        c.restore();

        EXPECT_NEAR (gain (right).getValue(), c.rightMove >= 0.0f ? c.rightMove : rightBefore, 1e-4f) << c.name;
        EXPECT_NEAR (gain (left).getValue(), c.leftMove, 1e-4f) << c.name;
        juce::ignoreUnused (leftBefore);

        // Forget the moves before the next case.
        links().resetPair (2, true);
        links().timerCallback();
    }
}

TEST_F (LinksAndJog, differentPlugInsOrAnEmptySideNeverPropagate)
{
    loadAndWait (6, 0, "VelkTestGain");
    loadAndWait (7, 0, "VelkTestSidechain"); // same code, another module: another plug-in
    loadAndWait (6, 1, "VelkTestGain");      // partner's slot 2 empty
    console.setStereoLink (6, true);
    // Uses up the poll that only looks, so the changes below would count as moves if the sides
    // matched.
    links().timerCallback();

    gain (slot (6, 0)).setValueNotifyingHost (0.9f);
    gain (slot (6, 1)).setValueNotifyingHost (0.9f);
    links().timerCallback();
    links().timerCallback();

    EXPECT_NEAR (gain (slot (7, 0)).getValue(), 0.5f, 1e-4f);
    // The empty side stays empty: a link passes on values and loads no plug-in.
    EXPECT_EQ (slot (7, 1), nullptr);
}

TEST_F (LinksAndJog, bypassOfALinkedInputReachesItsPartnerAndTheMasterStaysAlone)
{
    for (int ch : {4, 5})
        loadAndWait (ch, 3, "VelkTestGain");
    loadAndWait (ids::master, 3, "VelkTestGain");
    console.setStereoLink (4, true);

    m.selectedStrip = 4;
    m.selectedSlot = 3;
    press (console.getRackControls().rowButton (nativeUI::RackControls::onOff));

    for (int ch : {4, 5})
    {
        // The bypass is kept twice, in the strip's model and in an atomic flag of the engine, and
        // both have to agree on both sides of the pair.
        EXPECT_TRUE (m.strips[(size_t)ch].bypass[3]) << ch;
        EXPECT_TRUE (engine().mixState.channelSlotBypass[ch][3].load()) << ch;
    }

    m.selectedStrip = ids::master;
    press (console.getRackControls().rowButton (nativeUI::RackControls::onOff));
    EXPECT_TRUE (engine().mixState.masterSlotBypass[3].load());
    EXPECT_FALSE (engine().mixState.channelSlotBypass[6][3].load());

    // An empty slot has nothing to toggle.
    m.selectedStrip = 4;
    m.selectedSlot = 6;
    press (console.getRackControls().rowButton (nativeUI::RackControls::onOff));
    EXPECT_FALSE (m.strips[4].bypass[6]);
}

TEST_F (LinksAndJog, aGrabbedControlShowsInTheJogWithinOneTick)
{
    loadAndWait (2, 0, "VelkTestGain");
    m.selectedStrip = 2;
    m.selectedSlot = 0;
    press (console.getChannelButton());
    ASSERT_TRUE (console.isChannelView());

    auto& jog = console.getJogControls();
    tickAt (1000.0);
    EXPECT_EQ (jog.getLabel().getText(), "Gerakkan parameter pada GUI plugin untuk memilihnya");
    EXPECT_FALSE (jog.getSlider().isEnabled());

    // What the host sees when the plug-in's editor starts a drag.
    auto& p = gain (slot (2, 0));
    p.beginChangeGesture();
    p.setValueNotifyingHost (0.75f);
    p.endChangeGesture();
    tickAt (1040.0);

    // Name, value text and unit are read after the drag, so the label must show the new value and
    // not the one from when the gesture began.
    EXPECT_EQ (jog.getLabel().getText(), p.getName (128) + " / " + p.getCurrentValueAsText() + " " + p.getLabel());
    EXPECT_TRUE (jog.getSlider().isEnabled());
    EXPECT_NEAR (jog.getSlider().value, 0.0f, 0.01f) << "0.75 sits at 0 dB on the fader law";

    // The slider moves the parameter with the fader's feel.
    jog.getSlider().onChange (-90.0f);
    // -90 is the bottom of the fader law and lands on 0, just as 0 dB belongs to 0.75.
    EXPECT_NEAR (p.getValue(), 0.0f, 1e-4f);

    // Leaving the channel view drops the watch.
    press (console.getMixerButton());
    tickAt (1080.0);
    EXPECT_EQ (jog.getJogIndex(), -1);
}

TEST_F (LinksAndJog, setNormalisedValueRefusesWhatItCannotSet)
{
    // One automatable and one non-automatable parameter, in process.
    struct Fixed final : juce::AudioParameterFloat
    {
        using AudioParameterFloat::AudioParameterFloat;
        bool isAutomatable() const override { return false; }
    };

    auto makePlugin = []
    {
        std::vector<std::unique_ptr<juce::AudioProcessorParameter>> ps;
        ps.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"a", 1}, "A", 0.0f, 1.0f, 0.5f));
        ps.push_back (std::make_unique<Fixed> (juce::ParameterID{"b", 1}, "B", 0.0f, 1.0f, 0.5f));
        return std::make_shared<velktest::InProcessPlugin> ("Two", std::move (ps));
    };

    auto plugin = makePlugin();
    SelectedPluginParameter selected;
    selected.watch (plugin);
    EXPECT_TRUE (selected.selectedParameterInfo().isVoid()) << "nothing touched yet";
    // Index 0 exists and 0.3 is in range; the call is refused only because no parameter has been
    // selected yet.
    EXPECT_FALSE (selected.setNormalisedValue (0, 0.3f));

    plugin->getParameters()[0]->beginChangeGesture();
    plugin->getParameters()[0]->endChangeGesture();
    ASSERT_EQ ((int)selected.selectedParameterInfo()["index"], 0);

    struct Case
    {
        int index;
        float value;
        bool accepted;
        float result;
    };

    // The order matters: refused values come first, while the parameter still holds 0.5. Index 1
    // is refused because 0 is selected. NaN and infinity are refused outright, whereas finite
    // values are clamped, 1.5 to 1 and -0.5 to 0.
    const Case cases[] = {
        {1, 0.3f, false, 0.5f},
        {0, std::numeric_limits<float>::quiet_NaN(), false, 0.5f},
        {0, std::numeric_limits<float>::infinity(), false, 0.5f},
        {0, 1.5f, true, 1.0f},
        {0, -0.5f, true, 0.0f},
        {0, 0.25f, true, 0.25f},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (selected.setNormalisedValue (c.index, c.value), c.accepted) << c.index << " " << c.value;
        EXPECT_NEAR (plugin->getParameters()[0]->getValue(), c.result, 1e-6f) << c.index << " " << c.value;
    }

    // Grabbing parameter 1 selects it, so unlike the first case above, the refusal can only come
    // from its not being automatable.
    plugin->getParameters()[1]->beginChangeGesture();
    plugin->getParameters()[1]->endChangeGesture();
    EXPECT_FALSE ((bool)selected.selectedParameterInfo()["automatable"]);
    EXPECT_FALSE (selected.setNormalisedValue (1, 0.9f)) << "not automatable";

    // Watching another instance forgets the selection.
    selected.watch (makePlugin());
    EXPECT_TRUE (selected.selectedParameterInfo().isVoid());
}

TEST_F (LinksAndJog, theChooserSelectsAParameterAndIgnoresAStaleAnswer)
{
    loadAndWait (2, 0, "VelkTestGain");
    m.selectedStrip = 2;
    m.selectedSlot = 0;
    press (console.getChannelButton());
    tickAt (1000.0);
    auto& jog = console.getJogControls();

    press (jog.getChooseButton());
    ASSERT_EQ (menus.menus.size(), 1u);
    EXPECT_EQ (menus.menus[0][0].text, gain (slot (2, 0)).getName (100));
    EXPECT_EQ (menus.targets[0], &jog.getChooseButton());
    // Menu answers count from one, so 1 chooses the parameter at index 0. The jog shows it on the
    // next tick, without any gesture.
    menus.pick (1);
    tickAt (1040.0);
    EXPECT_EQ (jog.getJogIndex(), 0);
    EXPECT_EQ (m.editorSurfaceOwner, &console);

    // The menu again, then the plug-in goes before the answer comes.
    press (jog.getChooseButton());
    ASSERT_EQ (menus.menus.size(), 2u);
    EXPECT_TRUE (menus.menus[1][0].ticked);
    // The answer that follows belongs to a menu built for a plug-in that is gone, so it must
    // select nothing, although its item was valid when the menu opened.
    console.removeSelectedPlugin();
    menus.pick (1);
    tickAt (1120.0);
    EXPECT_EQ (jog.getJogIndex(), -1);
}
