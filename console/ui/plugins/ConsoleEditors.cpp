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

void Console::createEditorControls()
{
    editorSurface = std::make_unique<PluginEditorSurface>();
    addChildComponent (*editorSurface);

    screenMirror = std::make_unique<NativePluginMirror>();
    screenMirror->setClock ([this] { return clock(); });
    addChildComponent (*screenMirror);

    // Never on screen: the phones' plug-in frames come from it.
    remoteMirror = std::make_unique<NativePluginMirror>();
    remoteMirror->setClock ([this] { return clock(); });
    remoteMirror->setRemoteMode (true);

    mirrorButton = &addConsoleButton ("MIRROR OFF", true,
                                      [this]
                                      {
                                          model().mirrorOn = !model().mirrorOn;
                                          syncMirror();
                                      });
    mirrorButton->setTooltip ("Experimental visible GUI mirror; keep both windows unobstructed. One DSP instance. Keyboard, popup and "
                              "GPU compatibility vary.");
}

void Console::layoutEditorSurface (const ConsoleLayout& layout)
{
    editorSurface->setFixedScale (layout.editorScale());
    const auto area = surface->getEditorArea();

    if (layout.showsDeck (channelDeck))
    {
        editorSurface->setBounds (ConsoleLayout::deckEditorSurface (area));
        editorSurface->toFront (false);
        surface->getInputPanel().toFront (false);

        for (auto& button : surface->getRackButtons())
            button.toFront (false);
    }
    else
    {
        editorSurface->setBounds (ConsoleLayout::editorSurface (area));

        if (!channelView)
            editorSurface->setVisible (false);
    }

    screenMirror->setBounds (editorSurface->getBounds());
}

void Console::clearEditorSurface()
{
    editorSurface->clearEditor();

    // The surface shows nothing now: the next follow shows the slot again.
    lastSyncedStrip = -1;
    lastSyncedSlot = -1;
}

bool Console::presentSlot (int stripId, int slot)
{
    const auto& record = model().strips[(size_t)stripId];
    auto instance = engine->slotInstance (record.kind, record.index, slot);

    if (instance == nullptr)
        return false;

    const auto message = editorSurface->presentSlotEditor (std::move (instance));
    editorSurface->setVisible (message.isEmpty());
    resized();
    editorSurface->fitEditor();
    return true;
}

void Console::syncEditor()
{
    auto& m = model();
    const ConsoleLayout layout (getWidth(), getHeight(), currentLayer, channelView, deckView);

    if (m.editorSurfaceOwner != this || !layout.showsDeck (channelDeck) || m.rackBusy || m.scanBusy)
        return;

    if (pluginWindow != nullptr && pluginWindow->isVisible())
        return;

    if (m.selectedStrip == rememberedStrip && m.selectedSlot == rememberedSlot)
        return;

    destroyPluginWindow();
    claimEditorSurface();
    rememberedStrip = m.selectedStrip;
    rememberedSlot = m.selectedSlot;
    surface->syncInputPanel (surface->getInputPanel(), m.selectedStrip);
    editorSurface->clearEditor();
    refreshRack();
    presentSlot (m.selectedStrip, m.selectedSlot);
}

void Console::syncSelectedSlotEditor()
{
    auto& m = model();
    syncDeferred = false;

    if (!channelView || m.editorSurfaceOwner != this)
        return;

    if (m.rackBusy || m.scanBusy)
    {
        syncDeferred = true;
        return;
    }

    if (m.selectedStrip == lastSyncedStrip && m.selectedSlot == lastSyncedSlot)
        return;

    lastSyncedStrip = m.selectedStrip;
    lastSyncedSlot = m.selectedSlot;
    destroyPluginWindow();
    jogControls->forgetPlugin();
    editorSurface->clearEditor();

    if (!presentSlot (m.selectedStrip, m.selectedSlot))
        setStatus ("Slot " + juce::String (m.selectedSlot + 1) + " kosong pada " + m.strips[(size_t)m.selectedStrip].name);
}

void Console::syncMirror()
{
    auto& m = model();
    mirrorButton->setButtonText (m.mirrorOn ? "MIRROR ON" : "MIRROR OFF");
    mirrorButton->setToggleState (m.mirrorOn, juce::dontSendNotification);

    auto* owner = m.editorSurfaceOwner;
    const bool showsEditorArea = channelView || editorDeckShown();

    if (m.mirrorOn && !m.rackBusy && !m.scanBusy && showsEditorArea && owner != nullptr && owner != this &&
        owner->editorSurface->hasEditor() && owner->editorSurface->isShowing())
    {
        auto& source = *owner->editorSurface;
        screenMirror->setSource (&source);

        // Captures run fast while the editor is changing.
        if (source.getRepaintCount() != lastSeenRepaintCount)
        {
            lastSeenRepaintCount = source.getRepaintCount();
            screenMirror->keepLiveUntil (clock() + 350.0);
        }

        screenMirror->setBounds (editorSurface->getBounds());
        screenMirror->toFront (false);
        screenMirror->updateCapture();
        return;
    }

    screenMirror->setSource (nullptr);
}

void Console::stopMirror()
{
    remoteMirror->setSource (nullptr);
    remoteMirror->releasePointer();

    // The session is the primary's, whichever console ends it.
    auto& primary = host != nullptr ? *host : *this;
    primary.remoteGui.owner.clear();
    primary.remoteGui.strip = -1;
    primary.remoteGui.slot = -1;
    primary.remoteServer.endPluginWindowSession();
}

} // namespace nativeUI
