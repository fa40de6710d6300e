// The action vocabulary: names, the extended actions, posted actions that
// outlive their console, and the USER KEYS menus.

#include "MidiConsoleTestSupport.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/mixing/MeterOverviewWindow.h"
#include "ui/pages/RoutingDialog.h"

#include <functional>

namespace
{
using nativeUI::Console;
using velktest::MidiConsoleTest;

// Runs the message loop for a fixed time. Posted calls, triggered clicks and asynchronous
// notifications are delivered only while it runs, so an expectation checked before the pump would
// still see the old state.
void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Enters the action code below the receive path: no message is built or matched, and the strip
// handed to run is an already resolved target, 0 to 98 for a strip and from 99 for a DCA.
class MidiActions : public MidiConsoleTest
{
public:
    // Runs an action as the dispatch does, then lets posted calls run.
    void run (int action, int strip, bool pressed = true)
    {
        // Only type and action are filled in. The target goes in as a separate argument, so the
        // row's own address and target keep their defaults.
        GenericMidiMapping row;
        row.type = 2;
        row.action = action;
        console.runExtendedMidiAction (row, strip, pressed);
        pumpFor (50);
    }
};

// Every item of a menu and its submenus, with the submenu's name as prefix.
void collect (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<std::pair<int, juce::String>>& out)
{
    // The iterator is not asked to recurse, so submenus are walked by hand to learn their names. A
    // submenu's own entry is not listed, but a separator would be, and would count towards the
    // size. The prefix is replaced at each level, not extended, so an item two levels down carries
    // only the innermost name.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.subMenu != nullptr)
            collect (*item.subMenu, item.text + "/", out);
        else
            out.push_back ({item.itemID, prefix + item.text});
    }
}
} // namespace

TEST (MidiActionNames, NamesEveryActionAndTarget)
{
    // Picks the ends of each id range and the gaps around them. User keys are id minus 15 when
    // counted from 1, so 23 is key 8 and 31 is key 16. Ids 83, 99 and 111 lie just outside a named
    // range and must give an empty name, as 0 does.
    const std::pair<int, const char*> names[] = {
        {0, ""},
        {1, "Fader"},
        {4, "PFL / AFL"},
        {16, "User Key 1"},
        {23, "User Key 8"},
        {31, "User Key 16"},
        {32, "Meters"},
        {37, "Plugin Parameter"},
        {38, "PAN CENTER"},
        {59, "TALK / hold"},
        {81, "PHANTOM +48V / confirm toggle"},
        {82, "ENCODERS: HA GAIN"},
        {83, ""},
        {99, ""},
        {100, "LAYER / INPUT 1-16"},
        {105, "LAYER / BUS 1-10"},
        {110, "LAYER / DCA"},
        {111, ""},
    };

    for (auto [id, name] : names)
        EXPECT_EQ (Console::actionName (id), name) << id;

    // The extended lookup covers fewer ids than actionName: 37 has a name above but is empty here,
    // while 64 is known to it.
    EXPECT_EQ (Console::extendedActionName (37), "");
    EXPECT_EQ (Console::extendedActionName (64), "ROUTING DECK");
}

TEST_F (MidiActions, TargetLabelsFollowTheStripAndDcaNames)
{
    m.strips[5].name = "Kick";
    m.dcas[0].name = "Drums";

    // Targets share one number space: strips come first, 99 is DCA index 0, 107 follows the
    // selection, and from 108 they are positions in the surface's bank, so 110 is 110 - 107 = bank
    // strip 3.
    EXPECT_EQ (console.midiTargetLabel (5), "Kick");
    EXPECT_EQ (console.midiTargetLabel (99), "Drums");
    EXPECT_EQ (console.midiTargetLabel (107), "Selected channel");
    EXPECT_EQ (console.midiTargetLabel (108), "Bank strip 1");
    EXPECT_EQ (console.midiTargetLabel (110), "Bank strip 3");
}

TEST_F (MidiActions, ExtendedActionsChangeWhatTheirNamesSay)
{
    // The cases run in order on one console, so what one leaves behind is the starting point of
    // the next. A new case should set the state it depends on.
    struct Case
    {
        const char* what;
        std::function<void (MidiActions&)> run;
    };

    const Case cases[] = {
        {"PAN CENTER and TRIM RESET",
         [] (MidiActions& t)
         {
             // Both values start away from neutral, so that a reset that did nothing would show.
             t.m.strips[3].pan = 0.4f;
             t.m.strips[3].trim = 6.0f;
             t.run (38, 3);
             t.run (63, 3);
             EXPECT_FLOAT_EQ (t.m.strips[3].pan, 0.0f);
             EXPECT_FLOAT_EQ (t.m.strips[3].trim, 0.0f);
             t.m.dcas[0].fader = 40.0f;
             t.run (38, 99);
             EXPECT_FLOAT_EQ (t.m.dcas[0].fader, 40.0f) << "nothing on a DCA";
         }},
        {"SEND LINK toggle and CLEAR SEND LINKED",
         [] (MidiActions& t)
         {
             t.run (39, 7);
             EXPECT_TRUE (t.console.sendOnFader().linkedChannels[7]);
             t.run (40, 7);
             EXPECT_FALSE (t.console.sendOnFader().linkedChannels[7]);
         }},
        {"SELECT PREVIOUS and NEXT stay within 0 to 98",
         [] (MidiActions& t)
         {
             // The strip argument stays 0 throughout, yet NEXT at 98 stays at 98 instead of going
             // to 1: these actions step from the current selection, not from the target they are
             // given.
             t.console.selectChannel (0);
             t.run (44, 0);
             EXPECT_EQ (t.m.selectedStrip, 0);
             t.run (45, 0);
             EXPECT_EQ (t.m.selectedStrip, 1);
             t.console.selectChannel (98);
             t.run (45, 0);
             EXPECT_EQ (t.m.selectedStrip, 98);
         }},
        {"SEND DESTINATION NEXT on item 40 stays on 40 and still runs the change action",
         [] (MidiActions& t)
         {
             auto& box = t.console.getSendOnFaderBox();
             // Selected silently, so that the count below starts from the action and not from this
             // setup.
             box.setSelectedId (40, juce::dontSendNotification);
             int changes = 0;
             auto previous = box.onChange;
             // Wraps the console's own handler instead of replacing it, so the change still takes
             // its usual effect while it is counted.
             box.onChange = [&]
             {
                 ++changes;
                 if (previous)
                     previous();
             };
             t.run (47, 0);
             EXPECT_EQ (box.getSelectedId(), 40);
             // A combo box does not notify when it is given the id it already has, so a count of 1
             // at the end of the list means the action runs the handler itself.
             EXPECT_EQ (changes, 1);
             t.run (46, 0);
             EXPECT_EQ (box.getSelectedId(), 39);
             // The counting handler refers to locals of this case, and the box outlives them. Left
             // in place, it would use a dead counter on the next change.
             box.onChange = previous;
         }},
        {"PLUGIN SLOT PREVIOUS and NEXT stay within 0 to 7",
         [] (MidiActions& t)
         {
             t.m.selectedSlot = 7;
             t.run (49, 0);
             EXPECT_EQ (t.m.selectedSlot, 7);
             t.run (48, 0);
             EXPECT_EQ (t.m.selectedSlot, 6);
         }},
        {"MUTE ALL ON ends a held talk; OFF releases the engine hold only with audio running",
         [] (MidiActions& t)
         {
             // The held talk is written straight into the model, because the TALK action does not
             // switch on with audio stopped, as the next case shows.
             t.m.talkHold = true;
             t.run (57, 0);
             EXPECT_TRUE (t.m.muteAll);
             EXPECT_FALSE (t.m.talkHold);
             EXPECT_TRUE (t.console.getEngine().engineHold.load());
             EXPECT_TRUE (t.console.consoleButton (Console::muteAllButton).getToggleState());
             t.run (58, 0);
             EXPECT_FALSE (t.m.muteAll);
             // Mute all and the engine hold are separate states. With audio stopped, OFF clears
             // the first and leaves the second set, so a test must not take one for the other.
             EXPECT_TRUE (t.console.getEngine().engineHold.load()) << "audio is not running";
             t.run (56, 0);
             EXPECT_TRUE (t.m.muteAll);
         }},
        {"TALK / hold with audio stopped switches nothing on and says what is missing",
         [] (MidiActions& t)
         {
             // The press is refused before it sets either the model's hold or the engine's flag,
             // so the release that follows has nothing to undo and must not switch talk on.
             t.run (59, 0, true);
             EXPECT_FALSE (t.m.talkHold);
             EXPECT_FALSE (t.console.getEngine().talkActive.load());
             EXPECT_EQ (t.console.getStatusLabel().getText(), "Configure TALK input/output in SETUP first");
             t.run (59, 0, false);
             EXPECT_FALSE (t.console.getEngine().talkActive.load());
         }},
        {"FADER UP and DOWN step by 1, by 0.1 with fine control, within 0 to 100",
         [] (MidiActions& t)
         {
             // A hold lasts only while a surface input is open.
             ASSERT_TRUE (t.connect());
             // Starts half a step below the top: 99.5 + 1 is cut to 100, and the next step down
             // gives 99, not 98.5, because it counts from the clamped value.
             t.console.setFader (2, 99.5f);
             t.run (61, 2);
             EXPECT_FLOAT_EQ (t.m.strips[2].fader, 100.0f);
             t.run (62, 2);
             EXPECT_FLOAT_EQ (t.m.strips[2].fader, 99.0f);
             // Action 77 is fine control while held, so it needs both the press and the release.
             // Action 78 is a toggle and changes state on each press.
             t.run (77, 0, true);
             t.run (62, 2);
             // 99 - 0.1 has no exact float value, hence the tolerance.
             EXPECT_NEAR (t.m.strips[2].fader, 98.9f, 1e-4f);
             t.run (77, 0, false);
             t.run (78, 0);
             EXPECT_TRUE (t.console.midiFine());
             t.run (78, 0);
             EXPECT_FALSE (t.console.midiFine());
         }},
        {"ENCODERS set the mode and reset every row's takeover",
         [] (MidiActions& t)
         {
             // The arguments of midiRow are type, channel, number, target and action, so this is
             // CC 30 on channel 1 with the encoder action 75.
             t.useRows ("[" + velktest::midiRow (1, 1, 30, 0, 75) + "]");
             auto& row = t.console.midi.genericMappings.rows[0];

             // Mode 0 comes last, so that each step is a real change of mode and the console is
             // left in its starting mode.
             for (auto [action, mode] : {std::pair<int, int>{72, 1}, {73, 2}, {74, 3}, {82, 4}, {71, 0}})
             {
                 // Made stale again for each action, otherwise only the first would have to prove
                 // that it resets the row.
                 row.lastSent = 9;
                 row.pickedUp = true;
                 t.run (action, 0);
                 EXPECT_EQ (t.console.midi.midiEncoderMode, mode) << action;
                 EXPECT_EQ (row.lastSent, -1);
                 EXPECT_FALSE (row.pickedUp);
             }
         }},
        {"posted: deck views, layers and the mixer button",
         [] (MidiActions& t)
         {
             t.run (64, 0);
             EXPECT_EQ (t.console.getDeckView(), Console::routingDeck);
             t.run (65, 0);
             EXPECT_EQ (t.console.getDeckView(), Console::inputDeck);
             t.run (66, 0);
             EXPECT_EQ (t.console.getDeckView(), Console::rackDeck);
             t.run (67, 0);
             EXPECT_EQ (t.console.getDeckView(), Console::channelDeck);
             // Layer actions count from 100, so 104 is layer index 4.
             t.run (104, 0);
             EXPECT_EQ (t.console.getCurrentLayer(), 4);
             t.run (12, 0);
             EXPECT_TRUE (t.console.isChannelView());
             t.run (41, 0);
             EXPECT_FALSE (t.console.isChannelView());
         }},
        {"posted: OPEN SCENE BANK toggles the page; CLOSE SETTINGS WINDOW hides it",
         [] (MidiActions& t)
         {
             t.run (60, 0);
             ASSERT_NE (t.console.getPageWindow(), nullptr);
             EXPECT_TRUE (t.console.getPageWindow()->isVisible());
             t.run (60, 0);
             EXPECT_FALSE (t.console.getPageWindow()->isVisible());
             // Opened once more so that the close action has a visible window to hide.
             t.run (60, 0);
             EXPECT_TRUE (t.console.getPageWindow()->isVisible());
             t.run (70, 0);
             EXPECT_FALSE (t.console.getPageWindow()->isVisible());
         }},
        {"posted: OPEN KEYBOARD and Meters toggle their windows",
         [] (MidiActions& t)
         {
             t.run (42, 0);
             ASSERT_NE (t.console.getKeyboardWindow(), nullptr);
             EXPECT_TRUE (t.console.getKeyboardWindow()->isVisible());
             // The second press hides the window but keeps the object, which is why it can still
             // be asked whether it is visible.
             t.run (42, 0);
             EXPECT_FALSE (t.console.getKeyboardWindow()->isVisible());
             t.run (32, 0);
             ASSERT_NE (t.console.getMetersWindow(), nullptr);
             EXPECT_TRUE (t.console.getMetersWindow()->isVisible());
             t.run (32, 0);
             EXPECT_FALSE (t.console.getMetersWindow()->isVisible());
         }},
        {"posted: OPEN SENDS for a strip, toggled",
         [] (MidiActions& t)
         {
             t.run (50, 9);
             ASSERT_NE (t.console.getSendsWindow(), nullptr);
             // Unlike the other windows here, this one belongs to a target, so the strip must
             // travel with the posted call.
             EXPECT_EQ (t.console.getSendsWindowStrip(), 9);
             t.run (50, 9);
             EXPECT_FALSE (t.console.getSendsWindow()->isVisible());
         }},
        {"posted: EDIT CUSTOM LAYER toggles the custom page editor",
         [] (MidiActions& t)
         {
             t.run (79, 0);
             // The editor shares the page window with the scene bank, so the pointer is already
             // set by an earlier case. The window's name is what tells the two pages apart.
             ASSERT_NE (t.console.getPageWindow(), nullptr);
             EXPECT_TRUE (t.console.getPageWindow()->isVisible());
             EXPECT_TRUE (t.console.getPageWindow()->getName().startsWith ("CUSTOM PAGE"));
             t.run (79, 0);
             EXPECT_FALSE (t.console.getPageWindow()->isVisible());
         }},
    };

    for (const auto& c : cases)
    {
        // Names the case in a failure. A failed ASSERT inside a case leaves only that lambda, so
        // the loop goes on with the next one.
        SCOPED_TRACE (c.what);
        c.run (*this);
    }
}

TEST_F (MidiActions, UserKeyActionRunsTheKeyItNames)
{
    // Key codes from 100 mute a strip, here strip 12. Action 23 is key index 23 - 16 = 7, and the
    // target of 0 passed to run plays no part.
    m.userKeys[7] = 100 + 12;
    run (23, 0);
    EXPECT_TRUE (m.strips[12].mute) << "User Key 8 is key index 7";
}

TEST (MidiPostedActions, DoNothingOnceTheConsoleIsGone)
{
    // Built by hand instead of with the fixture, because the console has to be destroyed in
    // mid-test. The recorders are declared first so that they outlive it and catch late dialogs
    // and menus.
    velktest::DialogRecorder dialogs;
    velktest::MenuRecorder menus;
    auto console = std::make_unique<Console> (false, nullptr);
    const int posted[] = {12, 13, 14, 15, 16, 32, 41, 42, 43, 50, 51, 55, 60, 64, 67, 68, 70, 79, 100, 110};
    juce::StringArray rows;

    // Each action gets its own note number, so one message triggers one action.
    for (int i = 0; i < (int)std::size (posted); ++i)
        rows.add (velktest::midiRow (2, 1, i, 3, posted[i]));

    ASSERT_TRUE (console->midi.genericMappings.fromVar (juce::JSON::parse ("[" + rows.joinIntoString (",") + "]")));
    console->midi.midiGeneric = true;

    // The message loop does not run between these calls and the reset below, so whatever they post
    // is still queued when the console is destroyed.
    for (int i = 0; i < (int)std::size (posted); ++i)
        console->receiveGenericMidi (juce::MidiMessage::noteOn (1, i, (juce::uint8)100));

    console.reset();
    // Delivers the leftover calls. One that used the console without checking that it still exists
    // would touch freed memory here.
    pumpFor (100);
    EXPECT_TRUE (dialogs.requests.empty());
    EXPECT_TRUE (menus.menus.empty());
}

TEST_F (MidiActions, UserKeysMenusAssignCodesThroughTheReplaceableMenu)
{
    m.strips[50].name = "Phones";

    // The console's own USER KEYS button opens the menu of the 16 keys.
    auto& keysButton = console.getUserKeysButton();
    ASSERT_TRUE (keysButton.isVisible());
    // A triggered click is asynchronous, so the menu appears only after the pump.
    keysButton.triggerClick();
    pumpFor (50);
    ASSERT_EQ (menus.menus.size(), 1u);
    ASSERT_EQ (menus.menus[0].size(), 16u);
    EXPECT_EQ (menus.targets[0], &keysButton);
    EXPECT_EQ (menus.menus[0][0].text, "USER KEY 1 / ");
    m.userKeys[1] = 1;
    // Item ids in this menu count keys from 1, so 3 is key index 2.
    menus.pick (3);

    // Key 3's assignment menu, at its own button.
    ASSERT_EQ (menus.menus.size(), 2u);
    EXPECT_EQ (menus.targets[1], &console.consoleButton (Console::firstUserKeyButton + 2));
    EXPECT_EQ (menus.menus[1][0].text, "UNASSIGNED");
    EXPECT_EQ (menus.menus[1][10].text, "SELECT MUTE");
    // Item ids are the key code plus one: 151 stores 150, which is 100 + strip 50. The offset
    // keeps 0 free for a dismissed menu, since UNASSIGNED has code 0 and would otherwise look the
    // same.
    menus.pick (151);
    EXPECT_EQ (m.userKeys[2], 150);
    EXPECT_TRUE (console.consoleButton (Console::firstUserKeyButton + 2).getButtonText().contains ("M Phones"));

    // Dismissed: nothing changes; UNASSIGNED stores 0 and the key then asks again.
    console.configureKey (2);
    menus.pick (0);
    EXPECT_EQ (m.userKeys[2], 150);
    console.configureKey (2);
    menus.pick (1);
    EXPECT_EQ (m.userKeys[2], 0);
    const auto before = menus.menus.size();
    // Running a key with code 0 opens its assignment menu instead of doing nothing.
    console.runUserKey (2);
    EXPECT_EQ (menus.menus.size(), before + 1);

    console.configureKeys();
    EXPECT_EQ (menus.menus.back()[1].text, "USER KEY 2 / TAP");
}

TEST_F (MidiActions, KeyAssignmentMenuNamesEveryStripAndDca)
{
    std::vector<std::pair<int, juce::String>> items;
    // Swapped in to walk the whole menu tree. It ignores the result callback, so no key is
    // assigned.
    nativeUI::PopupMenus::Presenter previous = nativeUI::PopupMenus::setPresenter (
        [&] (const juce::PopupMenu& menu, const juce::PopupMenu::Options&, std::function<void (int)>) { collect (menu, {}, items); });

    m.dcas[3].name = "Vox";
    console.configureKey (0);
    // Put back before the first ASSERT, which could return early and leave a presenter that refers
    // to the local list.
    nativeUI::PopupMenus::setPresenter (previous);

    // 11 plain items, then 99 strips and 8 DCAs. Strip ids are 101 + index, so the last is 199.
    // DCA index 3 has id 204, code 203, so the DCA codes start at 200 and not right after the last
    // strip's 198.
    ASSERT_EQ (items.size(), 11u + 99u + 8u);
    EXPECT_EQ (items[11].first, 101);
    EXPECT_EQ (items[11].second, "MUTE STRIP/" + m.strips[0].name);
    EXPECT_EQ (items[11 + 98].first, 199);
    EXPECT_EQ (items[11 + 99 + 3].first, 204);
    EXPECT_EQ (items[11 + 99 + 3].second, "MUTE DCA/Vox");
}
