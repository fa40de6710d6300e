// Where the console meets subsystems whose console side comes later (head
// amps, MIDI surface, strips, sessions and scenes). Each is called at the place the console's own work needs it and
// does only what the console itself can do until its subsystem fills it in.
// Message thread.

#include "ui/Console.h"

#include "engine/DataFolder.h"
#include "session/SceneBankActions.h"
#include "session/SessionFileActions.h"
#include "ui/ConsoleSurface.h"

namespace nativeUI
{

void Console::pollMidiSurface()
{
    if (!isPrimary())
        return;

    // The MIDI surface drains its input ring and sends feedback here.
}

void Console::disarmMidiLearn()
{
    // The MIDI surface clears its learn target and its mapping table's edit row here.
}

void Console::showMidiSurface()
{
    // The MIDI / MCU / learn page comes with the MIDI surface work.
    setStatus ("Not available yet: MIDI / MCU / LEARN page");
}

void Console::configureKey (int)
{
    // The key assignment menu comes with the MIDI actions work.
    setStatus ("Not available yet: user key assignment");
}

void Console::tick()
{
    if (!isPrimary())
        return;

    headAmpUpkeep();
    tickHeadAmpRecall();
    tickHeadAmpStatus();
    tickRemote();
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

void Console::loadSceneBank()
{
    SceneBankActions::loadSceneBank (*this);
}

void Console::resumeSavedState()
{
    SessionFileActions::resumeSavedState (*this);
}

void Console::saveActiveSceneAndQuit()
{
    SceneBankActions::saveActiveSceneAndQuit (*this);
}

} // namespace nativeUI
