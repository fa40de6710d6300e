#pragma once

#include <functional>

namespace juce
{
class Label;
}

namespace nativeUI
{

// What a strip asks of console features that live in their own parts (colour
// window, send page, plug-in slots, on-screen keyboard, MIDI surface). The
// console fills one in and hands it to every strip it builds; an empty entry
// does nothing. Message thread.
struct StripActions
{
    std::function<void (int stripId)> showChannelColour;
    std::function<void (int stripId)> showSends;
    std::function<void (int stripId, int slot)> openRackSlot;
    std::function<void (int stripId, int slot)> toggleSlotBypass;
    std::function<void (int stripId, int fromSlot, int toSlot)> moveRack;
    // The on-screen keyboard: a DCA rename ends, a name label becomes the rename target.
    std::function<void()> endDcaRename;
    std::function<void (juce::Label&)> setRenameTarget;
    // A fader touch forgets the MIDI surface's remembered selection.
    std::function<void (int stripId)> faderTouched;
};

} // namespace nativeUI
