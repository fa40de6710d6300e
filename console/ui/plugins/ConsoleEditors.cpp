// The console's in-console plug-in editor: where the surface sits, the CHANNEL
// deck's and the channel view's follow of the selected slot, and the MIRROR
// button with the on-screen mirror of the other console's editor.
// Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/plugins/JogControls.h"
#include "ui/plugins/NativePluginMirror.h"
#include "ui/plugins/NativePluginWindow.h"
#include "ui/plugins/PluginEditorSurface.h"

namespace nativeUI
{

// addChildComponent adds the surface and the screen mirror hidden, so nothing covers the console
// until a slot is presented or a mirror source is set.
void Console::createEditorControls()
{
    pluginViews.editorSurface = std::make_unique<PluginEditorSurface>();
    addChildComponent (*pluginViews.editorSurface);

    pluginViews.screenMirror = std::make_unique<NativePluginMirror>();
    // The mirror reads time from this console's clock(), the same clock from which syncMirror
    // works out the deadline it gives to keepLiveUntil.
    pluginViews.screenMirror->setClock ([this] { return clock(); });
    addChildComponent (*pluginViews.screenMirror);

    // Never on screen: the phones' plug-in frames come from it.
    pluginViews.remoteMirror = std::make_unique<NativePluginMirror>();
    pluginViews.remoteMirror->setClock ([this] { return clock(); });
    pluginViews.remoteMirror->setRemoteMode (true);

    pluginViews.mirrorButton = &addConsoleButton ("MIRROR OFF", true,
                                                  [this]
                                                  {
                                                      // mirrorOn sits in the model both consoles share, so
                                                      // a click on either one flips it for both. The
                                                      // syncMirror call brings this console's button and
                                                      // mirror into line at once.
                                                      model().mirrorOn = !model().mirrorOn;
                                                      syncMirror();
                                                  });
    pluginViews.mirrorButton->setTooltip (
        "Experimental visible GUI mirror; keep both windows unobstructed. One DSP instance. Keyboard, popup and "
        "GPU compatibility vary.");
}

void Console::layoutEditorSurface (const ConsoleLayout& layout)
{
    pluginViews.editorSurface->setFixedScale (layout.editorScale());
    const auto area = surface->getEditorArea();

    if (layout.showsDeck (channelDeck))
    {
        pluginViews.editorSurface->setBounds (ConsoleLayout::deckEditorSurface (area));
        pluginViews.editorSurface->toFront (false);
        // The order matters: the editor surface was raised just before, so the input panel and the
        // rack buttons must be raised after it or it would cover them. The false argument leaves
        // the keyboard focus where it is.
        surface->getInputPanel().toFront (false);

        for (auto& button : surface->getRackButtons())
            button.toFront (false);
    }
    else
    {
        pluginViews.editorSurface->setBounds (ConsoleLayout::editorSurface (area));

        // With neither the CHANNEL deck nor the channel view there is no place for an editor. Only
        // hiding is done here; presentSlot makes the surface visible.
        if (!channelView)
            pluginViews.editorSurface->setVisible (false);
    }

    pluginViews.screenMirror->setBounds (pluginViews.editorSurface->getBounds());
}

void Console::clearEditorSurface()
{
    pluginViews.editorSurface->clearEditor();

    // The surface shows nothing now: the next follow shows the slot again.
    pluginViews.lastSyncedStrip = -1;
    pluginViews.lastSyncedSlot = -1;
}

// Returns false only if the slot holds no instance, which callers take as an empty slot. An editor
// that can't be shown gives a message instead: the surface stays hidden, yet the result is true
// because a plug-in is there.
bool Console::presentSlot (int stripId, int slot)
{
    const auto& record = model().strips[(size_t)stripId];
    auto instance = engine->slotInstance (record.kind, record.index, slot);

    if (instance == nullptr)
        return false;

    const auto message = pluginViews.editorSurface->presentSlotEditor (std::move (instance));
    pluginViews.editorSurface->setVisible (message.isEmpty());
    // The layout runs before the fit, so that fitEditor works with the scale and bounds that the
    // layout leaves.
    resized();
    pluginViews.editorSurface->fitEditor();
    return true;
}

// The CHANNEL deck's follow. Only the console that owns the editor surface acts, so the two never
// open the same slot against each other, and the remembered pair makes repeated calls for an
// unchanged selection cheap.
void Console::syncEditor()
{
    auto& m = model();
    const ConsoleLayout layout (getWidth(), getHeight(), currentLayer, channelView, deckView);

    if (m.editorSurfaceOwner != this || !layout.showsDeck (channelDeck) || m.rackBusy || m.scanBusy)
        return;

    // A visible plug-in window holds the editor. Going on would destroy it below, merely because
    // the selection moved.
    if (pluginViews.pluginWindow != nullptr && pluginViews.pluginWindow->isVisible())
        return;

    if (m.selectedStrip == pluginViews.rememberedStrip && m.selectedSlot == pluginViews.rememberedSlot)
        return;

    destroyPluginWindow();
    claimEditorSurface();
    // Stored before the slot is presented and whatever the outcome, so an empty slot is not tried
    // again on each call.
    pluginViews.rememberedStrip = m.selectedStrip;
    pluginViews.rememberedSlot = m.selectedSlot;
    surface->syncInputPanel (surface->getInputPanel(), m.selectedStrip);
    pluginViews.editorSurface->clearEditor();
    refreshRack();
    presentSlot (m.selectedStrip, m.selectedSlot);
}

// The channel view's follow, with its own last-synced pair. clearEditorSurface sets that pair to
// -1, so after a load or a slot move the next call presents the slot again even though the
// selection is the same.
void Console::syncSelectedSlotEditor()
{
    auto& m = model();
    pluginViews.syncDeferred = false;

    if (!channelView || m.editorSurfaceOwner != this)
        return;

    if (m.rackBusy || m.scanBusy)
    {
        // Nothing is recorded as synced while a job or a scan runs. The flag notes that a follow
        // is still due, and the next call starts by clearing it.
        pluginViews.syncDeferred = true;
        return;
    }

    if (m.selectedStrip == pluginViews.lastSyncedStrip && m.selectedSlot == pluginViews.lastSyncedSlot)
        return;

    pluginViews.lastSyncedStrip = m.selectedStrip;
    pluginViews.lastSyncedSlot = m.selectedSlot;
    destroyPluginWindow();
    pluginViews.jogControls->forgetPlugin();
    // The surface is cleared directly here. clearEditorSurface would also reset the pair stored
    // just above, and each later call would then rebuild the editor.
    pluginViews.editorSurface->clearEditor();

    if (!presentSlot (m.selectedStrip, m.selectedSlot))
    {
        // The status is given as a function, so strip and slot are captured by value and stay
        // those of this request when the selection moves on. Each evaluation looks at the slot
        // anew and gives empty text once a plug-in is there.
        const int strip = m.selectedStrip, slot = m.selectedSlot;
        setRackStatus (
            [this, strip, slot]
            {
                const auto& record = model().strips[(size_t)strip];

                if (engine->slotInstance (record.kind, record.index, slot) != nullptr)
                    return juce::String();

                const auto held = heldBackStatus (strip, slot);
                // A held-back plug-in is named in preference to calling the slot empty. Slots
                // count from 0 in code and from 1 on screen, so slot 0 reads "Slot 1".
                return held.isNotEmpty() ? held : "Slot " + juce::String (slot + 1) + " kosong pada " + record.name;
            });
    }
}

// The mirror shows the other console's editor, never this console's own: it needs an owner other
// than this, whose editor is present and showing. If any condition fails, the source is dropped at
// the end.
void Console::syncMirror()
{
    auto& m = model();
    pluginViews.mirrorButton->setButtonText (m.mirrorOn ? "MIRROR ON" : "MIRROR OFF");
    pluginViews.mirrorButton->setToggleState (m.mirrorOn, juce::dontSendNotification);

    auto* owner = m.editorSurfaceOwner;
    const bool showsEditorArea = channelView || editorDeckShown();

    if (m.mirrorOn && !m.rackBusy && !m.scanBusy && showsEditorArea && owner != nullptr && owner != this &&
        owner->pluginViews.editorSurface->hasEditor() && owner->pluginViews.editorSurface->isShowing())
    {
        auto& source = *owner->pluginViews.editorSurface;
        pluginViews.screenMirror->setSource (&source);

        // Captures run fast while the editor is changing.
        if (source.getRepaintCount() != pluginViews.lastSeenRepaintCount)
        {
            // A changed repaint count pushes the live deadline to 350 past the present clock
            // value. An editor that stops repainting lets the deadline run out, and captures are
            // no longer held at the fast rate.
            pluginViews.lastSeenRepaintCount = source.getRepaintCount();
            pluginViews.screenMirror->keepLiveUntil (clock() + 350.0);
        }

        // Bounds and stacking are set again on each pass, because a layout may have moved the
        // editor surface or raised it since.
        pluginViews.screenMirror->setBounds (pluginViews.editorSurface->getBounds());
        pluginViews.screenMirror->toFront (false);
        pluginViews.screenMirror->updateCapture();
        return;
    }

    pluginViews.screenMirror->setSource (nullptr);
}

void Console::stopMirror()
{
    pluginViews.remoteMirror->setSource (nullptr);
    pluginViews.remoteMirror->releasePointer();

    // The session is the primary's, whichever console ends it.
    auto& primary = host != nullptr ? *host : *this;
    primary.remoteSide.gui.owner.clear();
    primary.remoteSide.gui.strip = -1;
    primary.remoteSide.gui.slot = -1;
    primary.remoteServer.endPluginWindowSession();
}

} // namespace nativeUI
