#pragma once

#include <juce_core/juce_core.h>

// The console's data folder: "VelkKorvanClient" under the user's
// application-data directory (~/.config on Linux).
juce::File getDataFolder();

// Writes text to a temporary file beside the target, then moves it over the
// target, so a crash mid-write never leaves a half-written file. Creates the
// folder when missing. Returns false when any step fails (the target is then
// untouched).
bool replaceFileAtomically (const juce::File& target, const juce::String& text);
