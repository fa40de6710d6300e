#pragma once

#include "surfaces/midi/GenericMidiMappingTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <numeric>
#include <vector>

namespace nativeUI
{

// What the mapping pages show while a message arrives or a learn ends;
// the pages set them and clear them when they go.
struct MidiEditorHooks
{
    std::function<void (const juce::String&)> showRx, showLearnStatus;
    std::function<bool()> isEditorShown;
    std::function<void()> showTable;
};

// A console's MIDI control surface: its tables, flags, dispatch and bank
// state and the hooks of the mapping pages. Message thread.
struct MidiState
{
    // The first 16 strips, the bank a fresh surface pages through.
    static std::vector<int> defaultBank()
    {
        std::vector<int> strips (16);
        std::iota (strips.begin(), strips.end(), 0);
        return strips;
    }

    // The user's table and the X-Touch template share the row type.
    GenericMidiMappingTable genericMappings, xTouchMappings;
    // GENERIC flag: the user's table drives the surface; off = MCU mode on the template.
    bool midiGeneric = false;
    // LCD flag ("xTouchDisplay"): LCD, colours and meters also in GENERIC mode.
    bool xTouchDisplay = false;
    std::array<juce::String, 8> lcdTop;
    // Set when "midi-controller.json" has been applied once in this run.
    bool midiConfigLoaded = false;
    // The file did not parse or held invalid mappings: it is copied aside
    // before the next save replaces it.
    bool midiConfigInvalid = false;

    // Dispatch state: encoder assignment (0 PAN, 1 TRIM, 2 SEND, 3 PLUGIN,
    // 4 HA GAIN), fine control, the DCA a Select chose. The talk hold is the
    // model's talkHold, which the tick reads.
    int midiEncoderMode = 0;
    bool midiFineHold = false, midiFineToggle = false;
    int midiSelectedDca = -1;
    // The strips the surface pages through (-1 an empty custom place); the
    // offset is the surface's bankOffset, the pending change the surface's
    // PendingSurfaceBank.
    std::vector<int> midiBankStrips = defaultBank();

    // The folder a mapping file was last imported from or exported to, on
    // either page (empty before): IMPORT and EXPORT open there next.
    juce::File mappingFilesFolder;

    MidiEditorHooks midiEditorHooks;
    // The status label of the MIDI page opened last, while it exists.
    juce::Component::SafePointer<juce::Label> midiStatusLabel;
};

} // namespace nativeUI
