#pragma once

#include "engine/DataFolder.h"

#include <juce_core/juce_core.h>

namespace nativeUI
{
class Console;
}

// Session files (".korvannative"), "last-saved-session.json" and the
// start-up resume. The file choosers call the plain functions below with the
// chosen file. Message thread only.
namespace SessionFileActions
{
// Exactly ".korvannative", compared case-sensitively.
bool hasSessionExtension (const juce::File& file);

// Reads and parses a session file: empty text and the object, or the message
// ("File melebihi batas preview 128 MB." past 134,217,728 bytes; the reader's
// reason for a file nested too deeply or holding numbers out of range). A
// file that is merely not JSON gives an empty text and a void object.
juce::String readSessionFile (const juce::File& file, juce::var& parsed);

// SAVE SESSION AS / SAVE FILE and RECALL SESSION FROM FILE / RECALL FILE:
// nothing while busy or while a chooser is open; otherwise the asynchronous
// chooser, whose result goes to saveSessionTo / loadSessionFrom.
void saveSession (nativeUI::Console& console);
void loadSession (nativeUI::Console& console);

// Writes the session file: the whole mix with its plug-ins, the scene bank and
// the safes. Answers whether it was written; every refusal is reported.
bool saveSessionTo (nativeUI::Console& console, const juce::File& file);

// Checks the file, asks, then rebuilds the racks and applies the file.
void loadSessionFrom (nativeUI::Console& console, const juce::File& file);

// Writes "last-saved-session.json" ({"data", "title", "active"}); true without
// writing when scene storage is off.
bool rememberSession (nativeUI::Console& console, const juce::var& data, const juce::String& title);
inline constexpr DataFolderFile lastSavedDataFile{"last-saved-session.json", true};
juce::File lastSavedSessionFile();

// The start-up resume (once, 500 ms after the primary console was built).
// While it rebuilds racks a marker file beside the last saved session says
// so; a start that finds the marker (the program died during the resume)
// resumes the mix without its plug-ins, starts audio and names the plug-ins
// held back. The file stays; the marker goes, so the start after tries the
// plug-ins again. A plug-in the known list lacks is held back the same way,
// slot by slot, while the rest of the racks and the mix are restored.
void resumeSavedState (nativeUI::Console& console);
inline constexpr DataFolderFile resumeMarkerDataFile{"last-saved-session.resuming", true};
juce::File resumeMarkerFile();

// Held-back slot records named for a person, strip by strip in their order:
// "Vox slot 1 VELK TORVIK, slot 3 VELK VANTOR; Bass slot 1 ...". A plug-in
// the known list lacks is named from its stored id; strips carry their
// names as the console shows them now.
juce::String heldSlotNames (nativeUI::Console& console, const juce::var& records);

// The name of the plug-in a held-back record holds, as heldSlotNames gives it.
juce::String heldPluginName (nativeUI::Console& console, const juce::var& record);

// Whether a file chooser of the sessions is open.
bool isChooserOpen();

// Closes an open file chooser without a result (the session menu does).
void discardChooser();
} // namespace SessionFileActions
