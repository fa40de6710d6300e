// Where the console meets subsystems whose console side comes later (head
// amps, MIDI surface, strips, sessions and scenes). Each is called at the place the console's own work needs it and
// does only what the console itself can do until its subsystem fills it in.
// Message thread.

#include "ui/console/Console.h"

#include "engine/DataFolder.h"
#include "session/SceneBankActions.h"
#include "session/SessionFileActions.h"
#include "ui/console/ConsoleSurface.h"

namespace nativeUI
{

void Console::resetSurfaceFeedback()
{
    // The surface forgets what it sent, so the next pass sends new colours.
    auto& root = host != nullptr ? *host : *this;
    root.midiSurface.resetFeedbackCache();
}

void Console::tick()
{
    if (!isPrimary())
        return;

    headAmpUpkeep();
    tickHeadAmpRecall();
    tickHeadAmpStatus();
    refreshSecondMonitor();
    tickRemote();
}

void Console::refreshSecondMonitor()
{
    // Whichever started the job, the phone included.
    if (secondConsole != nullptr)
        secondConsole->setEnabled (!model().rackBusy);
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
