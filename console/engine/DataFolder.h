#pragma once

#include <juce_core/juce_core.h>

#include <vector>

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

// A file the console writes into its data folder, as its writer names it
// (one constant each, beside the writer), and whether the temporary file the
// writer makes beside it is hidden (replaceFileAtomically) or visible (JUCE's
// XmlElement::writeTo).
struct DataFolderFile
{
    const char* name;
    bool hiddenTemporary;

    juce::File in (const juce::File& folder) const { return folder.getChildFile (name); }
};

// Message thread, at the program's start before anything in the folder is
// read: removes the temporary files that a write of these files left behind
// when the program was killed mid-write (a temporary file is removed by its
// writer on every other path). Only regular files named as JUCE's
// TemporaryFile names them for these files are touched. Answers how many
// were removed.
int removeLeftoverTemporaryFiles (const juce::File& folder, const std::vector<DataFolderFile>& files);

// Any thread: whether a file name is one of those temporary names.
bool isLeftoverTemporaryFileName (const juce::String& name, const std::vector<DataFolderFile>& files);
