/*
 * Reads and writes JSON mapping files, and picks names for them. Rows loaded from a file pass the
 * size and nesting limits first and the table's own rules second, so a caller gets a complete
 * valid set or nothing.
 */
#include "MidiMappingFiles.h"

#include "engine/DataFolder.h"

namespace MidiMappingFiles
{

juce::String toText (const juce::var& value)
{
    auto text = juce::JSON::toString (value, false, 15);
    // Reduces CR LF to LF first; otherwise an existing CR LF would become CR CR LF.
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

bool write (const juce::File& file, const juce::var& value)
{
    return replaceFileAtomically (file, toText (value)) && file.existsAsFile();
}

BoundedReader::Json read (const juce::File& file)
{
    if (!file.existsAsFile())
    {
        BoundedReader::Json missing;
        missing.error = "no such file";
        return missing;
    }

    return BoundedReader::readJsonFile (file, limits);
}

std::optional<std::vector<GenericMidiMapping>> readRows (const juce::File& file)
{
    const auto json = read (file);

    if (!json.ok())
        return std::nullopt;

    // A scratch table takes the rows, so a rejected file never touches the table in use.
    GenericMidiMappingTable scratch;

    if (!scratch.fromVar (json.value))
        return std::nullopt;

    return std::move (scratch.rows);
}

juce::File defaultExportFile (const juce::File& lastFolder)
{
    const auto folder = lastFolder.isDirectory() ? lastFolder : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return folder.getChildFile ("KORVAN-MIDI.json");
}

juce::File uniqueFile (const juce::File& folder, const juce::String& stem)
{
    auto file = folder.getChildFile (stem + ".json");

    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "-" + juce::String (n) + ".json");

    return file;
}

} // namespace MidiMappingFiles
