// "midi-controller.json", mapping files and the commit of an edited table.
// Every change of the table ends in a saved file or in the previous rows
// restored, so memory and file agree. Message thread.

#include "ui/console/Console.h"

#include "engine/DataFolder.h"
#include "surfaces/midi/MidiMappingFiles.h"

namespace nativeUI
{

juce::File Console::midiConfigFile()
{
    return midiConfigDataFile.in (getDataFolder());
}

bool Console::saveMidiConfig()
{
    // Only the primary owns the MIDI surface and its table; a hosted console's
    // copies were never loaded and would replace the engineer's file.
    if (!isPrimary())
        return false;

    const auto file = midiConfigFile();

    // The engineer's unreadable file is kept aside before it is replaced.
    if (midi.midiConfigInvalid && file.existsAsFile())
    {
        const auto stem = "midi-invalid-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");

        if (!file.copyFileTo (MidiMappingFiles::uniqueFile (file.getParentDirectory(), stem)))
            return false;
    }

    midi.midiConfigInvalid = false;

    juce::Array<juce::var> top;

    for (const auto& text : midi.lcdTop)
        top.add (text);

    auto* o = new juce::DynamicObject();
    o->setProperty ("version", 2);
    o->setProperty ("input", midiSurface.inputId);
    o->setProperty ("output", midiSurface.outputId);
    o->setProperty ("generic", midi.midiGeneric);
    o->setProperty ("xTouchDisplay", midi.xTouchDisplay);
    o->setProperty ("lcdTop", top);
    o->setProperty ("mappings", midi.genericMappings.toVar());
    return MidiMappingFiles::write (file, juce::var (o));
}

juce::var Console::applyMidiConfig()
{
    const auto file = midiConfigFile();
    const auto json = MidiMappingFiles::read (file);
    const auto config = json.ok() && json.value.isObject() ? json.value : juce::var();

    if (midi.midiConfigLoaded)
        return config;

    midi.midiConfigLoaded = true;
    midi.midiGeneric = (bool)config["generic"];
    midi.xTouchDisplay = (bool)config["xTouchDisplay"];

    if (const auto* top = config["lcdTop"].getArray())
        for (int i = 0; i < juce::jmin (8, top->size()); ++i)
            midi.lcdTop[(size_t)i] = (*top)[i].toString().substring (0, 7);

    const bool unreadable = file.exists() && !json.ok();
    const bool badMappings = config.hasProperty ("mappings") && !midi.genericMappings.fromVar (config["mappings"]);

    if (unreadable || badMappings)
    {
        midi.midiConfigInvalid = true;
        setStatus ("Invalid MIDI mappings ignored");
    }

    return config;
}

bool Console::commitMidiMappings (const std::vector<GenericMidiMapping>& rows, juce::String& message)
{
    auto checked = GenericMidiMappingTable::validated (rows);

    if (!checked)
    {
        message = "Invalid values or duplicate MIDI address";
        return false;
    }

    // A held Mute is released on the strip it was held on, before the rows change.
    releaseMidiHolds();

    auto previous = std::move (midi.genericMappings.rows);
    const bool previousGeneric = midi.midiGeneric;
    midi.midiGeneric = true;
    midi.genericMappings.rows = std::move (*checked);

    if (!saveMidiConfig())
    {
        midi.genericMappings.rows = std::move (previous);
        midi.midiGeneric = previousGeneric;
        message = "Save failed; old mapping retained";
        return false;
    }

    midi.genericMappings.resetRuntime();
    message = "Saved / GENERIC active";
    return true;
}

juce::String Console::exportMidiMappings (const juce::File& file)
{
    return MidiMappingFiles::write (file, midi.genericMappings.toVar()) ? "Exported" : "Export failed";
}

juce::String Console::importMidiMappingsFromEditor (const juce::File& file)
{
    auto rows = MidiMappingFiles::readRows (file);

    if (!rows)
        return "Invalid mapping file / current mappings retained";

    // Held actions are released on the rows that hold them, before those go.
    releaseMidiHolds();
    auto previous = midi.genericMappings.rows;
    midi.genericMappings.rows = std::move (*rows);
    resetMidiRuntime();

    if (!saveMidiConfig())
    {
        midi.genericMappings.rows = std::move (previous);
        return "Save failed / previous mapping retained";
    }

    juce::Component::SafePointer<Console> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr && safe->midi.midiEditorHooks.showTable)
                safe->midi.midiEditorHooks.showTable();
        });

    return {};
}

} // namespace nativeUI
