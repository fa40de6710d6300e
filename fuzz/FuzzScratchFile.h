#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The file readers take files, not bytes: each fuzz input is written to one
// file of this process (in memory when /dev/shm exists) and read back from
// there, so the fuzzers go through the same reading code as the console.
namespace FuzzScratchFile
{
// The process's scratch file with exactly these bytes.
juce::File write (const juce::String& name, const uint8_t* data, size_t size);
} // namespace FuzzScratchFile
