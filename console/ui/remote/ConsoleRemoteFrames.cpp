// The phone's view of one plug-in window: its "gui" commands and the frame
// step. Message thread; frames are encoded on the server's frame thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "session/SessionCapture.h"
#include "session/SessionValidator.h"
#include "ui/plugins/NativePluginMirror.h"
#include "ui/plugins/PluginEditorSurface.h"
#include "ui/remote/RemoteFrameEncoder.h"

namespace nativeUI
{
namespace
{
constexpr double leaseMs = 3000.0;
constexpr double pointerReleaseMs = 1500.0;
constexpr double frameIntervalMs = 125.0;
constexpr int maxOwnerLength = 80;
constexpr int mirrorWidth = 720, mirrorHeight = 500;

const char* const liveStatus = "GUI LIVE / keep editor visible on PC";
const char* const notLiveStatus = "Open the selected plugin GUI on the mixer; parameter controls remain available";
} // namespace

void Console::runGuiCommand (const juce::var& command)
{
    if (!isPrimary())
        return;

    const auto type = command["type"].toString();
    const auto owner = command["owner"].toString();

    if (owner.isEmpty() || owner.length() > maxOwnerLength || !isWholeNumberInRange (command["slot"], 0, StripIds::numSlots - 1) ||
        !isWholeNumberInRange (command["index"], 0, StripIds::numInputs - 1))
        return;

    const int stripId = SessionValidator::findStrip (command["kind"].toString(), (int)command["index"]);
    const int slot = (int)command["slot"];

    if (stripId < 0)
        return;

    auto& m = model();
    auto& session = remoteSide.gui;
    const double now = clock();

    // The console holding the editor role has this strip and slot selected
    // (and, for an open, shows an editor there).
    auto holderShowsSession = [&m, &session] (bool withEditor)
    {
        auto* holder = m.editorSurfaceOwner;
        return holder != nullptr && m.selectedStrip == session.strip && m.selectedSlot == session.slot &&
               (!withEditor || holder->getEditorSurface().hasEditor());
    };

    if (type == "guiOpen")
    {
        if (command["mode"].toString() == "console")
            return;

        const auto& record = m.strips[(size_t)stripId];

        if (engine->slotInstance (record.kind, record.index, slot) == nullptr)
            return;

        stopMirror();
        session.owner = owner;
        session.strip = stripId;
        session.slot = slot;
        ++session.generation;
        session.expiresAt = now + leaseMs;

        if (!holderShowsSession (true))
            openSlotEditor (stripId, slot);

        return;
    }

    if (owner != session.owner || stripId != session.strip || slot != session.slot)
        return;

    if (type == "guiClose")
    {
        stopMirror();
        return;
    }

    if (type == "guiKeep")
    {
        session.expiresAt = now + leaseMs;
        return;
    }

    if (type != "guiPointer" && type != "guiWheel")
        return;

    if (!isNumberInRange (command["generation"], -2147483648.0, 2147483647.0) || (int)command["generation"] != session.generation ||
        now > session.expiresAt || !holderShowsSession (false))
        return;

    if (type == "guiWheel")
    {
        if (isNumberInRange (command["direction"], -1.0, 1.0))
            pluginViews.remoteMirror->forwardWheel ((int)(double)command["direction"]);

        return;
    }

    const auto x = command["x"], y = command["y"], action = command["action"];

    if (!isNumberInRange (x, 0.0, 1.0) || !isNumberInRange (y, 0.0, 1.0) || !isWholeNumberInRange (action, 0, 2))
        return;

    session.lastPointer = now;
    pluginViews.remoteMirror->forwardPointer ({(float)(double)x, (float)(double)y}, (int)action, true);
}

void Console::tickPluginFrame()
{
    auto& session = remoteSide.gui;

    if (!isPrimary() || session.strip < 0)
        return;

    const double now = clock();

    if (now > session.expiresAt)
    {
        stopMirror();
        return;
    }

    // A press whose release never came is let go.
    if (now - session.lastPointer > pointerReleaseMs)
        pluginViews.remoteMirror->releasePointer();

    if (now - session.lastFrame < frameIntervalMs)
        return;

    // Frames only on demand: the request is used up even when no frame follows.
    if (!remoteServer.exchangeFrameRequested (false))
        return;

    // At most one job queued or running; the job frees it.
    if (remoteServer.exchangeEncoderBusy (true))
        return;

    session.lastFrame = now;

    auto& m = model();
    auto* holder = m.editorSurfaceOwner;
    // Not before the editor's own picture is on the screen: a frame taken
    // earlier shows its empty window.
    const bool live = holder != nullptr && m.selectedStrip == session.strip && m.selectedSlot == session.slot &&
                      holder->getEditorSurface().hasEditor() && holder->getEditorSurface().isEditorOnScreen();

    pluginViews.remoteMirror->setRemoteMode (true);
    pluginViews.remoteMirror->setSize (mirrorWidth, mirrorHeight);
    pluginViews.remoteMirror->setSource (live ? &holder->getEditorSurface() : nullptr);
    pluginViews.remoteMirror->updateCapture();

    // A juce::Image copy shares pixels; the mirror makes a new image per capture.
    const auto image = live ? pluginViews.remoteMirror->getImage() : juce::Image();
    const auto metadata = SessionCapture::makeObject (
        {{"generation", session.generation}, {"owner", session.owner}, {"status", live ? liveStatus : notLiveStatus}});
    const auto generation = remoteServer.getGeneration();
    auto& server = remoteServer;
    server.addFrameJob ([&server, image, metadata, generation] { RemoteFrameEncoder::run (server, image, metadata, generation); });
}

} // namespace nativeUI
