// The console's plug-in racks: slot clicks, the picker and its loads, slot
// moves, removal, bypass, the plug-in window, SCAN VST3 and IMPORT WEB LIST.
// Message thread; load, swap and scan answers arrive on it too.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/PluginScanController.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/text/Dialogs.h"
#include "ui/plugins/JogControls.h"
#include "ui/widgets/LayerBank.h"
#include "ui/plugins/NativePluginPicker.h"
#include "ui/x11/WindowStacking.h"
#include "ui/plugins/NativePluginWindow.h"
#include "ui/plugins/PluginEditorSurface.h"
#include "ui/plugins/RackControls.h"

namespace nativeUI
{

namespace
{
// Links are stored one per pair of inputs: strips 4 and 5 both read entry 2. The range test comes
// first, since other strips have no entry; they count as unlinked.
bool isLinkedInput (const MixerModel& m, int stripId)
{
    return stripId >= 0 && stripId < StripIds::numInputs && m.stereoLinks[(size_t)(stripId / 2)];
}

void showBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    DialogRequest request;
    request.icon = icon;
    request.title = title;
    request.message = text;
    Dialogs::show (request);
}
} // namespace

// A console with a host uses the host's controller, so both share one scan. The call ends at the
// console without a host, where ownScan must already exist.
PluginScanController& Console::scanController() noexcept
{
    return host != nullptr ? host->scanController() : *pluginViews.ownScan;
}

void Console::claimEditorSurface()
{
    // This is a reference to the shared field, so the assignment at the end changes the owner for
    // both consoles. It must come last: assigned earlier, the other console could no longer be
    // reached to give up its window, jog parameter and surface.
    auto& owner = model().editorSurfaceOwner;

    // One native editor per instance: the other console gives its editor up.
    if (owner != nullptr && owner != this)
    {
        owner->destroyPluginWindow();
        owner->pluginViews.jogControls->forgetPlugin();
        owner->clearEditorSurface();
    }

    owner = this;
}

bool Console::editorDeckShown() const noexcept
{
    return !channelView && currentLayer != Layers::custom && currentLayer != Layers::master && currentLayer != Layers::linkDca &&
           deckView == channelDeck;
}

void Console::destroyPluginWindow()
{
    pluginViews.pluginWindow.reset();
}

// Decides which console opens the slot. A first click opens it here; a click on a slot already
// shown here hands it to the other console, if that one is on screen with room for an editor.
void Console::openRackSlot (int stripId, int slot)
{
    auto& m = model();

    if (m.rackBusy || m.scanBusy)
        return;

    // The second console finds the primary through host, and the primary finds the second through
    // secondConsole. With a single console this is null, and a repeated click opens the slot here
    // again.
    auto* other = host != nullptr ? host : secondConsole;
    const bool editorVisible = (pluginViews.editorSurface->isVisible() && pluginViews.editorSurface->hasEditor()) ||
                               (pluginViews.pluginWindow != nullptr && pluginViews.pluginWindow->isVisible());
    const bool alreadyShown = m.editorSurfaceOwner == this && stripId == m.selectedStrip && slot == m.selectedSlot && editorVisible;

    // A second click on a shown slot moves its editor to the other monitor.
    if (!m.mirrorOn && alreadyShown && other != nullptr && other->isShowing() && (other->isChannelView() || other->editorDeckShown()))
    {
        other->openSlotEditor (stripId, slot);
        return;
    }

    // With the mirror on, the other console can show a picture of this editor, so a repeated click
    // neither moves it nor builds it again.
    if (m.mirrorOn && alreadyShown)
        return;

    openSlotEditor (stripId, slot);
}

// Makes the slot the shared selection and shows its editor on this console. The old editor, window
// and jog parameter are let go before the selection changes, and an empty slot leads on to the
// plug-in picker.
void Console::openSlotEditor (int stripId, int slot)
{
    auto& m = model();

    if (m.rackBusy || m.scanBusy)
        return;

    claimEditorSurface();
    destroyPluginWindow();
    pluginViews.jogControls->forgetPlugin();
    clearEditorSurface();

    m.selectedStrip = stripId;
    m.selectedSlot = slot;
    lastSeenSelection = stripId;
    // The CHANNEL deck's follow already shows this slot: the tick keeps it.
    pluginViews.rememberedStrip = stripId;
    pluginViews.rememberedSlot = slot;
    labelNameSeen = {stripId, m.strips[(size_t)stripId].name};
    selectedLabel.setText ("SELECTED\n" + m.strips[(size_t)stripId].name, juce::dontSendNotification);

    // If no CHANNEL deck is shown to hold the editor, the channel view takes over. This is settled
    // before rebuild and presentSlot, which need to know where the surface belongs.
    if (!editorDeckShown())
        channelView = true;

    rebuild();

    if (!presentSlot (stripId, slot))
        showPluginList();
}

// Strip and slot are captured when the list is asked for, so a selection change during the wait
// does not send the plug-in to another slot.
void Console::showPluginList()
{
    auto& m = model();

    if (m.rackBusy || m.scanBusy)
        return;

    claimEditorSurface();

    // It comes up as a menu does, once our windows stand still after the touch.
    WindowStacking::shared()->whenStill (
        [safe = juce::Component::SafePointer<Console> (this), stripId = m.selectedStrip, slot = m.selectedSlot]
        {
            if (safe != nullptr)
                safe->launchPluginList (stripId, slot);
        });
}

void Console::launchPluginList (int stripId, int slot)
{
    auto& m = model();

    // A second touch while the first waited would open a second picker over it.
    if (m.rackBusy || m.scanBusy || getOpenPicker() != nullptr)
        return;

    // The picker and its callback share this list, so the number that comes back refers to the
    // entries that were on show.
    const auto plugins = engine->scannedPluginList();
    juce::Component::SafePointer<Console> safe (this);

    auto picker = std::make_unique<NativePluginPicker> (plugins,
                                                        [safe, plugins, stripId, slot] (int n)
                                                        {
                                                            if (safe != nullptr)
                                                                safe->pickPlugin (stripId, slot, plugins, n);
                                                        });
    // The pointer must be taken before the picker is moved into the call-out box below, which owns
    // it from then on. launchPluginList checks it to keep a second picker from opening.
    pluginViews.openPicker = picker.get();

    auto& button = pluginViews.rackControls->rowButton (RackControls::pluginList);
    // If the button is not on screen, the box points at a 2 by 2 area in the middle of the
    // console.
    const auto area = button.isShowing() ? button.getScreenBounds() : getScreenBounds().withSizeKeepingCentre (2, 2);
    // The on-screen keyboard types into its search field: a touch on the
    // keyboard, or on KEYBOARD, must not close it as a touch elsewhere does.
    Dialogs::letKeyboardThrough (juce::CallOutBox::launchAsynchronously (std::move (picker), area, nullptr));
}

// Starts an asynchronous load that ends in finishPluginLoad. The pick n counts from 1: 1 reads
// entry 0, and with 10 plug-ins 10 reads entry 9. Anything outside that range, or an answer
// without a list, is ignored.
void Console::pickPlugin (int stripId, int slot, const juce::var& plugins, int n)
{
    auto& m = model();
    const auto* list = plugins.getArray();

    if (list == nullptr || n < 1 || n > list->size())
        return;

    // A pick that arrives while another job or a scan runs would have its
    // completion clear that job's busy flag: it does nothing.
    if (m.rackBusy || m.scanBusy)
        return;

    // The snapshot must be taken before the engine changes the slot, as nameReplacedHeldBack later
    // compares against it.
    noteHeldBack();
    m.rackBusy = true;
    // The surface gives up its editor before the load starts, since the plug-in it shows may be
    // the one replaced.
    clearEditorSurface();
    refreshRack();

    const auto id = list->getReference (n - 1)["id"].toString();
    const auto& record = m.strips[(size_t)stripId];
    juce::Component::SafePointer<Console> safe (this);
    auto completion = [safe, stripId, slot] (juce::var answer)
    {
        if (safe != nullptr)
            safe->finishPluginLoad (stripId, slot, answer);
    };

    // Each kind has its own engine call: a channel needs its index, the master rack only the slot,
    // and the other strips their kind and index.
    if (record.kind == "channel")
        engine->loadChannelPlugin (record.index, slot, id, completion);
    else if (record.kind == "master")
        engine->loadRackPlugin (slot, id, completion);
    else
        engine->loadStripPlugin (record.kind, record.index, slot, id, completion);
}

// An object as answer means the load worked; anything else is shown as the error text. The busy
// flag is cleared first, because openSlotEditor does nothing while it is set.
void Console::finishPluginLoad (int stripId, int slot, const juce::var& answer)
{
    auto& m = model();
    m.rackBusy = false;

    if (!answer.isObject())
    {
        refreshRack();
        nameReplacedHeldBack();
        showBox (juce::MessageBoxIconType::WarningIcon, "VST3", answer.toString());
        return;
    }

    // Only this strip's flag: the partner's changes with the rack copy, and a
    // copy that fails must leave its bypassed plug-in bypassed.
    storeSlotBypass (stripId, slot, false);
    refreshRack();

    // On a linked input the rack copy to the partner is the next job, so this call neither reopens
    // the editor nor names replaced plug-ins.
    if (isLinkedInput (m, stripId))
    {
        copyLinkedRack (stripId, false);
        return;
    }

    // The editor opens only if the user is still on this strip in the channel view. Otherwise a
    // slow load would pull the selection back.
    if (channelView && m.selectedStrip == stripId)
        openSlotEditor (stripId, slot);

    nameReplacedHeldBack();
}

// Swaps two slots of one strip. The source slot must hold a plug-in, but the target may be empty,
// which makes the swap a plain move. As with a load, the editor goes first and rackBusy bars other
// jobs until the engine answers.
void Console::moveRack (int stripId, int fromSlot, int toSlot)
{
    auto& m = model();

    if (m.rackBusy || fromSlot == toSlot)
        return;

    const auto record = m.strips[(size_t)stripId];

    if (engine->slotInstance (record.kind, record.index, fromSlot) == nullptr)
        return;

    noteHeldBack();
    clearEditorSurface();
    m.rackBusy = true;
    refreshRack();

    juce::Component::SafePointer<Console> safe (this);
    engine->swapRackSlots (record.kind, record.index, fromSlot, toSlot,
                           [safe, stripId, fromSlot, toSlot] (juce::var swapped)
                           {
                               if (safe == nullptr)
                                   return;

                               auto& mm = safe->model();
                               mm.rackBusy = false;

                               if ((bool)swapped)
                               {
                                   auto& bypass = mm.strips[(size_t)stripId].bypass;
                                   // The bypass flags travel with their plug-ins. Moving a
                                   // bypassed slot 0 to slot 2 leaves slot 2 bypassed, and slot 0
                                   // takes the flag slot 2 had. After a failed swap the flags stay
                                   // as they were.
                                   std::swap (bypass[(size_t)fromSlot], bypass[(size_t)toSlot]);
                                   mm.selectedSlot = toSlot;
                                   safe->refreshRack();

                                   if (isLinkedInput (mm, stripId))
                                   {
                                       safe->copyLinkedRack (stripId, false);
                                       return;
                                   }

                                   if (safe->channelView && mm.selectedStrip == stripId)
                                       safe->openSlotEditor (stripId, toSlot);
                               }
                               else
                               {
                                   safe->refreshRack();
                               }

                               // Reached after a failed swap too, so the snapshot is always used
                               // up unless a linked copy took over above.
                               safe->nameReplacedHeldBack();
                           });
}

// Unloads directly, with no completion to wait for. The in-console editor and the plug-in window
// are closed first, so that neither is left showing a plug-in on its way out.
void Console::removeSelectedPlugin()
{
    auto& m = model();

    if (m.rackBusy)
        return;

    clearEditorSurface();
    destroyPluginWindow();

    const int s = m.selectedStrip, slot = m.selectedSlot;
    auto& record = m.strips[(size_t)s];
    const bool linked = isLinkedInput (m, s);

    noteHeldBack();
    engine->unloadPlugin (record.kind, record.index, slot);
    // The flag belongs to the plug-in, not the slot, so an emptied slot goes back to not bypassed.
    record.bypass[(size_t)slot] = false;

    if (linked)
    {
        // Flipping the lowest bit gives the other strip of the pair: 4 becomes 5 and 5 becomes 4.
        // For inputs the strip id also serves as the channel index.
        const int partner = s ^ 1;
        engine->unloadPlugin ("channel", partner, slot);
        m.strips[(size_t)partner].bypass[(size_t)slot] = false;
    }

    refreshRack();
    nameReplacedHeldBack();
}

// Sets a state rather than flipping one, and gives a linked partner the same state. Ids out of
// range are ignored. finishPluginLoad uses storeSlotBypass instead, as it must leave the partner
// alone.
void Console::setSlotBypass (int stripId, int slot, bool bypassed)
{
    if (!juce::isPositiveAndBelow (stripId, StripIds::numStrips) || !juce::isPositiveAndBelow (slot, StripIds::numSlots))
        return;

    storeSlotBypass (stripId, slot, bypassed);

    if (isLinkedInput (model(), stripId))
        storeSlotBypass (stripId ^ 1, slot, bypassed);

    refreshRack();
}

void Console::toggleSlotBypass (int stripId, int slot)
{
    auto& m = model();

    if (m.rackBusy || m.scanBusy || !juce::isPositiveAndBelow (stripId, StripIds::numStrips) ||
        !juce::isPositiveAndBelow (slot, StripIds::numSlots))
        return;

    // An empty slot has nothing to bypass.
    const auto& record = m.strips[(size_t)stripId];

    if (engine->slotInstance (record.kind, record.index, slot) == nullptr)
        return;

    // The new state comes from the clicked strip alone. If linked strip 4 is bypassed and strip 5
    // is not, a toggle on 4 leaves both active.
    setSlotBypass (stripId, slot, !record.bypass[(size_t)slot]);
}

juce::String Console::heldBackName (int stripId, int slot)
{
    const auto& record = model().strips[(size_t)stripId];
    const auto held = SessionCapture::heldBackRecord (*this, record.kind, record.index, slot);
    return held.isObject() ? SessionFileActions::heldPluginName (*this, held) : juce::String();
}

// A negative slot gathers the held-back plug-ins of the whole strip, while slot 2 looks at slot 2
// only. The text is empty if none is held, which lets the caller show its own message.
juce::String Console::heldBackStatus (int stripId, int slot)
{
    const auto& record = model().strips[(size_t)stripId];
    juce::Array<juce::var> held;

    for (int k = 0; k < StripIds::numSlots; ++k)
        if (slot < 0 || k == slot)
            if (const auto r = SessionCapture::heldBackRecord (*this, record.kind, record.index, k); r.isObject())
                held.add (r);

    return held.isEmpty() ? juce::String()
                          : "Plugin ditahan: " + SessionFileActions::heldSlotNames (*this, held) + "; tetap ikut tersimpan saat save.";
}

// First half of a pair: call it before a change to the racks, and nameReplacedHeldBack once the
// change is done.
void Console::noteHeldBack()
{
    pluginViews.heldBeforeChange = SessionCapture::heldBackRecords (*this);
}

void Console::nameReplacedHeldBack()
{
    juce::Array<juce::var> replaced;

    for (const auto& before : pluginViews.heldBeforeChange)
    {
        // A stereo rack copy puts the source's held-back record on the
        // partner: that slot still keeps the same plug-in, held back.
        const auto now = SessionCapture::heldBackRecord (*this, before["kind"].toString(), (int)before["index"], (int)before["slot"]);

        // Slots are compared by plug-in id. A record that is gone reads as an empty id, so it
        // counts as replaced just as one with another plug-in does.
        if (now["id"].toString() != before["id"].toString())
            replaced.add (before);
    }

    // Emptying the snapshot means each change is reported once; a further call without a new
    // noteHeldBack says nothing.
    pluginViews.heldBeforeChange.clear();

    if (!replaced.isEmpty())
        setStatus ("Plugin ditahan dihapus: " + SessionFileActions::heldSlotNames (*this, replaced) +
                   "; tidak lagi ikut tersimpan saat save.");
}

// For an empty slot the instance is null, and choose then opens no menu.
void Console::chooseJogParameter()
{
    const auto& m = model();
    const auto& record = m.strips[(size_t)m.selectedStrip];
    pluginViews.jogControls->choose (engine->slotInstance (record.kind, record.index, m.selectedSlot));
}

void Console::openPluginWindow()
{
    auto& m = model();

    if (m.rackBusy || m.scanBusy)
        return;

    claimEditorSurface();

    const auto& record = m.strips[(size_t)m.selectedStrip];
    auto instance = engine->slotInstance (record.kind, record.index, m.selectedSlot);

    if (instance == nullptr)
        return;

    // The old window, the jog parameter and the in-console editor all go before the new window is
    // built, because an instance has one native editor at a time.
    destroyPluginWindow();
    pluginViews.jogControls->forgetPlugin();
    clearEditorSurface();
    pluginViews.pluginWindow = std::make_unique<NativePluginWindow> (std::move (instance));
}

void Console::scanPlugins()
{
    auto& m = model();
    auto& controller = scanController();

    // A rack job bars the start of a scan. A press while a scan is running still reaches the
    // controller, which has to see it.
    if (!controller.isBusy() && m.rackBusy)
        return;

    juce::Component::SafePointer<Console> safe (this);
    // The work captures the engine rather than the console, so it need not reach through a console
    // that may close during the scan. The result callback does touch the console and checks it
    // first.
    auto scanEngine = engine;
    controller.press ([scanEngine] (const std::atomic<bool>& cancel) { return scanEngine->scanVst3Plugins (cancel); },
                      [safe] (const juce::var& result)
                      {
                          if (safe == nullptr)
                              return;

                          safe->refreshRack();
                          showBox (juce::MessageBoxIconType::InfoIcon, "Native scan", PluginScanController::summaryText (result));
                      });
    refreshRack();
}

void Console::importWebList()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("VelkMoruConsole")
                          .getChildFile ("plugins.xml");

    // An information box either way: a missing web cache is no fault.
    showBox (juce::MessageBoxIconType::InfoIcon, "Plugin list",
             engine->importPluginList (file) ? "Daftar plugin Web dibaca. Tidak ada sesi atau file Web yang diubah."
                                             : "Cache plugins.xml Web tidak ditemukan atau tidak valid.");
}

void Console::refreshRack()
{
    // Both consoles show the shared selection's rack and the shared flags.
    for (auto* console : {this, host != nullptr ? host : secondConsole})
    {
        // The second entry is null when there is only one console, and the surface is null on a
        // console that has not built it yet.
        if (console == nullptr || console->surface == nullptr)
            continue;

        console->surface->refreshRack();
        console->pluginViews.rackControls->refresh();
        console->repaint();
    }
}

} // namespace nativeUI
