#pragma once

#include "io/BoundedReader.h"

#include <juce_core/juce_core.h>

// The text form and file handling shared by every session file: the scene
// bank, the last saved session and session files. Message thread.
namespace SessionJson
{
// Loads of session files stop at 128 MiB (the exact size is accepted).
inline constexpr juce::int64 maxSessionFileBytes = 134217728;

// JSON on several lines, at most 15 decimal places, every line break CR LF.
juce::String toText (const juce::var& value);

// Writes a value's text form through a temporary file beside the target.
// False when anything failed; the target is then unchanged.
bool writeFile (const juce::File& target, const juce::var& value);

// The parsed JSON of a file, or a void value when the file is missing,
// unreadable, not JSON, or breaks the reader's bounds (size, nesting,
// numbers). With error given, a broken bound is described there (a file
// that is merely not JSON leaves it empty: callers word that themselves).
juce::var readFile (const juce::File& file, juce::String* error = nullptr, ReadLimits limits = BoundedReader::dataFile);

// A deep copy made through the text form (objects no longer shared).
juce::var deepCopy (const juce::var& value);
} // namespace SessionJson
