#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace juce
{
class Label;
}

namespace nativeUI
{

// What a strip asks of console features that live in their own parts (colour
// window, send page, plug-in slots, on-screen keyboard, MIDI surface). The
// console fills every entry in one place (Console::makeStripActions) and
// hands the set to every strip it builds. Message thread.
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

    // What a control cannot do yet because its page is not built: the strip
    // disables the control and names the missing part in its tooltip. Empty
    // means the entry does its job. Filling an entry clears its text here.
    struct NotYet
    {
        juce::String channelColour; // COLOR
        juce::String sends;         // SEND, when it would open the send page
        juce::String rackSlots;     // rack buttons: open, bypass switch, drag-move
    } notYet;

    static juce::String notYetTooltip (const juce::String& what) { return "Not available yet: " + what; }
};

} // namespace nativeUI
