// The console's MIDI surface: its devices, CONNECT, the 25 Hz poll, the
// surface bank and the release of held actions. Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/console/ConsoleSurface.h"

#include <algorithm>
#include <utility>

namespace nativeUI
{

// Each poll takes in the waiting MIDI messages, lets the bank follow the strip selection, applies
// a waiting bank change and then sends feedback. Bank changes are first noted in the surface's
// pending record, by followSelectionWithMidiBank or moveMidiBank, and commitMidiBank applies them
// once no motor fader is touched. Rows remember which target they hold, so releaseMidiHolds can
// undo a held mute or PFL when the input closes or the runtime state is reset.
std::vector<int> Console::defaultMidiBank()
{
    return MidiState::defaultBank();
}

void Console::setMidiDevices (MidiDeviceLayer& devices)
{
    midiSurface.setDevices (devices);
    headAmpObject.setMidiDevices (devices);
}

bool Console::connectMidiSurface (const juce::String& inputId, const juce::String& outputId)
{
    if (!isPrimary())
        return false;

    // Saving is the caller's: only a connection that opened is remembered.
    resetMidiRuntime();
    return midiSurface.connect (inputId, outputId, midi.midiGeneric);
}

void Console::pollMidiSurface()
{
    if (!isPrimary())
        return;

    // The handler has to be in place before the drain, which hands it the waiting messages.
    midiSurface.handler = [this] (const juce::MidiMessage& message) { handleMidiMessage (message); };
    midiSurface.drainInput (true);

    // A release that can no longer arrive must not leave a strip muted.
    if (!midiSurface.isInputOpen())
        releaseMidiHolds();

    followSelectionWithMidiBank();
    commitMidiBank();

    // No feedback goes out while a bank change waits for a touched fader, since the strips and
    // offset are about to be replaced.
    if (surface->getPendingBank().pending)
        return;

    if (midi.midiGeneric)
    {
        refreshMidiFeedback();
        return;
    }

    // MCU mode drives LCD, colours and meters whatever the LCD option says.
    std::swap (midi.genericMappings.rows, midi.xTouchMappings.rows);
    const bool lcd = std::exchange (midi.xTouchDisplay, true);
    // The feedback pass works on genericMappings, so the X-Touch rows are swapped in just for this
    // call. Both the rows and the LCD option must be put back afterwards, or the saved settings
    // would change.
    refreshMidiFeedback();
    midi.xTouchDisplay = lcd;
    std::swap (midi.genericMappings.rows, midi.xTouchMappings.rows);
}

void Console::followSelectionWithMidiBank()
{
    auto& pending = surface->getPendingBank();
    const int selected = model().selectedStrip;

    if (pending.pending || selected == pending.selectedStrip)
        return;

    // The selection is noted even when the strip is not in the bank list, so the search runs once
    // per change of selection.
    pending.selectedStrip = selected;
    midi.midiSelectedDca = -1;

    const auto found = std::find (midi.midiBankStrips.begin(), midi.midiBankStrips.end(), selected);

    if (found == midi.midiBankStrips.end())
        return;

    pending.strips = midi.midiBankStrips;
    // Integer division rounds down to the start of a group of eight: position 13 gives offset 8.
    pending.offset = (int)(found - midi.midiBankStrips.begin()) / 8 * 8;

    if (pending.offset != midiSurface.bankOffset)
        pending.pending = true;
}

void Console::disarmMidiLearn()
{
    midi.genericMappings.learnTarget = -1;
    midi.genericMappings.editRow = -1;
}

void Console::moveMidiBank (int direction)
{
    auto& pending = surface->getPendingBank();

    if (pending.pending)
        return;

    pending.strips = midi.midiBankStrips;
    const int n = (int)pending.strips.size();
    // The last bank starts at a multiple of eight: 20 strips give 16, 16 strips give 8, and an
    // empty list gives 0.
    const int lastStart = juce::jmax (0, (n - 1) / 8 * 8);
    pending.offset = juce::jlimit (0, lastStart, midiSurface.bankOffset + 8 * direction);
    pending.pending = true;
    commitMidiBank();
}

void Console::commitMidiBank()
{
    auto& pending = surface->getPendingBank();

    if (!pending.pending)
        return;

    // A touched motor fader keeps its strip until it is released.
    for (bool touched : midiSurface.touched)
        if (touched)
            return;

    midi.midiBankStrips = pending.strips;
    midiSurface.bankOffset = pending.offset;
    midiSurface.resetFeedbackCache();

    // Both tables are reset whichever mode is in use. The -1 values make the feedback go out
    // again, and absolute controls must pick up the value of their new strip.
    for (auto* table : {&midi.genericMappings, &midi.xTouchMappings})
        for (auto& row : table->rows)
        {
            row.lastSent = -1;
            row.lastTarget = -1;
            row.pickedUp = false;
            row.pickupLast = row.pickupValue = -1.0f;
        }

    pending.pending = false;
}

void Console::releaseMidiHolds()
{
    auto& m = model();
    midi.midiFineHold = false;
    m.talkHold = false;

    // A TALK button that is down on screen keeps talk open; only the MIDI hold ends.
    if (!consoleButtons[talkButton]->isDown())
        engine->talkActive.exchange (false);

    for (auto& row : midi.genericMappings.rows)
    {
        const int s = row.heldTarget;

        if (s < 0)
            continue;

        if (row.action == 3 && s < StripIds::numStrips)
        {
            m.strips[(size_t)s].mute = false;
            applyStrip (s);
            refreshStripViews (s);
        }
        else if (row.action == 3 && s < StripIds::numStrips + StripIds::numDcas)
        {
            // Held targets number the DCAs from 99 on, so target 101 is DCA index 2.
            m.dcas[(size_t)(s - 99)].mute = false;
            applyDca (s - 99);
            refreshDcaStrips();
        }
        else if (row.action == 4 && s < StripIds::numStrips)
        {
            setPfl (s, false);
        }

        row.heldTarget = -1;
        row.pressed = false;
    }
}

void Console::resetMidiRuntime()
{
    // Holds are released first, while the rows still name the targets they hold.
    releaseMidiHolds();
    disarmMidiLearn();

    for (auto* table : {&midi.genericMappings, &midi.xTouchMappings})
        for (auto& row : table->rows)
            row.resetRuntime();

    midi.midiSelectedDca = -1;
    midi.midiFineToggle = false;
}

void Console::finishMidiLearn()
{
    const bool saved = saveMidiConfig();

    if (midi.midiEditorHooks.showLearnStatus)
        midi.midiEditorHooks.showLearnStatus (saved ? "LEARNED + SAVED" : "LEARNED but saving failed");

    if (saved && midi.midiEditorHooks.isEditorShown && midi.midiEditorHooks.isEditorShown() && midi.midiEditorHooks.showTable)
    {
        juce::Component::SafePointer<Console> safe (this);
        // The table is shown from the message queue, after this call has returned. The console or
        // the editor may be gone by then, so both are tested again.
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr && safe->midi.midiEditorHooks.showTable)
                    safe->midi.midiEditorHooks.showTable();
            });
    }
}

} // namespace nativeUI
