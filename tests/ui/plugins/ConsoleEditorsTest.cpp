// The console's editor operations against the project's test bundles: which
// console shows a slot's editor, the channel view's and the CHANNEL deck's
// follow, busy deferral, the surface's places, the MIRROR button and the end
// of the phones' plug-in view.

#include "RackRig.h"
#include "UiTestSupport.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/console/CompleteConsoleWindow.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/plugins/JogControls.h"
#include "ui/plugins/NativePluginMirror.h"
#include "ui/plugins/NativePluginWindow.h"
#include "ui/plugins/PluginEditorSurface.h"

using nativeUI::Console;
using nativeUI::ConsoleLayout;

namespace
{
// Loads test plug-ins into rack slots of a live console, drives its editor operations and reads
// back where the editor ended up. The main console and the second one share the model m, whose
// selected strip and slot, busy flags, mirror flag and editor owner decide what an operation does.
// A test writes that state directly or through an operation, then lets the result arrive by a
// hand-driven tick or by pumping the message loop. The order matters: a plug-in must be loaded and
// the busy flag down before an editor can open. The last test stands apart and checks the size
// arithmetic of mirror captures.
class ConsoleEditors : public velktest::ClockedConsoleTest
{
protected:
    ConsoleAudioEngine& engine() { return console.getEngine(); }

    std::shared_ptr<juce::AudioPluginInstance> slot (int stripId, int s)
    {
        // A strip id counts across all kinds of strip, while the engine addresses a rack by kind
        // and index, so the strip's own record translates. An empty slot comes back as null.
        const auto& r = m.strips[(size_t)stripId];
        return engine().slotInstance (r.kind, r.index, s);
    }

    // Loads by the console's own pick, so the busy flag and the slot change as they do for a user.
    // The ASSERTs leave only this helper when they fail; the calling test carries on.
    void load (int stripId, int s, const juce::String& bundle = "VelkTestEditor")
    {
        const auto id = racktest::addToKnownList (engine(), bundle);
        const auto list = engine().scannedPluginList();

        // The pick number counts from one: the entry at index 0 is picked as 1. The entry is found
        // by its id, so its position in the list does not matter.
        for (int i = 0; i < list.size(); ++i)
            if (list[i]["id"].toString() == id)
                console.pickPlugin (stripId, s, list, i + 1);

        // The load finishes through the message loop, so the slot may be read only after the busy
        // flag has dropped. Ten seconds is the limit for a slow load.
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 10000));
        ASSERT_NE (slot (stripId, s), nullptr);
    }

    // All three conditions are needed: a cleared or hidden surface must not pass, not even when
    // the expected instance is null because the slot is empty.
    static bool shows (Console& c, juce::AudioPluginInstance* instance)
    {
        auto& surface = c.getEditorSurface();
        return surface.isVisible() && surface.hasEditor() && surface.getInstance() == instance;
    }

    // The complete view, open and showing in the channel view.
    Console& openSecond (bool channelView = true)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        console.showCompleteView (display->userArea.getCentre(), channelView);
        // A component counts as showing only once its whole parent chain, up to the desktop
        // window, is visible, so the window gets up to three seconds of messages to appear.
        velktest::pumpUntil ([&] { return console.getSecondConsole()->isShowing(); }, 3000);
        return *console.getSecondConsole();
    }
};
} // namespace

TEST_F (ConsoleEditors, openSlotEditorShowsTheEditorOnTheSurfaceInTheChannelView)
{
    load (3, 1);
    // The size is fixed because the literal bounds checked below hold for 1440 x 850 only.
    console.setSize (1440, 850);
    console.openSlotEditor (3, 1);

    EXPECT_TRUE (console.isChannelView());
    EXPECT_EQ (m.selectedStrip, 3);
    EXPECT_EQ (m.selectedSlot, 1);
    EXPECT_EQ (m.editorSurfaceOwner, &console);
    EXPECT_TRUE (shows (console, slot (3, 1).get()));

    // Its place in the channel view; the fixed scale is 0.8 there.
    const auto area = console.getSurface().getEditorArea();
    EXPECT_EQ (console.getEditorSurface().getBounds(), ConsoleLayout::editorSurface (area));
    // The same place in plain numbers. The check above would still pass if the layout function
    // moved the area for both sides; this one would not.
    EXPECT_EQ (console.getEditorSurface().getBounds(), juce::Rectangle<int> (403, 154, 846, 603));
    EXPECT_FLOAT_EQ (console.getEditorSurface().getFixedScale(), 0.8f);

    // A 400 x 300 editor fits at its own size.
    EXPECT_FLOAT_EQ (console.getEditorSurface().getAppliedScale(), 1.0f);

    // MIXER clears it.
    console.getMixerButton().triggerClick();
    // triggerClick delivers its click through the message queue, so nothing has happened until
    // messages are pumped.
    velktest::pump (20);
    EXPECT_FALSE (console.getEditorSurface().hasEditor());
}

TEST_F (ConsoleEditors, theChannelDeckFollowsTheSelectedSlotOnTheNextTickAtHalfScale)
{
    load (2, 0);
    load (2, 1);
    // Writing the model directly notifies nobody. The surface learns of the selection from
    // setDeckView here and from the ticks further down.
    m.selectedStrip = 2;
    m.selectedSlot = 0;
    console.setDeckView (Console::channelDeck);

    auto& surface = console.getEditorSurface();
    EXPECT_TRUE (shows (console, slot (2, 0).get())) << "the deck view syncs at once";
    // Builds the layout the console should be using, from its current size and the deck view, so
    // the expected place follows the window size.
    const auto layout = ConsoleLayout (console.getWidth(), console.getHeight(), 0, false, Console::channelDeck);
    EXPECT_EQ (surface.getBounds(), ConsoleLayout::deckEditorSurface (layout.deckEditorArea()));
    EXPECT_FLOAT_EQ (surface.getFixedScale(), 0.5f);

    // The same slot again: the editor object stays.
    auto* editor = surface.getEditor();
    tickAt (40);
    EXPECT_EQ (surface.getEditor(), editor);

    // Another slot of the same strip: replaced on the next tick.
    m.selectedSlot = 1;
    tickAt (80);
    EXPECT_TRUE (shows (console, slot (2, 1).get()));

    // An empty slot leaves the surface cleared.
    m.selectedSlot = 5;
    tickAt (120);
    EXPECT_FALSE (surface.hasEditor());

    // Busy: nothing follows until the job ends.
    m.selectedSlot = 0;
    m.rackBusy = true;
    tickAt (160);
    EXPECT_FALSE (surface.hasEditor());
    m.rackBusy = false;
    tickAt (200);
    EXPECT_TRUE (shows (console, slot (2, 0).get()));
}

TEST_F (ConsoleEditors, theChannelViewFollowWaitsWhileBusyAndNamesAnEmptySlot)
{
    load (6, 0);
    load (7, 2);
    console.openSlotEditor (6, 0);
    ASSERT_TRUE (shows (console, slot (6, 0).get()));

    // A selection during a job: the follow waits for the tick after it.
    m.rackBusy = true;
    m.selectedSlot = 2;
    console.selectChannel (7);
    EXPECT_FALSE (console.getEditorSurface().hasEditor());
    tickAt (40);
    EXPECT_FALSE (console.getEditorSurface().hasEditor());
    m.rackBusy = false;
    tickAt (80);
    EXPECT_TRUE (shows (console, slot (7, 2).get()));

    // An empty slot: the status names it.
    m.selectedSlot = 2;
    console.selectChannel (6);
    EXPECT_FALSE (console.getEditorSurface().hasEditor());
    EXPECT_EQ (console.getStatusLabel().getText(), "Slot 3 kosong pada " + m.strips[6].name);

    // Selecting the strip shown again shows its editor again.
    m.selectedSlot = 0;
    console.selectChannel (6);
    EXPECT_TRUE (shows (console, slot (6, 0).get()));
    // Selecting the strip that is already shown must not toggle or clear its editor.
    console.selectChannel (6);
    EXPECT_TRUE (shows (console, slot (6, 0).get()));
}

TEST_F (ConsoleEditors, channelOpensTheSelectedSlotOrTheFirstThatHoldsAPlugin)
{
    load (9, 4);
    load (9, 6);
    m.selectedStrip = 9;

    // With plug-ins in slots 4 and 6, a selected slot 6 is kept. Slot 1 is empty, so the first
    // filled slot, 4, is shown and the selection moves there too.
    struct Case
    {
        int selectedSlot, shownSlot;
    };

    for (const auto& c : {Case{6, 6}, Case{1, 4}})
    {
        // Going back to the mixer clears the surface, so each case has to open its editor anew.
        console.getMixerButton().triggerClick();
        velktest::pump (20);
        m.selectedSlot = c.selectedSlot;
        console.getChannelButton().triggerClick();
        velktest::pump (20);
        EXPECT_TRUE (shows (console, slot (9, c.shownSlot).get())) << c.selectedSlot;
        EXPECT_EQ (m.selectedSlot, c.shownSlot);
    }

    console.getMixerButton().triggerClick();
    velktest::pump (20);
    // Nothing was loaded into strip 10, so there is neither a plug-in in the selected slot nor a
    // first filled slot to fall back on.
    m.selectedStrip = 10;
    console.getChannelButton().onClick(); // the installed callback, before a tick's follow writes its own status
    EXPECT_FALSE (console.getEditorSurface().hasEditor());
    EXPECT_EQ (console.getStatusLabel().getText(), "Rack kosong: pilih ADD PLUGIN.");
}

TEST_F (ConsoleEditors, aRackSlotClickChoosesTheConsoleByMirrorShownAndTheOtherConsole)
{
    load (4, 3);
    const auto instance = slot (4, 3).get();

    // The first four flags describe the state before the click: whether this console already shows
    // the slot, and whether the other one is on screen and in its channel view. expectOther names
    // who owns the editor afterwards.
    struct Case
    {
        const char* name;
        bool mirror, shownHere, otherShowing, otherChannelView;
        bool expectOther;
    };

    const Case cases[] = {
        {"a second click moves the editor to the other console", false, true, true, true, true},
        {"the other console's mixer view has no editor area", false, true, true, false, false},
        {"the other console is hidden", false, true, false, true, false},
        {"with MIRROR the second click does nothing", true, true, true, true, false},
        {"not yet shown here: it opens here", false, false, true, true, false},
    };

    // Opened once for all cases; the loop only changes the window's visibility and the view.
    auto& second = openSecond();

    for (const auto& c : cases)
    {
        console.getCompleteViewWindow()->setVisible (c.otherShowing);
        second.showCompleteView ({}, c.otherChannelView);
        // MIRROR stays off while the starting state is arranged and takes the case's value just
        // before the click, so that the flag is tested on openRackSlot alone.
        m.mirrorOn = false;

        if (c.shownHere)
            console.openSlotEditor (4, 3);
        else
            console.getEditorSurface().clearEditor();

        m.mirrorOn = c.mirror;
        console.openRackSlot (4, 3);
        velktest::pump (20);

        // Owner and both surfaces are checked together, so an editor left on two consoles, or an
        // owner that shows nothing, fails the case.
        EXPECT_EQ (m.editorSurfaceOwner, c.expectOther ? &second : &console) << c.name;
        EXPECT_EQ (shows (second, instance), c.expectOther) << c.name;
        EXPECT_EQ (shows (console, instance), !c.expectOther) << c.name;
        // The move must end with a living editor: the plug-in instance still has an active one,
        // whichever console shows it.
        EXPECT_EQ (instance->getActiveEditor() != nullptr, true) << c.name;
    }

    m.mirrorOn = false;
}

TEST_F (ConsoleEditors, openingOnOneConsoleClosesTheOthersEditorAndWindow)
{
    load (12, 0);
    auto& second = openSecond();

    // openPluginWindow takes no slot argument; it works from the selected strip and slot, which
    // therefore have to be set first.
    m.selectedStrip = 12;
    m.selectedSlot = 0;
    second.openPluginWindow();
    ASSERT_NE (second.getPluginWindow(), nullptr);
    EXPECT_EQ (m.editorSurfaceOwner, &second);

    // Opening the same slot here takes the role from the second console, and the window that
    // console had opened goes with it.
    console.openSlotEditor (12, 0);
    EXPECT_EQ (second.getPluginWindow(), nullptr);
    EXPECT_EQ (m.editorSurfaceOwner, &console);
    EXPECT_TRUE (shows (console, slot (12, 0).get()));

    second.openSlotEditor (12, 0);
    EXPECT_FALSE (console.getEditorSurface().hasEditor());
    EXPECT_TRUE (shows (second, slot (12, 0).get()));

    // Nothing opens while a job or a scan runs.
    for (bool* flag : {&m.rackBusy, &m.scanBusy})
    {
        *flag = true;
        console.openSlotEditor (12, 0);
        console.openRackSlot (12, 0);
        EXPECT_EQ (m.editorSurfaceOwner, &second);
        *flag = false;
    }
}

TEST_F (ConsoleEditors, closingTheSecondMonitorOrALayerFromTheSurfaceClosesThePluginWindow)
{
    load (5, 0);
    m.selectedStrip = 5;
    m.selectedSlot = 0;

    auto& second = openSecond();
    second.openPluginWindow();
    ASSERT_NE (second.getPluginWindow(), nullptr);
    console.getCompleteViewWindow()->closeButtonPressed();
    EXPECT_EQ (second.getPluginWindow(), nullptr) << "no plug-in window outlives its monitor";

    // A layer from the MIDI surface, on whichever console holds the window.
    GenericMidiMapping layerRow;
    layerRow.type = 2;
    layerRow.action = 105;

    // The list is built before the first pass, so the second monitor, closed above, is open again
    // for both holders, this time not in its channel view.
    for (auto* holder : {&console, &openSecond (false)})
    {
        m.selectedStrip = 5;
        m.selectedSlot = 0;
        holder->openPluginWindow();
        ASSERT_NE (holder->getPluginWindow(), nullptr);

        console.runExtendedMidiAction (layerRow, 0, true);
        // The layer change arrives through the message loop. Both consoles are then expected on
        // layer 5, since the layer is common to them.
        velktest::pumpUntil ([&] { return console.getCurrentLayer() == 5; }, 2000);
        EXPECT_EQ (second.getCurrentLayer(), 5);
        EXPECT_EQ (holder->getPluginWindow(), nullptr) << (holder == &console ? "main window" : "second monitor");

        // Back to layer 0, so that the next pass sees a real change to layer 5 and not one that
        // already holds.
        console.selectLayer (0);
    }
}

TEST_F (ConsoleEditors, aRackButtonOfTheChannelDeckOpensAnEditorThatTheNextTickKeeps)
{
    load (2, 0);
    load (2, 3);
    m.selectedStrip = 2;
    m.selectedSlot = 0;
    console.setDeckView (Console::channelDeck);
    auto& surface = console.getEditorSurface();
    ASSERT_TRUE (shows (console, slot (2, 0).get()));

    // Only the test's ticks follow from here.
    console.stopTimer();
    // Rack button 3 stands for slot 3 of the selected strip. The click is delivered by a message,
    // hence the pump.
    console.getSurface().getRackButtons()[3].triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return shows (console, slot (2, 3).get()); }, 2000));
    EXPECT_FALSE (console.isChannelView()) << "the deck shows it";
    EXPECT_EQ (m.selectedSlot, 3);

    // A SafePointer turns null when its component is deleted, so an editor rebuilt by a tick is
    // noticed even if the new one landed at the same address.
    juce::Component::SafePointer<juce::Component> editor (surface.getEditor());
    tickAt (40);
    tickAt (80);
    EXPECT_NE (editor.getComponent(), nullptr) << "the follow leaves the editor just opened alone";
    EXPECT_EQ (surface.getEditor(), editor.getComponent());
}

// A jog left holding a parameter of an editor that is no longer in front of
// it would move that parameter unseen.
TEST_F (ConsoleEditors, openingAnEditorOrLosingTheRoleLetsTheJogGo)
{
    load (4, 0);
    auto& parameter = *slot (4, 0)->getParameters()[0];
    auto& jog = console.getJogControls();

    // A gesture without a change of value is enough to make the jog take the parameter, so the
    // value stays as it was for the last check.
    const auto grab = [&]
    {
        parameter.beginChangeGesture();
        parameter.endChangeGesture();
    };

    console.openSlotEditor (4, 0);
    tickAt (40);
    grab();
    tickAt (80);
    ASSERT_EQ (jog.getJogIndex(), 0);
    ASSERT_TRUE (jog.getSlider().isEnabled());

    // Opening the very same slot again still lets go, though the instance has not changed. The
    // tick after it must not bring the old grab back.
    console.openSlotEditor (4, 0);
    EXPECT_EQ (jog.getJogIndex(), -1) << "opening starts afresh";
    EXPECT_FALSE (jog.getSlider().isEnabled());
    tickAt (120);
    EXPECT_EQ (jog.getJogIndex(), -1) << "nothing grabbed since";

    grab();
    tickAt (160);
    ASSERT_EQ (jog.getJogIndex(), 0);

    // The second monitor takes the editor; the main window's jog lets go.
    auto& second = openSecond();
    second.openSlotEditor (4, 0);
    ASSERT_EQ (m.editorSurfaceOwner, &second);
    EXPECT_EQ (jog.getJogIndex(), -1);
    EXPECT_FALSE (jog.getSlider().isEnabled());
    tickAt (200);
    EXPECT_EQ (jog.getJogIndex(), -1);

    const float before = parameter.getValue();
    // The same call takes a held parameter down to 0 in the LinksAndJog tests. Here the jog holds
    // nothing, so the value must stay as it was.
    jog.getSlider().onChange (-90.0f);
    EXPECT_FLOAT_EQ (parameter.getValue(), before) << "the idle screen's jog moves nothing";
}

TEST_F (ConsoleEditors, theRoleHolderNeverMirrorsItselfAndMirrorReadsItsState)
{
    load (14, 0);
    auto& second = openSecond();
    auto& mirrorButton = console.getMirrorButton();
    EXPECT_EQ (mirrorButton.getButtonText(), "MIRROR OFF");
    EXPECT_EQ (mirrorButton.getBounds(),
               ConsoleLayout (console.getWidth(), console.getHeight(), 0, false, 1).topBar (ConsoleLayout::mirrorOff));
    EXPECT_TRUE (mirrorButton.getTooltip().startsWith ("Experimental visible GUI mirror"));

    console.openSlotEditor (14, 0);
    mirrorButton.triggerClick();
    velktest::pump (20);
    EXPECT_TRUE (m.mirrorOn);
    EXPECT_EQ (mirrorButton.getButtonText(), "MIRROR ON");
    EXPECT_TRUE (mirrorButton.getToggleState());
    EXPECT_EQ (console.getScreenMirror().getSource(), nullptr) << "the holder of the role";
    EXPECT_FALSE (console.getScreenMirror().isVisible());

    // The second console does not own the editor, so it could mirror. It still gets no source,
    // because the main console's surface is not on screen in this test.
    second.syncMirror();
    EXPECT_EQ (second.getScreenMirror().getSource(), nullptr) << "the holder's surface is not on screen";

    // Busy: no mirror either; and with MIRROR off none.
    m.mirrorOn = false;
    // The flag was written straight into the model, so the button's text catches up only through
    // this sync.
    second.syncMirror();
    EXPECT_EQ (second.getMirrorButton().getButtonText(), "MIRROR OFF");
    EXPECT_FALSE (second.getScreenMirror().isVisible());
}

TEST_F (ConsoleEditors, stopMirrorEndsThePhonesPluginViewSession)
{
    auto& server = console.getRemoteServer();
    // The generation numbers the phones' session. The frame is published under the current number,
    // and ending the session must raise it by exactly one.
    const auto before = server.getGeneration();
    server.publishFrameText ("{\"frame\":1}", before);
    // Gives stopMirror a source to drop; without one the null check below would prove nothing.
    console.getRemoteMirror().setSource (&console.getEditorSurface());

    console.stopMirror();
    EXPECT_EQ (server.getGeneration(), before + 1);
    EXPECT_EQ (console.getRemoteMirror().getSource(), nullptr);
    EXPECT_FALSE (console.getRemoteMirror().isPressed());
}

TEST (NativePluginMirror, capturesAreNeverEnlargedAndLimitedTo900OnScreenAnd720ForPhones)
{
    struct Case
    {
        int w, h;
        bool remote;
        juce::Point<int> size;
    };

    // The width limit sets the scale for both sides: 1800 to 900 is a half, giving 900 x 500, and
    // 1800 to 720 is 0.4, giving 720 x 400. 400 x 300 is under both limits and stays. 5000 x 1
    // would shrink to a height of 0.18, which is held at 1.
    const Case cases[] = {
        {1800, 1000, false, {900, 500}}, {1800, 1000, true, {720, 400}}, {400, 300, false, {400, 300}},
        {400, 300, true, {400, 300}},    {5000, 1, false, {900, 1}},     {1, 1, true, {1, 1}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (nativeUI::NativePluginMirror::captureSize (c.w, c.h, c.remote), c.size) << c.w << " " << c.remote;
}
