#pragma once

#include <juce_core/juce_core.h>

// The console's data folder: "VelkKorvanClient" under the user's
// application-data directory (~/.config on Linux).
juce::File getDataFolder();

// Message thread (or any thread that owns the target): writes text as UTF-8
// without header bytes to a temporary file beside the target, checks that
// every byte was written, flushes it to the disk, and only then moves it over
// the target, so a failed or interrupted write never replaces a good file.
// Creates the folder when missing. False when any step fails: the target then
// keeps its previous contents and no temporary file is left behind.
bool replaceFileAtomically (const juce::File& target, const juce::String& text);
