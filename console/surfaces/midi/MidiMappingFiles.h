#pragma once

#include "GenericMidiMappingTable.h"

#include "io/BoundedReader.h"

#include <optional>

// Mapping files and "midi-controller.json": bounded reading and atomic
// writing. Message thread.
namespace MidiMappingFiles
{
// 1 MiB (exactly 1,048,576 bytes loads) and 16 levels of nesting: JUCE's
// parser recurses, and a deep file must never reach it.
inline constexpr ReadLimits limits{1048576, 16};

// JSON text as every settings file is written: several lines, at most 15
// decimal places, CR LF line ends.
juce::String toText (const juce::var& value);

// Through a temporary file that then replaces the target; true only when the
// write succeeded and the file exists.
bool write (const juce::File& file, const juce::var& value);

// The file's JSON within the bounds; void with a reason otherwise.
BoundedReader::Json read (const juce::File& file);

// A mapping file's rows, validated as a whole; empty when the file is
// missing, too large, not JSON or not a valid table.
std::optional<std::vector<GenericMidiMapping>> readRows (const juce::File& file);

// Where EXPORT offers to save the table: "KORVAN-MIDI.json" in lastFolder
// (the folder IMPORT or EXPORT used last) while it exists, else in
// Documents. IMPORT opens in its folder.
juce::File defaultExportFile (const juce::File& lastFolder = {});

// stem + ".json" in folder, or stem + "-2.json", "-3.json"… when taken: a
// copy never replaces a file.
juce::File uniqueFile (const juce::File& folder, const juce::String& stem);
} // namespace MidiMappingFiles
