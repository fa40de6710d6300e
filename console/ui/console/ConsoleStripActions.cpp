// The strip actions of a console: every entry a strip can raise, in one place.
// Entries whose page is not built yet say so: the control is disabled with
// a tooltip, and a call that still arrives shows it in the status line.
// Message thread.

#include "ui/console/Console.h"

namespace nativeUI
{

StripActions Console::makeStripActions()
{
    StripActions a;
    juce::Component::SafePointer<Console> safe (this);

    a.showChannelColour = [safe] (int stripId)
    {
        if (safe != nullptr)
            safe->showChannelColour (stripId);
    };

    a.showSends = [safe] (int stripId)
    {
        if (safe != nullptr)
            safe->showSends (stripId);
    };

    a.openRackSlot = [safe] (int id, int slot)
    {
        if (safe != nullptr)
            safe->openRackSlot (id, slot);
    };
    a.toggleSlotBypass = [safe] (int id, int slot)
    {
        if (safe != nullptr)
            safe->toggleSlotBypass (id, slot);
    };
    a.moveRack = [safe] (int id, int from, int to)
    {
        if (safe != nullptr)
            safe->moveRack (id, from, to);
    };

    // The on-screen keyboard renames what the user last opened for editing.
    a.endDcaRename = [safe]
    {
        if (safe != nullptr)
            safe->keyboard.endDcaRename();
    };
    a.setRenameTarget = [safe] (juce::Label& label)
    {
        if (safe != nullptr)
            safe->keyboard.setRenameTarget (label);
    };

    // The surface already forgets its remembered selection on a touch.
    a.faderTouched = [] (int) {};

    return a;
}

} // namespace nativeUI
