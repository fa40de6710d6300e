// Construction, teardown and layout of the console.

#include "ui/console/Console.h"

#include "engine/StereoParameterLinks.h"
#include "midi/XTouchTemplate.h"
#include "session/SessionHooks.h"
#include "ui/plugins/JogControls.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/PluginScanController.h"
#include "ui/console/ChannelColourDialog.h"
#include "ui/console/CompleteConsoleWindow.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/DcaStrip.h"
#include "ui/text/Dialogs.h"
#include "ui/widgets/LayerBank.h"
#include "ui/mixing/MeterOverviewWindow.h"
#include "ui/plugins/NativePluginMirror.h"
#include "ui/plugins/NativePluginWindow.h"
#include "ui/plugins/PluginEditorSurface.h"
#include "ui/plugins/RackControls.h"
#include "ui/pages/RoutingDialog.h"

namespace nativeUI
{

namespace
{
const juce::Colour backgroundColour (0xff091115);
const juce::Colour accentColour (0xff20c7dc);
const juce::Colour mutedTextColour (0xff8aabb3);
const juce::Colour cpuTextColour (0xff66df89);
} // namespace

// Builds the console in the order its parts depend on each other: engine and model, buttons, rack
// controls, surface, then the primary's starting values, and after that the wiring and first
// layout. A hosted console skips the steps that would reset the mix, because it works on the
// engine and model its host already uses.
Console::Console (bool isPersistent, Console* hostConsole) : persistent (isPersistent), host (hostConsole)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A hosted console reaches the primary's storage, even through a chain.
    engine = host != nullptr ? host->engine : std::make_shared<ConsoleAudioEngine>();
    shared = host != nullptr ? host->shared : &ownModel;
    clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    if (isPrimary())
        ownModel.headAmp = &headAmpObject;

    // The clock member is read again on each call, so a clock assigned later also drives the MIDI
    // surface.
    midiSurface.setClock ([this] { return clock(); });
    midi.xTouchMappings.rows = xTouchTemplate();

    // Phones get monitor audio only while remote audio is allowed.
    remoteServer.setProvider (RemoteControlServer::makeRingProvider (engine->monitorRing, model().remoteAudioAllowed));

    // The scan works with the shared model's busy and cancel flags, so a hosted console sees the
    // same scan state without a controller of its own.
    if (isPrimary())
        pluginViews.ownScan = std::make_unique<PluginScanController> (ownModel.scanBusy, ownModel.scanCancel);

    createControls();

    // A second window opened later shows the title the mix already has.
    if (host != nullptr)
        consoleButtons[titleButton]->setButtonText (host->consoleButtons[titleButton]->getButtonText());

    pluginViews.rackControls = std::make_unique<RackControls> (*this);
    pluginViews.jogControls = std::make_unique<JogControls> (*this);

    if (isPrimary())
    {
        // Links stand still while a plug-in job or a scan changes the racks.
        pluginViews.ownLinks = std::make_unique<StereoParameterLinks> (*engine);
        pluginViews.ownLinks->enabled = [this] { return !model().rackBusy && !model().scanBusy; };
        pluginViews.ownLinks->startTimerHz (20);

        // The hook is stored outside the console and can be called after it has gone, so it holds
        // a SafePointer instead of this.
        juce::Component::SafePointer<Console> safe (this);
        SessionHooks::get().resetStereoParameterPair = [safe] (int pair, bool linked)
        {
            if (safe != nullptr)
                safe->stereoParameterLinks().resetPair (pair, linked);
        };
    }

    surface = std::make_unique<ConsoleSurface> (*this);
    configureSendOnFader();
    mixingWindows.metersButton = &addConsoleButton ("METERS", true, [this] { showMeters(); });
    pluginViews.clipboardButton = &addConsoleButton ("COPY / PASTE", true, [this] { showClipboardMenu(); });
    createEditorControls();
    surface->setStripActions (makeStripActions());

    if (isPrimary())
    {
        model().nameDefaultStrips();

        // The DCAs are applied once the default strip names are in place and before the initial
        // model goes to the engine.
        for (int d = 0; d < StripIds::numDcas; ++d)
            applyDca (d);

        // Outputs 1-2 on master L/R and 3-14 on matrices 1-12, found by key.
        const auto sources = outputSources();
        auto& outputs = model().outputAssignment;
        // A lookup that answers a negative number falls back to source 0. In the loop below n = 0
        // fills index 2, which is output 3, and n = 11 fills index 13, which is output 14.
        outputs.fill (0);
        outputs[0] = juce::jmax (0, findSource (sources, "masterL", 0));
        outputs[1] = juce::jmax (0, findSource (sources, "masterR", 0));

        for (int n = 0; n < StripIds::numMatrices; ++n)
            outputs[(size_t)n + 2] = juce::jmax (0, findSource (sources, "matrix", n));

        pushInitialModel();
        installHeadAmpSessionHooks();
    }

    wireControls();
    installSceneControls();
    selectedLabel.setText ("SELECTED\n" + model().strips[(size_t)model().selectedStrip].name, juce::dontSendNotification);

    // Setting the size can already run resized, and rebuild then creates the strips and lays
    // everything out once more. The timer started after it fires 25 times a second, or every 40
    // ms.
    setSize (1440, 850);
    rebuild();
    startTimerHz (25);

    // The surface bank is the primary's to offer; building the second
    // monitor is no layer change, so its first layout offers nothing there.
    if (host != nullptr)
        surface->setPrimaryBank (&host->getSurface().getPendingBank());

    if (isPrimary())
        model().sceneStorage = persistent;

    if (persistent)
    {
        // A known-plug-in list that could not be read left the list empty;
        // the file stays as it was until a scan writes a new one.
        if (const auto& error = getEngine().getPluginListError(); error.isNotEmpty())
            Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Plugin list",
                            "Daftar plugin tidak dapat dibaca; daftar kosong, file dipertahankan. " + error});

        loadSceneBank();

        juce::Component::SafePointer<Console> safe (this);
        // The saved state is resumed half a second later, from the message loop. By then the
        // console may be gone, audio may have been started or a rack job may be running, so all
        // three are checked when the delay ends, not now.
        juce::Timer::callAfterDelay (500,
                                     [safe]
                                     {
                                         if (safe != nullptr && !safe->model().audioRunning && !safe->model().rackBusy)
                                             safe->resumeSavedState();
                                     });
    }
}

// Only the primary creates links, so a hosted console asks its host, and through a chain the call
// ends at the primary. The primary must have created ownLinks before the first call.
StereoParameterLinks& Console::stereoParameterLinks() noexcept
{
    return host != nullptr ? host->stereoParameterLinks() : *pluginViews.ownLinks;
}

// Takes the console down from the outside in: first the timer and MIDI input that could call into
// it, then windows, the surface and the second console, then the remote server and the scan, and
// audio last. Moving a step up can leave a later one using something already destroyed.
Console::~Console()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    // No MIDI message reaches a console that is going.
    midiSurface.handler = nullptr;
    midiSurface.close();

    if (pluginViews.ownLinks != nullptr)
        pluginViews.ownLinks->stopTimer();
    closeOwnedWindows();

    // The windows use the surface's look; they go first.
    colourWindow.reset();
    mixingWindows.sendsWindow.reset();
    mixingWindows.metersWindow.reset();
    mixingWindows.dcaStrips.clear();
    destroyPluginWindow();
    pluginViews.remoteMirror.reset();
    pluginViews.screenMirror.reset();
    pluginViews.editorSurface.reset();
    surface.reset();

    // The secondary console goes with its window, before anything it shares.
    secondConsole = nullptr;
    completeView.reset();

    // The model is shared and outlives a hosted console, so it must not keep a pointer to one that
    // is going. Another console's ownership is left alone.
    if (model().editorSurfaceOwner == this)
        model().editorSurfaceOwner = nullptr;

    // Closes every socket and waits for the server's threads.
    remoteServer.stop();

    // A running scan is told to stop and joined before the engine goes.
    model().scanCancel = true;

    if (pluginViews.ownScan != nullptr)
        pluginViews.ownScan->cancelAndJoin();

    // A hosted console shares the engine with the primary, so closing it must leave the audio
    // running.
    if (isPrimary())
        stopAudioForShutdown();
}

// Brings a new engine to the model's starting state. The hold goes on first, so the values that
// follow are set while the engine is silent.
void Console::pushInitialModel()
{
    using namespace StripIds;

    // Silent until START AUDIO: hold on, every input and the master fader at 0.
    engine->engineHold.exchange (true);
    engine->setMasterFader (0.0f);

    for (int k = 0; k < numInputs; ++k)
        engine->setInputFader (k, 0.0f, false);

    for (int id = firstGroup; id < numStrips; ++id)
        applyStrip (id);

    applyStrip (mono);
    applyStrip (phones);

    const auto targets = sendTargetsForKind ("channel");
    // setSend takes a position in the channel's target list, so the lr target is found by its key
    // and its distance from the start is used for every input.
    const auto lr = std::find_if (targets.begin(), targets.end(), [] (const SendTarget& t) { return t.key == "lr"; });

    for (int k = 0; k < numInputs; ++k)
        setSend (k, (int)std::distance (targets.begin(), lr), {0.0f, true, false});
}

// Runs the engine's normal stop if audio is on, then repeats the closing steps unconditionally, so
// a device left open without running audio is closed too.
void Console::stopAudioForShutdown()
{
    // As STOP AUDIO, whether or not audio runs: silent, unregistered, closed.
    if (model().audioRunning)
    {
        // The engine is told that audio is running, so that the press means stop, and the model
        // then takes over the state it reports back.
        ConsoleAudioEngine::AudioButtonState state;
        state.audioRunning = true;
        engine->pressStartStop (state, {});
        model().audioRunning = state.audioRunning;
    }

    engine->talkActive.exchange (false);
    engine->engineHold.exchange (true);
    // The device manager holds plain pointers to its callback and listener, so both are removed
    // before the engine can be destroyed.
    engine->getDeviceManager().removeAudioCallback (engine.get());
    engine->getDeviceManager().removeChangeListener (engine.get());
    engine->getDeviceManager().closeAudioDevice();
}

// Creates the buttons and boxes, but wires only REMOTE / LINK; the others get their actions in
// wireControls, after the surface exists.
void Console::createControls()
{
    // A text's position is its button's index, and the named indexes such as talkButton and
    // firstLayerButton rely on that order. There are 9 texts here, one per user key, 3 input
    // banks, 9 more with the second TAP, and 4 deck views. A new text must go in together with its
    // index constant and the total that the assertion checks.
    juce::StringArray texts{"UNSTORED MIX", "TALK", "CLR SOLO", "TAP", "120 BPM", "SHOW", "PATCH", "MUTE ALL", "KEYBOARD"};

    // Padded to two digits: key 1 reads 01 and key 12 reads 12.
    for (int key = 1; key <= StripIds::numUserKeys; ++key)
        texts.add (juce::String (key).paddedLeft ('0', 2));

    // The banks span 16 channels, so 17 gives CH 17 - 32.
    for (int n : {1, 17, 33})
        texts.add ("CH " + juce::String (n) + " - " + juce::String (n + 15));

    texts.addArray ({"CUSTOM", "GRP", "BUS 1-10", "BUS 11-20", "FX SEND 1-8", "MATRIX", "MASTER", "LINK / DCA", "TAP"});
    texts.addArray ({"INPUT", "RACK", "ROUTING", "CHANNEL"});
    jassert (texts.size() == numConsoleButtons);

    for (int i = 0; i < texts.size(); ++i)
    {
        auto* button = consoleButtons.add (new juce::TextButton (texts[i]));

        if (i >= firstUserKeyButton && i < firstUserKeyButton + StripIds::numUserKeys)
            button->setName ("USER KEY");

        addAndMakeVisible (button);
    }

    addAndMakeVisible (userKeysButton);
    consoleButtons[muteAllButton]->setClickingTogglesState (false);
    // Pressing this button must not take the keyboard focus away from the field that is being
    // typed into.
    consoleButtons[keyboardButton]->setWantsKeyboardFocus (false);
    consoleButtons[keyboardButton]->setMouseClickGrabsKeyboardFocus (false);
    Dialogs::markKeyboardControl (*consoleButtons[keyboardButton]);

    // Item ids start at 1 because JUCE uses 0 for no selection; the page index is the id less 1.
    for (int id = 1; id <= StripIds::numCustomPages; ++id)
        customPageBox.addItem ("PAGE " + juce::String (id), id);

    customPageBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (customPageBox);
    addAndMakeVisible (editCustomButton);

    for (juce::TextButton* b : std::initializer_list<juce::TextButton*>{&mixerButton, &channelButton, &audioSetupButton, &startAudioButton,
                                                                        &previousButton, &nextButton, &fullSizeButton})
        addAndMakeVisible (b);

    headerLabel.setFont (juce::Font (24.0f, juce::Font::bold));
    headerLabel.setColour (juce::Label::textColourId, accentColour);
    cpuLabel.setColour (juce::Label::textColourId, cpuTextColour);
    cpuLabel.setText ("AUDIO OFF | CPU 0%", juce::dontSendNotification);
    statusLabel.setFont (juce::Font (10.0f));
    statusLabel.setColour (juce::Label::textColourId, mutedTextColour);
    statusLabel.setText ("NATIVE PREVIEW - kontrol redup belum dimigrasi; sesi Web tidak diubah", juce::dontSendNotification);

    for (auto* label : {&headerLabel, &cpuLabel, &selectedLabel, &statusLabel})
        addAndMakeVisible (label);

    channelBankBox.addItem ("CH 01 - 16", 1);
    channelBankBox.addItem ("CH 17 - 32", 2);
    channelBankBox.addItem ("CH 33 - 48", 3);
    channelBankBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (channelBankBox);

    mixerButton.setTooltip ("Klik untuk MIXER; drag ke monitor lain untuk membuka mixer terpisah.");
    remoteLinkButton = &addConsoleButton ("REMOTE / LINK", true, [this] { showConnections(); });
}

// Connects the controls to their actions. It needs the buttons from createControls and also the
// surface, whose onEditCustom is set here.
void Console::wireControls()
{
    auto& buttons = consoleButtons;

    // The state change comes on press and on release, so TALK works while it is held, or for as
    // long as talkHold is set.
    buttons[talkButton]->onStateChange = [this]
    {
        auto& e = *engine;
        bool anyOutput = false;

        for (auto& output : e.talkOutputs)
            anyOutput = anyOutput || output.load();

        const bool held = consoleButtons[talkButton]->isDown() || model().talkHold;
        // All conditions must hold together: with audio running, a talk channel chosen and an
        // output enabled, pressing TALK still does nothing while MUTE ALL is on. Releasing it
        // makes held false and ends the talk unless talkHold is set.
        const bool on = model().audioRunning && !model().muteAll && e.talkChannel.load() >= 0 && anyOutput && held;

        // The engine's flag is written only when it changes, as state changes also come from the
        // mouse moving over the button.
        if (e.talkActive.load() != on)
            e.talkActive.exchange (on);
    };

    // A click with nowhere to talk from or to opens the talkback settings.
    buttons[talkButton]->onClick = [this]
    {
        if (!talkReady())
            showAudioTools();
    };
    buttons[clearSoloButton]->onClick = [this] { clearSolo(); };
    buttons[tempoButton]->onClick = [this] { editTempo(); };
    buttons[patchButton]->onClick = [this] { showPatch(); };
    buttons[muteAllButton]->onClick = [this] { toggleMuteAll(); };
    buttons[keyboardButton]->onClick = [this] { showKeyboard(); };
    userKeysButton.onClick = [this] { configureKeys(); };

    // Buttons 0 to 2 are the input banks and use their own number as the layer.
    for (int i = 0; i < 3; ++i)
        buttons[firstLayerButton + i]->onClick = [this, i]
        {
            currentLayer = i;
            channelView = false;
            rebuild();
        };

    // CUSTOM, GRP, BUS 1-10, BUS 11-20, FX SEND 1-8, MATRIX, MASTER, LINK / DCA.
    for (int i = 0; i < 8; ++i)
        buttons[firstLayerButton + 3 + i]->onClick = [this, i]
        {
            clearEditorSurface();
            currentLayer = 3 + i;
            channelView = false;
            rebuild();
        };

    for (int view = 0; view < 4; ++view)
        buttons[firstDeckButton + view]->onClick = [this, view] { setDeckView (view); };

    // Posted: the editor's page window may take the place of the touched control.
    auto postEditCustom = [this]
    {
        juce::Component::SafePointer<Console> safe (this);
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->editCustom();
            });
    };
    editCustomButton.onClick = postEditCustom;
    surface->onEditCustom = postEditCustom;

    customPageBox.onChange = [this]
    {
        // With nothing selected the id is 0, which would give page -1; the limit turns that into
        // page 0.
        currentCustomPage = juce::jlimit (0, StripIds::numCustomPages - 1, customPageBox.getSelectedId() - 1);
        rebuild();
    };

    channelBankBox.onChange = [this]
    {
        currentLayer = juce::jlimit (0, 2, channelBankBox.getSelectedId() - 1);
        rebuild();
    };

    mixerButton.onClick = [this]
    {
        clearEditorSurface();
        channelView = false;
        rebuild();
    };

    channelButton.onClick = [this]
    {
        channelView = true;
        rebuild();

        auto& m = model();

        // The view has already changed by now, but no plug-in is looked up while a rack job or a
        // scan may be changing the slots.
        if (m.rackBusy || m.scanBusy)
            return;

        // The selected slot's editor, else the first slot that holds a plug-in.
        const auto& record = m.strips[(size_t)m.selectedStrip];

        // The selected slot comes first and is simply tested again in its turn. With slot 3
        // selected but empty and plug-ins in 2 and 5, slot 2 opens.
        for (int slot : {m.selectedSlot, 0, 1, 2, 3, 4, 5, 6, 7})
        {
            if (engine->slotInstance (record.kind, record.index, slot) != nullptr)
            {
                openSlotEditor (m.selectedStrip, slot);
                return;
            }
        }

        clearEditorSurface();
        // The strip is captured by value, so the message goes on describing this rack after
        // another strip is selected.
        const int strip = m.selectedStrip;
        setRackStatus (
            [this, strip]
            {
                // An empty text tells refreshRackStatus to stop following the rack, so this
                // message disappears once a plug-in is there.
                if (!stripRackIsEmpty (strip))
                    return juce::String();

                // A rack whose plug-ins were held back is not empty to the saves.
                const auto held = heldBackStatus (strip);
                return held.isNotEmpty() ? held : juce::String ("Rack kosong: pilih ADD PLUGIN.");
            });
    };

    mixerButton.onDrop = [this] (juce::Point<int> point) { showCompleteView (point, false); };
    channelButton.onDrop = [this] (juce::Point<int> point) { showCompleteView (point, true); };

    // Going forward by 98 is one step back when numStrips is 99: strip 5 gives 103 % 99 = 4, and
    // strip 0 wraps to 98. The sum keeps the left side of % from going negative, but 98 has to
    // change together with numStrips.
    previousButton.onClick = [this] { selectChannel ((model().selectedStrip + 98) % StripIds::numStrips); };
    nextButton.onClick = [this] { selectChannel ((model().selectedStrip + 1) % StripIds::numStrips); };
    fullSizeButton.onClick = [this] { toggleFullSize(); };
    startAudioButton.onClick = [this] { pressStartAudio(); };
    audioSetupButton.onClick = [this] { showSetup(); };

    for (int button : {tapButton, secondTapButton})
        buttons[button]->onClick = [this] { tap(); };

    for (int key = 0; key < StripIds::numUserKeys; ++key)
        buttons[firstUserKeyButton + key]->onClick = [this, key] { runUserKey (key); };
}

// Shows a fixed text and drops any rack description, which would otherwise overwrite it at the
// next slot change.
void Console::setStatus (const juce::String& text)
{
    pluginViews.rackStatus = nullptr;
    statusLabel.setText (text, juce::dontSendNotification);
}

// Shows a text that is worked out again when slots change. The function is called at once and
// without a check, so it must not be empty, and whatever it captures must stay valid until the
// status is replaced.
void Console::setRackStatus (std::function<juce::String()> describe)
{
    pluginViews.rackStatus = std::move (describe);
    pluginViews.rackStatusChanges = engine->slotChangeTotal();
    statusLabel.setText (pluginViews.rackStatus(), juce::dontSendNotification);
}

// Works the rack text out again if a slot has changed since the last time. During a rack job it
// waits without recording the count, so the change is still noticed when the job is over.
void Console::refreshRackStatus()
{
    auto& views = pluginViews;

    if (views.rackStatus == nullptr || model().rackBusy || engine->slotChangeTotal() == views.rackStatusChanges)
        return;

    views.rackStatusChanges = engine->slotChangeTotal();
    const auto text = views.rackStatus();

    // An empty description ends the tracking, and the label is then cleared below.
    if (text.isEmpty())
        views.rackStatus = nullptr;

    if (statusLabel.getText() != text)
        statusLabel.setText (text, juce::dontSendNotification);
}

// The strips are made before resized gives them their places, and the repaint follows when
// everything has its new bounds.
void Console::rebuild()
{
    surface->rebuild();
    rebuildDcaStrips();
    resized();
    repaint();
}

void Console::paint (juce::Graphics& g)
{
    surface->paint (g);
}

void Console::resized()
{
    // A resize can arrive before the constructor has made these two parts, and there is nothing to
    // lay out without them.
    if (surface == nullptr || pluginViews.editorSurface == nullptr)
        return;

    surface->layout();

    // The console's own controls that the surface does not place.
    const ConsoleLayout layout (getWidth(), getHeight(), currentLayer, channelView, deckView);
    previousButton.setBounds (layout.topBar (ConsoleLayout::previousStrip));
    nextButton.setBounds (layout.topBar (ConsoleLayout::nextStrip));
    mixerButton.setBounds (layout.topBar (ConsoleLayout::mixer));
    channelButton.setBounds (layout.topBar (ConsoleLayout::channel));
    audioSetupButton.setBounds (layout.topBar (ConsoleLayout::audioSetup));
    audioSetupButton.setButtonText ("SETUP");
    // The two buttons show which view is on. They are set without notification, so a layout does
    // not act like a click.
    mixerButton.setToggleState (!channelView, juce::dontSendNotification);
    channelButton.setToggleState (channelView, juce::dontSendNotification);

    // The logo is painted; the layer buttons choose the input bank.
    headerLabel.setVisible (false);
    channelBankBox.setVisible (false);

    // The page box in the gap left of METERS and EDIT CUSTOM PAGE left of
    // SEND ON FADER, so that all three stay clickable.
    const float e = layout.scale();
    const bool customControls = !channelView && currentLayer == Layers::custom;
    // Positions across scale with the window while top and height stay fixed. At scale 1 the page
    // box starts at 645 and is 48 wide, and the edit button runs from 4 to 192; at scale 0.5 the
    // box starts at 322 and is 24 wide.
    customPageBox.setBounds ((int)(645.0f * e), 64, (int)(48.0f * e), 25);
    customPageBox.setVisible (customControls);
    editCustomButton.setBounds (4, 64, (int)(196.0f * e) - 8, 25);
    editCustomButton.setVisible (customControls);

    surface->layoutDeck();
    layoutEditorSurface (layout);

    // Strip i takes the surface's DCA place i, so the strips must stay in the order of those
    // places.
    for (size_t i = 0; i < mixingWindows.dcaStrips.size(); ++i)
        mixingWindows.dcaStrips[i]->setBounds (surface->dcaBounds (i));

    layoutMixControls();
    // The rack controls are placed relative to the editor area, so they come after the surface and
    // the editor have been laid out.
    pluginViews.rackControls->layout (layout, surface->getEditorArea());
}

} // namespace nativeUI
