#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The ".vtpreset" file: the parameter tree's XML (root "Vantor", one "PARAM"
// per parameter) as a plain XML file. Message thread.
namespace VantorPresetFile
{
constexpr const char* extension = "vtpreset";

// A real preset is a few kilobytes with two levels of elements.
constexpr juce::int64 maxFileBytes = 1 << 20;
constexpr int maxNesting = 16;

// Writes the state to the file with its extension replaced by "vtpreset";
// answers whether the write succeeded.
bool save (const juce::XmlElement& state, const juce::File& chosen);

// Parses the file; null when it is missing, unreadable, too large, nested
// deeper than any preset, or not XML that XmlChecker accepts.
std::unique_ptr<juce::XmlElement> read (const juce::File& file);
} // namespace VantorPresetFile
