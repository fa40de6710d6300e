// Where the console meets subsystems whose console side comes later (head
// amps, MIDI surface, remote server, plug-in editor surface, strips, sessions
// and scenes). Each is called at the place the console's own work needs it and
// does only what the console itself can do until its subsystem fills it in.
// Message thread.

#include "ui/Console.h"

#include "engine/DataFolder.h"
#include "ui/ConsoleSurface.h"

namespace nativeUI
{

void Console::pollMidiSurface()
{
    if (!isPrimary())
        return;

    // The MIDI surface drains its input ring and sends feedback here.
}

void Console::tick()
{
    if (!isPrimary())
        return;

    // Head-amp upkeep, the remote control queue and the published states go here.
}

void Console::followHeadAmpSource (int)
{
    // Re-resolves an input's head-amp target once the head-amp link is wired.
}

void Console::refreshStripViews (int stripId)
{
    // Both consoles show the shared model.
    for (auto* console : {this, host != nullptr ? host : secondConsole})
    {
        if (console == nullptr || console->surface == nullptr)
            continue;

        if (stripId < 0)
            console->surface->refreshStrips();
        else
            console->surface->refreshStrip (stripId);
    }
}

void Console::clearEditorSurface()
{
    // The in-console plug-in editor surface is cleared here.
}

void Console::requestStereoPair (int, bool)
{
    // The stereo pair dialog asks before linking or unlinking an input pair.
}

void Console::loadSceneBank()
{
    // The scene bank is read from "scenes.json" here.
}

void Console::resumeSavedState()
{
    // Without a last saved state START AUDIO is pressed at once. A saved state
    // is recalled by the session subsystem before audio starts; until it can
    // be, audio stays off rather than starting on a mix that is not the show's.
    const auto saved = getDataFolder().getChildFile ("last-saved-session.json");

    if (!saved.existsAsFile() && !model().audioRunning)
        pressStartAudio();
}

void Console::saveActiveSceneAndQuit()
{
    // Stores the live state into the active scene and writes "scenes.json" and
    // "last-saved-session.json"; quits only when both were written. Until the
    // scene bank can be written nothing is saved, so the program stays open.
}

} // namespace nativeUI
