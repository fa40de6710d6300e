#pragma once

#include "engine/DataFolder.h"
#include "remote/RemoteControlServer.h"
#include "surfaces/headamp/NativeHeadAmp.h"
#include "surfaces/midi/GenericMidiMappingTable.h"
#include "surfaces/midi/NativeMidiSurface.h"
#include "ui/console/FunctionPages.h"
#include "ui/headamp/HeadAmpState.h"
#include "ui/midi/MidiState.h"
#include "ui/mixing/MeterOverview.h"
#include "ui/mixing/MixingState.h"
#include "ui/model/MixerModel.h"
#include "ui/pages/PageWindowState.h"
#include "ui/plugins/PluginViews.h"
#include "ui/remote/RemoteConsoleState.h"
#include "ui/text/ConsoleKeyboard.h"
#include "ui/text/PopupMenus.h"
#include "ui/widgets/NativeDetachButton.h"
#include "ui/widgets/StripActions.h"
#include "ui/x11/WindowPlacementWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class ConsoleAudioEngine;
class PluginScanController;
class StereoParameterLinks;

namespace nativeUI
{
class CompleteConsoleWindow;
class ConsoleLayout;
class ConsoleSurface;
class RoutingDialog;
class DcaStrip;
class InputPanel;
class MeterOverviewWindow;
class NativePluginMirror;
class NativePluginWindow;
class PluginEditorSurface;
class RackControls;
class JogControls;

// The console component and the single owner of the mixer model: every
// change, from any source, ends in its operations, which store into the
// engine's atomics on the message thread with no queue in between.
//
// A primary console (no host) owns the model and creates the engine; a
// secondary console (the complete view on a second monitor) is constructed
// with the primary as host, reaches the primary's model through its access
// pointer and shares the engine, but keeps its own layer, view and controls.
//
// Every public method runs on the message thread. The operations below are
// grouped by feature, each naming the folder of console/ui that implements it;
// a feature's own state is one member, a struct declared in that folder.
class Console final : public juce::Component, public juce::DragAndDropContainer, public juce::Timer
{
public:
    enum ButtonIndex
    {
        titleButton = 0,
        talkButton = 1,
        clearSoloButton = 2,
        tapButton = 3,
        tempoButton = 4,
        showButton = 5,
        patchButton = 6,
        muteAllButton = 7,
        keyboardButton = 8,
        firstUserKeyButton = 9,
        firstLayerButton = 25,
        secondTapButton = 36,
        firstDeckButton = 37,
        numConsoleButtons = 41
    };

    enum DeckView
    {
        inputDeck = 0,
        rackDeck = 1,
        routingDeck = 2,
        channelDeck = 3
    };

    Console (bool persistent, Console* host);
    ~Console() override;

    bool isPersistent() const noexcept { return persistent; }
    Console* getHost() const noexcept { return host; }
    bool isPrimary() const noexcept { return host == nullptr; }
    Console* getSecondConsole() const noexcept { return secondConsole; }
    CompleteConsoleWindow* getCompleteViewWindow() const noexcept { return completeView.get(); }

    // The shared model, always through the access pointer.
    MixerModel& model() noexcept { return *shared; }
    const MixerModel& model() const noexcept { return *shared; }
    ConsoleAudioEngine& getEngine() const noexcept { return *engine; }
    // This console's own server and head amp; a secondary console never starts
    // them and reaches the primary's head amp through the model.
    RemoteControlServer& getRemoteServer() noexcept { return remoteServer; }
    std::shared_ptr<ConsoleAudioEngine> getEngineReference() const { return engine; }

    // Per-console state, never shared.
    int getCurrentLayer() const noexcept { return currentLayer; }
    bool isChannelView() const noexcept { return channelView; }
    int getDeckView() const noexcept { return deckView; }
    int getCustomPage() const noexcept { return currentCustomPage; }
    SendOnFaderState& sendOnFader() noexcept { return mixingWindows.sendOnFader; }

    // A strip's send destinations in send-index order (by its kind); the
    // shared table of that kind, never copied.
    const std::vector<SendTarget>& sendTargets (int stripId) const;
    // The output source list, labelled after the current strip names.
    std::vector<SendTarget> outputSources() const;
    // Patches one physical output (0-47) to the source at a list position
    // (0 = NONE); anything out of range changes nothing.
    void patchOutput (int output, int position);

    //==============================================================================
    // Pages and windows of the mixing work (ui/mixing).
    class PatchPage;
    void showPatch();
    void showSends (int stripId);
    void showSendLinked (bool buses);
    void showMeters();
    // One meter row per strip id, read from the engine's peak meters.
    std::vector<MeterOverview::Row> meterRows() const;
    void showDcaAssignments (int dca);
    void selectDcaRename (int dca);
    // Peak (left, right) of a DCA's members, a display value, not a sum.
    std::pair<float, float> dcaMeter (int dca) const;

    // SEND ON FADER: the destination follows a selected bus, FX send or matrix.
    void followSendOnFaderSelection (int stripId);
    int sendOnFaderTarget (int stripId) const;
    int faderSendIndex (int stripId) const;
    void refreshSendOnFaderNames();

    juce::TextButton* getMetersButton() const noexcept { return mixingWindows.metersButton; }
    juce::TextButton* getSendOnFaderButton() const noexcept { return mixingWindows.sendOnFaderButton; }
    juce::TextButton* getSendLinkedButton() const noexcept { return mixingWindows.sendLinkedButton; }
    juce::TextButton* getClearLinkedButton() const noexcept { return mixingWindows.clearLinkedButton; }
    juce::ComboBox& getSendOnFaderBox() noexcept { return mixingWindows.sendOnFaderBox; }
    juce::DialogWindow* getSendsWindow() const noexcept { return mixingWindows.sendsWindow.get(); }
    int getSendsWindowStrip() const noexcept { return mixingWindows.sendsWindowStrip; }
    MeterOverviewWindow* getMetersWindow() const noexcept { return mixingWindows.metersWindow.get(); }
    const std::vector<std::unique_ptr<DcaStrip>>& getDcaStrips() const noexcept { return mixingWindows.dcaStrips; }

    // The routing column of one strip in the ROUTING deck view.
    class RoutingDeck;

    //==============================================================================
    // Applying the model to the engine.
    void applyStrip (int stripId);
    void applyStripSettings (int stripId, const juce::var& settings);
    void applyDca (int dca);
    void applyPhones();
    void setSend (int stripId, int targetIndex, SendState state);
    void setFader (int stripId, float position);
    void selectChannel (int stripId);
    void clearLinked();
    void setStereoLink (int stripId, bool linked);
    void setPfl (int stripId, bool on);
    bool isPfl (int stripId) const;
    void setDeckView (int view);
    void selectLayer (int layer);
    // The input panels' change: the selected strip's panel or an INPUT deck panel.
    void inputPanelChanged (int stripId, int source, float trimDb, float delayMs, bool polarity, bool stereo);

    //==============================================================================
    // Top-bar actions.
    void pressStartAudio();
    // The user's device choice as DEVICESETUP text (empty for the default
    // devices): the recalled session's or the device page's, whichever came
    // last. What START AUDIO opens and a save writes.
    const juce::String& deviceChoice();
    // The tick, on the primary: when the device stopped on its own, or audio
    // reads as on with no device running it and no start under way, the
    // console goes where STOP AUDIO leaves it and says why in the "Audio" alert.
    void followDeviceStop();
    // Audio is on and the engine's callback runs on an open device.
    bool isAudioLive();
    void toggleMuteAll();
    void clearSolo();
    void toggleFullSize();

    //==============================================================================
    // The page window (ui/pages): every secondary page, with BACK and a history of 16.
    // The window takes the page, which must have its final size. A page that
    // is replaced or dropped is detached at once and deleted on the next
    // message, so a page's own button may present another page.
    void presentRouting (juce::Component* page, const juce::String& title);
    // BACK: the page shown before, or hides the window when there is none.
    void previousPage();
    RoutingDialog* getPageWindow() const noexcept { return pageWindows.window.get(); }
    juce::StringArray getPageHistoryTitles() const;
    // The setup page always starts a fresh history; answers the previous value.
    bool setPresentingRootPage (bool root) noexcept { return std::exchange (pageWindows.presentingRoot, root); }
    // Closing the page window holds off custom-layer editing for 750 ms, so
    // the touch that closed it cannot open the editor.
    bool isCustomEditHeld() const { return clock() < pageWindows.customEditHoldUntil; }
    double getCustomEditHoldUntil() const noexcept { return pageWindows.customEditHoldUntil; }
    // The nearest document window holding this console, or null.
    juce::DocumentWindow* hostWindow() const;

    //==============================================================================
    // The on-screen keyboard (ui/text): its window, and the field or name its keys reach.
    ConsoleKeyboard keyboard{*this};
    void showKeyboard() { keyboard.show(); }
    juce::DialogWindow* getKeyboardWindow() const noexcept { return keyboard.getWindow(); }
    NativeKeyboard* getKeyboard() const { return keyboard.getKeyboard(); }

    //==============================================================================
    // Head amps (ui/headamp).
    // The tables live in the shared model and the head amp is the primary's, so
    // both consoles act on the same state; recall runs on the primary only.
    NativeHeadAmp& headAmp() noexcept { return *model().headAmp; }
    void followHeadAmpSource (int input);
    bool hasHeadAmp (int input);
    std::pair<float, float> headAmpRange();
    bool setHeadAmpGain (int input, float db);
    void noteHeadAmpGain (const juce::String& label, float db);
    void noteHeadAmpPhantom (const juce::String& label, bool on);
    void confirmLinkedPhantom (int input);
    void bindHaPanel (InputPanel& panel, int input);
    void syncHeadAmpPanel (InputPanel& panel, int input);
    // Forgets every known gain and phantom state and follows all 48 inputs again.
    void resetHeadAmpState();
    void recallHeadAmpPreset (const juce::var& document);
    void cancelHeadAmpRecall();
    void tickHeadAmpRecall();
    void tickHeadAmpStatus();
    HeadAmpRecallState& headAmpRecallState() noexcept { return host != nullptr ? host->headAmpState.recall : headAmpState.recall; }
    HeadAmpPageChoices& headAmpPageChoices() noexcept
    {
        return host != nullptr ? host->headAmpState.pageChoices : headAmpState.pageChoices;
    }
    void showMidiHeadAmp();
    void showCascadeHeadAmp();
    void showHaOwnership();

    //==============================================================================
    // The MIDI control surface (ui/midi). Only the primary opens its
    // ports, installs the handler and drains; a secondary's stays closed.
    NativeMidiSurface& getMidiSurface() noexcept { return midiSurface; }
    // The one MIDI device layer of the surface and the head amp; tests plug in
    // a virtual one. Closes the surface first.
    void setMidiDevices (MidiDeviceLayer& devices);
    // The surface page's CONNECT: holds released, run-time state reset, the
    // ports opened as the surface's rules say. Nothing is saved here.
    bool connectMidiSurface (const juce::String& inputId, const juce::String& outputId);

    // The surface's tables, flags, dispatch and bank state (ui/midi).
    MidiState midi;
    bool midiFine() const noexcept;
    static std::vector<int> defaultMidiBank();

    // The handler the poll installs: MCU rules then the template, or the
    // user's table in GENERIC mode.
    void handleMidiMessage (const juce::MidiMessage& message);
    void receiveGenericMidi (const juce::MidiMessage& message);
    int mappingTarget (const GenericMidiMapping& row) const;
    GenericMidiMapping effectiveMapping (const GenericMidiMapping& row) const;
    float mappingValue (const GenericMidiMapping& row, int strip);
    // 100 lit, 0 dark, -1 not a button state (the feedback pass).
    int buttonFeedback (const GenericMidiMapping& row, int strip);
    void refreshMidiFeedback();
    void moveMidiBank (int direction);
    void commitMidiBank();
    void releaseMidiHolds();
    void resetMidiRuntime();
    void runExtendedMidiAction (const GenericMidiMapping& row, int strip, bool pressed);
    // Hides the page or window the action opens when it shows; answers whether it did.
    bool closeFunctionPage (int action);
    static juce::String actionName (int action);
    static juce::String extendedActionName (int action);
    juce::String midiTargetLabel (int target) const;

    // "midi-controller.json" and the mapping files.
    static constexpr DataFolderFile midiConfigDataFile{"midi-controller.json", true};
    static juce::File midiConfigFile();
    bool saveMidiConfig();
    // Applies the file once per run (the surface page's build); answers the
    // file's object, whose "input" and "output" the page preselects.
    juce::var applyMidiConfig();
    // Validates, installs and saves an edited table; message gets the page's text.
    bool commitMidiMappings (const std::vector<GenericMidiMapping>& rows, juce::String& message);
    // "Exported" or "Export failed".
    juce::String exportMidiMappings (const juce::File& file);
    // The editor page's import: empty on success (the table page opens next),
    // else the text for its learn status label.
    juce::String importMidiMappingsFromEditor (const juce::File& file);

    // USER KEYS: the menu of the 16 keys, and one key's assignment menu.
    void configureKeys();
    juce::TextButton& getUserKeysButton() noexcept { return userKeysButton; }

    // The MIDI pages: a hosted console opens its host's.
    class GenericMidiTablePage;
    void showMidiLcdEditor();
    void showGenericMidiTable();
    void showGenericMidiAdvanced();

    // The X-Touch template into the user's table: true
    // when the new table is active and saved, false when nothing changed.
    bool installXTouchTemplate (bool replace);
    // failure, when given, gets the reason of a refusal.
    bool installSelectedEncoders (juce::String* failure = nullptr);

    // The connections menu behind REMOTE / LINK.
    void showConnections();

    //==============================================================================
    // The setup page (always a fresh history) and the pages it opens (ui/pages).
    void showSetup();
    void showSetupPage();
    void showAudioDevicePage();
    void showAbout();
    // Operations whose pages come with their own work; until then each says so.
    void showMidiSurface();
    // AUDIO CONNECTIONS: capture, remote audio, talkback and LAN multitrack;
    // opening it stops talkback.
    void showAudioTools();
    // A talk source and at least one talk destination are set.
    bool talkReady() const;
    // The two-PC LAN page and the DAW return page (a hosted console opens
    // them on its host).
    void showLanBridge();
    void showDawReturn();
    void showRemote();
    void showHeadAmp();
    void configureKey (int key);

    // USER KEY n (0-15) performs its action code.
    void runUserKey (int key);
    // One tap of the tempo (TAP buttons, user key, MIDI, remote).
    void tap();
    // Clamped to 30-300 BPM; a non-finite value changes nothing.
    void setTempo (double bpm);
    // The tempo button's "BPM" box: digits and one decimal point set the tempo.
    void editTempo();
    // Links an input pair after asking, or unlinks at once (channel 0-47).
    void requestStereoPair (int stripId, bool linked);
    juce::TextButton* getRemoteLinkButton() const noexcept { return remoteLinkButton; }

    //==============================================================================
    // NAME COLOR: one window per root console (a second
    // console uses its host's); closing it holds off the colour buttons for
    // 750 ms. Strip ids outside 0-98 and colours not of 8 hex digits do nothing.
    class ChannelColourDialog;
    void showChannelColour (int stripId);
    void applyChannelColour (const juce::String& colour);
    ChannelColourDialog* getColourWindow() const noexcept { return colourWindow.get(); }

    // Which function pages and windows show now, for the MIDI surface.
    FunctionPageWindows functionPageWindows() const;

    //==============================================================================
    // Sessions and scenes (ui/scenes): the title button's menu, SHOW's scene bank page
    // (also its refresh after every scene action), the recall-safe page and
    // the scene rename box.
    void showSessionMenu();
    void showSceneBank();
    // The custom page editor for the current page (EDIT CUSTOM PAGE, "+ ASSIGN").
    void editCustom();
    juce::TextButton& getEditCustomButton() noexcept { return editCustomButton; }
    juce::ComboBox& getCustomPageBox() noexcept { return customPageBox; }
    void editSafes();
    void renameScene (int index);

    // A button of the console's own, added visible, kept with the console and
    // placed on the top bar by its text.
    juce::TextButton& addConsoleButton (const juce::String& text, bool enabled, std::function<void()> onClick);
    const juce::OwnedArray<juce::TextButton>& getDeckButtons() const noexcept { return deckButtons; }

    // Opens or moves the complete view onto the display that holds the point.
    void showCompleteView (juce::Point<int> screenPoint, bool channelView);

    //==============================================================================
    // Plug-in racks (ui/plugins): slot clicks, the picker and its loads,
    // moves, removal, bypass, the plug-in window, scan and import.
    void openRackSlot (int stripId, int slot);
    void openSlotEditor (int stripId, int slot);
    // The picker comes up a moment later, for the strip and slot selected now.
    void showPluginList();
    void launchPluginList (int stripId, int slot);
    // The picker's answer: n is 1-based into plugins, for the strip and slot
    // selected when the picker opened.
    void pickPlugin (int stripId, int slot, const juce::var& plugins, int n);
    void moveRack (int stripId, int fromSlot, int toSlot);
    void removeSelectedPlugin();
    void setSlotBypass (int stripId, int slot, bool bypassed);
    void toggleSlotBypass (int stripId, int slot);
    void openPluginWindow();
    void claimEditorSurface();
    bool editorDeckShown() const noexcept;
    void scanPlugins();
    void importWebList();
    void refreshRack();
    // The name of the plug-in a start-up resume held back in a strip's empty
    // slot, while the slot still keeps it; empty otherwise.
    juce::String heldBackName (int stripId, int slot);
    RackControls& getRackControls() noexcept { return *pluginViews.rackControls; }
    NativePluginWindow* getPluginWindow() const noexcept { return pluginViews.pluginWindow.get(); }
    // The picker last opened by this console, while its box is open.
    juce::Component* getOpenPicker() const noexcept { return pluginViews.openPicker.getComponent(); }

    //==============================================================================
    // The in-console plug-in editor and the mirror.
    // The CHANNEL deck follows the selected strip and slot (tick).
    void syncEditor();
    // The channel view keeps the surface on the selected strip and slot; while
    // a job or scan runs it waits for the tick.
    void syncSelectedSlotEditor();
    // The MIRROR button and the on-screen mirror (tick and the button).
    void syncMirror();
    // Ends the phones' plug-in view.
    void stopMirror();
    PluginEditorSurface& getEditorSurface() noexcept { return *pluginViews.editorSurface; }
    NativePluginMirror& getScreenMirror() noexcept { return *pluginViews.screenMirror; }
    NativePluginMirror& getRemoteMirror() noexcept { return *pluginViews.remoteMirror; }
    juce::TextButton& getMirrorButton() noexcept { return *pluginViews.mirrorButton; }

    // The rack clipboard: the COPY / PASTE controls and
    // menu entries, each reading the shared selection when it runs.
    juce::var captureStripRack (int stripId);
    juce::var partnerRackStates (int channel);
    // False, with a warning box, while a plug-in job or a scan runs.
    bool clipboardReady();
    // COPY / PASTE: the channel and preset entries, each paste offered only
    // while its clipboard holds an object.
    void showClipboardMenu();
    juce::TextButton* getClipboardButton() const noexcept { return pluginViews.clipboardButton; }
    void copyChannel();
    void copyPreset();
    void pasteClipboard (bool channel);
    void copyRack();
    void pasteRackState();
    void copyPlugin();
    void pastePluginState();
    void applyPluginCopy (int stripId, int slot, const juce::var& record, bool includePartner);
    void applySends (int stripId, const juce::var& sends);
    // Copies an input's 8 slots onto its linked stereo partner.
    void copyLinkedRack (int stripId, bool confirm);

    // The primary's stereo parameter links, used by both consoles.
    StereoParameterLinks& stereoParameterLinks() noexcept;
    // This console's jog and its chooser.
    JogControls& getJogControls() noexcept { return *pluginViews.jogControls; }
    void chooseJogParameter();

    // The primary console's close request (the window's close button or the
    // operating system's quit).
    void requestClose();
    bool isCloseDialogOpen() const noexcept { return closeDialogOpen; }

    //==============================================================================
    // The 25 Hz tick.
    void timerCallback() override;
    // Milliseconds of a monotonic clock; tests replace it.
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }

    // Called by the tick on the primary only: the MIDI surface and the remote
    // and head-amp work. The surfaces and remote subsystems fill them in.
    void pollMidiSurface();
    void tick();

    // The remote console side (ui/remote), run by the tick (message thread): one command
    // taken from the control queue, a second console's peer action, the
    // phone's plug-in window commands and frame step, and the peer part of
    // the published state.
    void runRemoteCommand (const juce::var& command);
    void runPeerAction (const juce::var& command);
    void runGuiCommand (const juce::var& command);
    void tickPluginFrame();
    void addPeerState (juce::DynamicObject& state);

    // A phone's view of one plug-in window.
    RemoteGuiSession& remoteGuiSession() noexcept { return remoteSide.gui; }

    // Peer action answers, oldest first: one per request id, at most 64.
    static constexpr int maxActionResults = 64;
    void recordActionResult (const juce::String& request, bool ok, const juce::String& message);
    const juce::Array<juce::var>& getActionResults() const noexcept { return remoteSide.actionResults; }
    // The token of the current version of bank entry i (32 lower-case hex
    // digits), or empty outside the bank. Message thread.
    juce::String sceneToken (int index);
    // The published states: the full state, the fast
    // state and the head-amp part of the full one, built from the model now.
    juce::var remoteState();
    juce::var remoteFastState();
    juce::var remoteHeadAmpState();
    // The remote selection, tick counter, cached state and text limits.
    RemoteTickState& remoteTickState() noexcept { return remoteSide.tick; }

    //==============================================================================
    // Controls, reached by tests through the component tree as well.
    juce::TextButton& consoleButton (int index) { return *consoleButtons[index]; }
    // The title button's text, on this console and the one it shares its mix with.
    void showMixTitle (const juce::String& text);
    // Before the racks' instances are replaced: both consoles' editor surfaces
    // are cleared and their jogs let go of the plug-in they hold.
    void releasePluginViews();
    // The USER KEY buttons' labels and lamps from the model.
    void refreshUserKeys();
    // This console and the other one: a recall, a session load or a rack copy
    // onto a partner holds both, so no move on either screen is overwritten.
    void setConsolesEnabled (bool enabled);
    juce::TextButton& getStartAudioButton() noexcept { return startAudioButton; }
    juce::TextButton& getFullSizeButton() noexcept { return fullSizeButton; }
    NativeDetachButton& getMixerButton() noexcept { return mixerButton; }
    NativeDetachButton& getChannelButton() noexcept { return channelButton; }
    juce::Label& getCpuLabel() noexcept { return cpuLabel; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getSelectedLabel() noexcept { return selectedLabel; }
    void setStatus (const juce::String& text);
    // A status about the racks: describe answers the text that holds now and
    // is asked again once a job is over after slots changed; an empty answer
    // clears the line.
    void setRackStatus (std::function<juce::String()> describe);

    // What every strip this console builds asks of features outside it, all
    // entries filled here; the console installs it once at construction.
    StripActions makeStripActions();

    // Recreates the strips of the current layer, view and deck view and lays out.
    void rebuild();
    // Strips, decks, the console's panel and rack buttons, and their layout.
    ConsoleSurface& getSurface() noexcept { return *surface; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend class ConsoleKeyboard;
    // Construction pieces.
    void createControls();
    void wireControls();
    void installSceneControls();
    void pushInitialModel();
    void stopAudioForShutdown();

    // Console state reached by neighbouring subsystems that come later; each
    // is called where the console's own work needs it.
    void refreshStripViews (int stripId);
    void clearEditorSurface();
    void loadSceneBank();
    void resumeSavedState();
    void saveActiveSceneAndQuit();
    void disarmMidiLearn();
    // The MIDI dispatch's pieces.
    bool jogSelectedParameter (const GenericMidiMapping& row, const juce::MidiMessage& message);
    void runContinuousMidiAction (GenericMidiMapping& row, const GenericMidiMapping& e, int strip, float value, float current);
    void runButtonMidiAction (GenericMidiMapping& row, const GenericMidiMapping& e, int strip, const juce::MidiMessage& message,
                              float value);
    void midiHeadAmpGain (const GenericMidiMapping& row, int strip, float value, float current);
    void postMidiAction (int action, int strip);
    void runPostedMidiAction (int action, int strip);
    void followSelectionWithMidiBank();
    void finishMidiLearn();
    void tapDelayPlugins();
    void showTempo();
    void syncInputPanels (int stripId);
    void installStripActions();
    // The MIDI surface forgets what it sent, so new scribble colours go out.
    void resetSurfaceFeedback();
    Console& rootConsole() noexcept;
    void syncColourWindowTitle();

    // The remote part of the primary's tick.
    void tickRemote();
    // The second monitor stands still while a plug-in job, recall or load runs.
    void refreshSecondMonitor();
    bool publishRemoteText (const juce::var& state, bool fast);

    // The head-amp work that opens the primary's tick, and the panels' refresh.
    void headAmpUpkeep();
    void syncHeadAmpPanels();
    void installHeadAmpSessionHooks();
    // Every input channel whose input source has this head amp: its target is
    // set to the label, then update runs for it.
    void forChannelsOf (const juce::String& label, const std::function<void (int channel)>& update);

    // The MIDI controller page's CONNECT with its status text.
    juce::String connectFromMidiPage (const juce::String& inputId, const juce::String& outputId);
    // Copies "midi-controller.json" aside under a free name; true when there was none.
    bool backUpMidiConfig (const juce::String& stem);
    // Holds released, rows installed with GENERIC and LCD on and saved, or
    // everything put back.
    bool installMidiRows (std::vector<GenericMidiMapping> rows);
    // Linear peak of a strip or DCA for the surface's meters; 0 with audio off.
    float midiStripLevel (int strip) const;
    // The strip or DCA at bank position 0-7, or -1.
    int midiBankStrip (int position) const;

    // Detaches nothing itself: deletes the page on the next message.
    void retirePage (std::unique_ptr<juce::Component> page);
    void centreShownPage (int width, int height);
    void closeOwnedWindows();
    void createEditorControls();
    void layoutEditorSurface (const ConsoleLayout& layout);
    // Shows the slot's editor on the surface; answers whether there was an instance.
    bool presentSlot (int stripId, int slot);
    void finishPluginLoad (int stripId, int slot, const juce::var& answer);
    // The status line of a strip's held-back plug-ins (one slot's, or all
    // when slot is -1); empty when it keeps none.
    juce::String heldBackStatus (int stripId, int slot = -1);
    // A load, move, paste, REMOVE or stereo rack copy notes the held-back
    // plug-ins before it changes a slot; at its end the status line names
    // those it replaced.
    void noteHeldBack();
    void nameReplacedHeldBack();
    void destroyPluginWindow();
    PluginScanController& scanController() noexcept;
    // One strip's slot bypass in its record and the engine, no partner.
    void storeSlotBypass (int stripId, int slot, bool on);

    void refreshAfterSelection();
    void configureSendOnFader();
    void layoutMixControls();
    void rebuildDcaStrips();
    void refreshDcaStrips();
    void followSendsWindow();
    void forgetChannelDeck();
    bool stripRackIsEmpty (int stripId) const;
    void refreshRackStatus();
    void setFaderSendPosition (int stripId, int targetIndex, float position);

    // Construction order matters: the destructor tears down in reverse.
    const bool persistent;
    Console* const host;

    // Every window of ours is checked against the display after it shows or
    // moves; shared with the other console and outliving its windows.
    std::shared_ptr<WindowPlacementWatch> placementWatch = WindowPlacementWatch::shared();

    std::shared_ptr<ConsoleAudioEngine> engine;
    std::unique_ptr<CompleteConsoleWindow> completeView;
    Console* secondConsole = nullptr;
    int lastSeenSelection = -1;
    // The selected strip and its name as the label last showed them: a rename shows there.
    struct
    {
        int strip = -1;
        juce::String name;
    } labelNameSeen;

    MixerModel ownModel;
    MixerModel* shared = &ownModel;

    int currentLayer = 0;
    bool channelView = false;
    int deckView = rackDeck;
    int currentCustomPage = 0;
    bool closeDialogOpen = false;

    // After the engine and the model: the server's audio provider reads both.
    RemoteControlServer remoteServer;
    NativeHeadAmp headAmpObject;
    NativeMidiSurface midiSurface;
    HeadAmpConsoleState headAmpState;

    juce::OwnedArray<juce::TextButton> consoleButtons;
    juce::OwnedArray<juce::TextButton> deckButtons;
    juce::TextButton* remoteLinkButton = nullptr;
    NativeDetachButton mixerButton{"MIXER"}, channelButton{"CHANNEL"};
    juce::TextButton audioSetupButton{"AUDIO SETUP"}, startAudioButton{"START AUDIO"};
    juce::TextButton userKeysButton{"USER KEYS"};
    juce::TextButton previousButton{"<"}, nextButton{">"}, fullSizeButton{"FULLSIZE"};
    juce::Rectangle<int> windowedBounds;
    juce::Label headerLabel, cpuLabel, selectedLabel, statusLabel;
    nativeUI::ConsoleComboBox channelBankBox, customPageBox;
    juce::TextButton editCustomButton{"EDIT CUSTOM PAGE"};

    PageWindowState pageWindows;

    MixingState mixingWindows;
    // NAME COLOR's window and the hold after it closes.
    std::unique_ptr<ChannelColourDialog> colourWindow;
    double colourHoldUntil = 0.0;

    std::function<double()> clock;
    double lastCpuLabelMs = -1000.0;
    // When audio that reads as on was first seen with no device running it
    // (-1: not so); the device's own stop reason has that long to come first.
    double deviceLostSinceMs = -1.0;
    PluginViews pluginViews;
    RemoteConsoleState remoteSide;
    void runSceneAction (const juce::String& request, const juce::String& op, const juce::var& command);
    void recallSceneForPeer (const juce::String& request, int index);

    // Last: its strips and panels go before the controls it places.
    std::unique_ptr<ConsoleSurface> surface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Console)
};

} // namespace nativeUI
