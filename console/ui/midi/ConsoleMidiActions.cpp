// What MIDI rows and USER KEYs can do: action and target names, the
// extended and posted actions, and the USER KEYS assignment menus.
// Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/mixing/MeterOverviewWindow.h"
#include "ui/text/PopupMenus.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/widgets/UserKeyLabels.h"

namespace nativeUI
{
namespace
{
// Action numbers are turned into names here, and into effects. runExtendedMidiAction carries out
// holds, encoder modes, strip values and mute-all at once; what it does not know goes through
// postMidiAction to the message queue, where runPostedMidiAction opens or hides windows, changes
// decks and layers or runs a USER KEY. The name tables are indexed by action number, so their
// order has to agree with the numbers tested in the code. The two menus at the end store one code
// per USER KEY in the model.
void click (juce::Button* button)
{
    if (button != nullptr && button->onClick)
        button->onClick();
}

// The index is the action number itself. The empty first entry keeps the numbers aligned, as
// actions start at 1.
const char* const baseNames[] = {"",        "Fader",  "Pan",           "Mute",      "PFL / AFL",     "Send",
                                 "Tap",     "Select", "Bank previous", "Bank next", "Send On Fader", "Clear Solo",
                                 "Channel", "Show",   "Patch",         "Setup"};

// Entry n names action 38 + n, so 59 reads entry 21, "TALK / hold". Inserting a name in the middle
// would shift all later ones away from their actions.
const char* const extendedNames[] = {"PAN CENTER",
                                     "SEND LINK / channel toggle",
                                     "CLEAR SEND LINKED",
                                     "OPEN MIXER",
                                     "OPEN KEYBOARD",
                                     "FULLSIZE / WINDOW",
                                     "SELECT PREVIOUS",
                                     "SELECT NEXT",
                                     "SEND DESTINATION PREVIOUS",
                                     "SEND DESTINATION NEXT",
                                     "PLUGIN SLOT PREVIOUS",
                                     "PLUGIN SLOT NEXT",
                                     "OPEN SENDS",
                                     "COPY RACK + SEND",
                                     "PASTE RACK + SEND",
                                     "COPY PLUGIN",
                                     "PASTE PLUGIN",
                                     "OPEN PLUGIN LIST",
                                     "MUTE ALL toggle",
                                     "MUTE ALL ON",
                                     "MUTE ALL OFF",
                                     "TALK / hold",
                                     "OPEN SCENE BANK",
                                     "FADER UP",
                                     "FADER DOWN",
                                     "TRIM RESET",
                                     "ROUTING DECK",
                                     "INPUT DECK",
                                     "RACK DECK",
                                     "CHANNEL DECK",
                                     "SEND LINK / bus assignments",
                                     "SEND LINK / channel assignments",
                                     "CLOSE SETTINGS WINDOW",
                                     "ENCODERS: PAN",
                                     "ENCODERS: TRIM",
                                     "ENCODERS: SEND",
                                     "ENCODERS: PLUGIN",
                                     "ENCODER / current assignment",
                                     "JOG / selected fader",
                                     "FINE CONTROL / hold",
                                     "FINE CONTROL toggle",
                                     "EDIT CUSTOM LAYER",
                                     "GAIN / physical headamp",
                                     "PHANTOM +48V / confirm toggle",
                                     "ENCODERS: HA GAIN"};

// The index is the action number minus 100, the same value that runPostedMidiAction passes to
// selectLayer: action 104 is "GROUP".
const char* const layerNames[] = {"INPUT 1-16", "INPUT 17-32", "INPUT 33-48", "CUSTOM", "GROUP", "BUS 1-10",
                                  "BUS 11-20",  "FX",          "MATRIX",      "MASTER", "DCA"};

// The USER KEY menu items 2-11 are codes 1-10.
const char* const keyCodeNames[] = {"TAP",   "CLR SOLO", "MUTE ALL",  "CHANNEL",     "SHOW",
                                    "PATCH", "SETUP",    "MONO MUTE", "PHONES MUTE", "SELECT MUTE"};
} // namespace

juce::String Console::actionName (int action)
{
    if (action >= 1 && action <= 15)
        return baseNames[action];

    // Action 16 is shown as User Key 1 and action 31 as User Key 16.
    if (action >= 16 && action <= 31)
        return "User Key " + juce::String (action - 15);

    if (action == 32)
        return "Meters";

    if (action == 33)
        return "Trim";

    if (action == 34)
        return "Polarity";

    if (action == 35)
        return "Assign LR";

    if (action == 36)
        return "Plugin On/Off";

    if (action == 37)
        return "Plugin Parameter";

    return extendedActionName (action);
}

juce::String Console::extendedActionName (int action)
{
    if (action >= 38 && action <= 82)
        return extendedNames[action - 38];

    if (action >= 100 && action <= 110)
        return juce::String ("LAYER / ") + layerNames[action - 100];

    // Numbers without a name, such as 83 to 99, give an empty string.
    return {};
}

// Targets share one number range: strips first, DCAs from 99 to 106, then 107 for the selected
// channel and 108 to 115 for the eight bank positions. The last two kinds get a fixed label,
// because the strip behind them changes with the selection or the bank; 108 reads "Bank strip 1".
juce::String Console::midiTargetLabel (int target) const
{
    const auto& m = model();

    if (target >= 0 && target < StripIds::numStrips)
        return m.strips[(size_t)target].name;

    if (target >= 99 && target <= 106)
        return m.dcas[(size_t)(target - 99)].name;

    if (target == 107)
        return "Selected channel";

    if (target >= 108 && target <= 115)
        return "Bank strip " + juce::String (target - 107);

    return {};
}

// Only actions 59 and 77 look at pressed; the others act on each call. The target s may be out of
// range, so each branch that uses it as an index tests it first.
void Console::runExtendedMidiAction (const GenericMidiMapping& row, int s, bool pressed)
{
    auto& m = model();
    auto& e = *engine;
    const int a = row.action;
    const bool strip = s >= 0 && s < StripIds::numStrips;

    if (a == 81)
    {
        if (s >= 0 && s < StripIds::numInputs)
        {
            followHeadAmpSource (s);
            juce::Component::SafePointer<Console> safe (this);
            // The confirmation runs from the message queue, after the MIDI handling has returned.
            // The channel is captured by value and the console is checked again, as it may have
            // been deleted meanwhile.
            juce::MessageManager::callAsync (
                [safe, s]
                {
                    if (safe != nullptr)
                        safe->confirmLinkedPhantom (s);
                });
        }
        return;
    }

    if (a == 59)
    {
        // Talk opens only with running audio, mute-all off and a configured talk path.
        const bool ready = m.audioRunning && !m.muteAll && talkReady();

        if (pressed && ready)
        {
            m.talkHold = true;
            e.talkActive.exchange (true);
        }
        else
        {
            // A release ends a held talk unless the TALK button latches it.
            m.talkHold = false;
            // A press that is not ready ends up here too and closes talk. With the TALK button
            // down, a release leaves talk open as long as the conditions still hold.
            e.talkActive.exchange (ready && consoleButtons[talkButton]->isDown());
        }

        if (pressed && !talkReady())
            setStatus ("Configure TALK input/output in SETUP first");

        return;
    }

    if (a == 77)
    {
        midi.midiFineHold = pressed;
        return;
    }

    if (a == 78)
    {
        midi.midiFineToggle = !midi.midiFineToggle;
        return;
    }

    if ((a >= 71 && a <= 74) || a == 82)
    {
        // Actions 71 to 74 give modes 0 to 3. Action 82 lies outside that run, so its mode 4 is
        // set by hand.
        midi.midiEncoderMode = a == 82 ? 4 : a - 71;

        // Rings are sent again and absolute controls catch the new parameter.
        for (auto& r : midi.genericMappings.rows)
        {
            r.lastSent = -1;
            r.pickupLast = r.pickupValue = -1.0f;
            r.pickedUp = false;
        }
        return;
    }

    // Without a valid strip these actions fall through to the switch and are posted, where
    // runPostedMidiAction has no case for them.
    if (strip && (a == 38 || a == 39 || a == 61 || a == 62 || a == 63))
    {
        auto& st = m.strips[(size_t)s];

        if (a == 38 || a == 63)
        {
            (a == 38 ? st.pan : st.trim) = 0.0f;
            applyStrip (s);
            refreshStripViews (s);
        }
        else if (a == 39)
        {
            auto& linked = mixingWindows.sendOnFader.linkedChannels[(size_t)s];
            linked = !linked;
            refreshStripViews (-1);
        }
        else
        {
            // The row is copied and turned into a Fader row, so that mappingValue returns the
            // strip's fader position on the 0 to 100 scale. The original row keeps its own action.
            auto fader = row;
            fader.action = 1;
            const float step = midiFine() ? 0.1f : 1.0f;
            const float current = mappingValue (fader, s);
            // A step is 1, or 0.1 in fine mode, and stops at the ends: 99.5 plus 1 gives 100.
            setFader (s, juce::jlimit (0.0f, 100.0f, current + (a == 61 ? step : -step)));
        }
        return;
    }

    switch (a)
    {
    case 40:
        clearLinked();
        return;
    case 44:
    case 45:
        // The selection stops at the first and last strip and does not wrap around.
        selectChannel (juce::jlimit (0, StripIds::numStrips - 1, m.selectedStrip + (a == 44 ? -1 : 1)));
        return;
    case 46:
    case 47:
    {
        // The item's change action runs even when the limit kept the item.
        const int item = juce::jlimit (1, 40, mixingWindows.sendOnFaderBox.getSelectedId() + (a == 46 ? -1 : 1));
        // The box is set without notification because onChange is called by hand below; otherwise
        // a changed item would run it twice.
        mixingWindows.sendOnFaderBox.setSelectedId (item, juce::dontSendNotification);

        if (mixingWindows.sendOnFaderBox.onChange)
            mixingWindows.sendOnFaderBox.onChange();
        return;
    }
    case 48:
    case 49:
        // The slot stops at both ends, and the rack, the channel deck and the slot editor are then
        // brought in line with it.
        m.selectedSlot = juce::jlimit (0, StripIds::numSlots - 1, m.selectedSlot + (a == 48 ? -1 : 1));
        refreshRack();
        forgetChannelDeck();
        syncSelectedSlotEditor();
        return;
    case 56:
    case 57:
    case 58:
        // Action 56 flips the state, 57 turns it on, and 58 turns it off because the last
        // comparison is false.
        m.muteAll = a == 56 ? !m.muteAll : a == 57;

        // Muting everything also ends a running talk, and the ready test of action 59 keeps it
        // from starting again until the mute is lifted.
        if (m.muteAll)
        {
            m.talkHold = false;
            e.talkActive.exchange (false);
        }

        // The hold also stays on while audio is not running, so lifting the mute cannot release a
        // stopped engine.
        e.engineHold.exchange (!m.audioRunning || m.muteAll);
        consoleButtons[muteAllButton]->setToggleState (m.muteAll, juce::dontSendNotification);
        return;
    default:
        postMidiAction (a, s);
        return;
    }
}

void Console::postMidiAction (int action, int s)
{
    juce::Component::SafePointer<Console> safe (this);
    juce::MessageManager::callAsync (
        [safe, action, s]
        {
            // The pointer is null when the console was deleted before the message arrived, and the
            // action is then dropped.
            if (auto* c = safe.getComponent())
                c->runPostedMidiAction (action, s);
        });
}

void Console::runPostedMidiAction (int a, int s)
{
    // Layers are handled before the window check, so pressing the same layer action again simply
    // selects that layer again.
    if (a >= 100 && a <= 110)
    {
        selectLayer (a - 100);
        return;
    }

    // A second press hides what the first opened.
    if (closeFunctionPage (a))
        return;

    switch (a)
    {
    case 12:
        click (&channelButton);
        break;
    case 13:
        showSessionMenu();
        break;
    case 14:
        showPatch();
        break;
    case 15:
        showSetup();
        break;
    case 32:
        showMeters();
        break;
    case 41:
        click (&mixerButton);
        break;
    case 42:
        showKeyboard();
        break;
    case 43:
        toggleFullSize();
        break;
    case 50:
        // This is the one posted action that uses the target, and it needs a real strip.
        if (s >= 0 && s < StripIds::numStrips)
            showSends (s);
        break;
    case 51:
        copyRack();
        break;
    case 52:
        pasteRackState();
        break;
    case 53:
        copyPlugin();
        break;
    case 54:
        pastePluginState();
        break;
    case 55:
        showPluginList();
        break;
    case 60:
        showSceneBank();
        break;
    case 68:
    case 69:
        showSendLinked (a == 68);
        break;
    case 70:
        // The windows are hidden, not destroyed, and either pointer may be null.
        if (pageWindows.window != nullptr)
            pageWindows.window->setVisible (false);
        if (mixingWindows.sendsWindow != nullptr)
            mixingWindows.sendsWindow->setVisible (false);
        break;
    case 79:
        editCustom();
        break;
    case 64:
    case 65:
    case 66:
    case 67:
    {
        // The order must match actions 64 to 67, as the action number is the index: 66 picks
        // rackDeck.
        static constexpr int views[] = {routingDeck, inputDeck, rackDeck, channelDeck};
        setDeckView (views[a - 64]);
        break;
    }
    default:
        // USER KEYs are counted from 0 here, so action 16 runs key 0, the one shown as User Key 1.
        if (a >= 16 && a <= 31)
            runUserKey (a - 16);
        break;
    }
}

// True means a window was open for this action and is now hidden, which tells runPostedMidiAction
// to stop instead of opening it again. With nothing to hide the result is false and the action
// goes on.
bool Console::closeFunctionPage (int action)
{
    switch (openFunctionWindow (action, functionPageWindows()))
    {
    case FunctionWindow::page:
        pageWindows.window->setVisible (false);
        return true;
    case FunctionWindow::meters:
        mixingWindows.metersWindow->setVisible (false);
        return true;
    case FunctionWindow::keyboard:
        keyboard.hide();
        return true;
    case FunctionWindow::sends:
        mixingWindows.sendsWindow->setVisible (false);
        return true;
    case FunctionWindow::none:
        break;
    }

    return false;
}

void Console::configureKeys()
{
    juce::PopupMenu menu;

    // Item numbers start at 1 because a popup menu returns 0 when it is dismissed; the key index
    // is the result minus 1.
    for (int n = 1; n <= StripIds::numUserKeys; ++n)
        menu.addItem (n, "USER KEY " + juce::String (n) + " / " + userKeyLabel (model().userKeys[(size_t)n - 1], model()));

    juce::Component::SafePointer<Console> safe (this);
    PopupMenus::show (menu, juce::PopupMenu::Options().withTargetComponent (userKeysButton),
                      [safe] (int result)
                      {
                          if (safe != nullptr && result >= 1 && result <= StripIds::numUserKeys)
                              safe->configureKey (result - 1);
                      });
}

void Console::configureKey (int key)
{
    if (key < 0 || key >= StripIds::numUserKeys)
        return;

    const auto& m = model();
    juce::PopupMenu menu, strips, dcas;
    menu.addItem (1, "UNASSIGNED");

    for (int i = 0; i < 10; ++i)
        menu.addItem (i + 2, keyCodeNames[i]);

    // Item numbers are always the stored code plus 1: strips begin at 101 and DCAs at 201. There
    // must be no more than 100 strips, or their numbers would run into those of the DCAs.
    for (int id = 0; id < StripIds::numStrips; ++id)
        strips.addItem (101 + id, m.strips[(size_t)id].name);

    for (int d = 0; d < StripIds::numDcas; ++d)
        dcas.addItem (201 + d, m.dcas[(size_t)d].name);

    menu.addSubMenu ("MUTE STRIP", strips);
    menu.addSubMenu ("MUTE DCA", dcas);

    juce::Component::SafePointer<Console> safe (this);
    PopupMenus::show (menu, juce::PopupMenu::Options().withTargetComponent (consoleButtons[firstUserKeyButton + key]),
                      [safe, key] (int result)
                      {
                          // Dismissing the menu keeps the key's present assignment. Clearing it
                          // takes the UNASSIGNED item, which stores 0.
                          if (safe == nullptr || result <= 0)
                              return;

                          // Choosing the DCA with index 2 returns 203 and stores code 202; "TAP"
                          // returns 2 and stores 1.
                          safe->model().userKeys[(size_t)key] = result - 1;

                          if (safe->surface != nullptr)
                              safe->surface->refreshUserKeys();
                      });
}

} // namespace nativeUI
