#pragma once

#include "engine/DataFolder.h"

#include <juce_core/juce_core.h>

namespace nativeUI
{
class Console;
}

// The scene bank of at most 100 scenes with recall safes and the output safe,
// kept in "scenes.json". Entries of the console's bank are {"name", "data"}
// objects; data is the very document captureSession returned.
// Message thread only; confirmations and rack restores are asynchronous and
// re-check the console, the busy flags and the entry when they come back.
namespace SceneBankActions
{
inline constexpr int maxScenes = 100;

inline constexpr DataFolderFile bankDataFile{"scenes.json", true};
juce::File sceneBankFile();

// The plug-in check of the validator, against the engine's known plug-in list.
juce::String validate (nativeUI::Console& console, const juce::var& document, bool checkPlugins);

// The live mix with its plug-ins as every store and save writes it, checked
// as SAVE FILE checks it: an empty text and the document, or the check's
// message and a void document, and then nothing may be stored or written.
juce::String captureForStore (nativeUI::Console& console, juce::var& document);

// Writes "scenes.json"; false without a message when scene storage is off,
// false with the alert when the write failed.
bool saveSceneBank (nativeUI::Console& console);

// Start-up load. A corrupt or invalid file is reported, left untouched and
// switches scene storage off for the rest of the run.
void loadSceneBank (nativeUI::Console& console);

// Replaces the bank and the safes from a parsed "scenes.json" or session file.
void restoreSceneBank (nativeUI::Console& console, const juce::var& file);

// The entry still exists, has this name and holds this very data object.
bool sceneMatches (const nativeUI::Console& console, int index, const juce::String& name, const juce::var& data);

// The scene with the live state put in for everything protected; void when
// the scene is invalid.
juce::var withRecallSafes (nativeUI::Console& console, const juce::var& scene);

// What every scene action ends in, whoever asked (the scene bank page or a
// second console): the bank and the active scene change, and the title
// button names the active scene as the user sees it afterwards. Writing the
// files is left to the caller.
// Appends a scene and makes it the selected and active one.
void addScene (nativeUI::Console& console, const juce::String& name, const juce::var& data);
// New data for an entry that keeps its name; it becomes the active scene.
void storeIntoScene (nativeUI::Console& console, int index, const juce::var& data);
void setSceneName (nativeUI::Console& console, int index, const juce::String& name);
// Removes an entry; the active scene moves with the bank, none stays selected.
void removeScene (nativeUI::Console& console, int index);
// The end of a recall whose racks were restored: the mix applied, the entry
// active while it still holds the recalled scene, the last-saved session.
void applyRecalledScene (nativeUI::Console& console, int index, const juce::String& name, const juce::var& data, const juce::var& merged);

// Scene bank page actions.
void recallBankScene (nativeUI::Console& console, int index);
void storeNewScene (nativeUI::Console& console);
void storeToSelectedScene (nativeUI::Console& console);
void deleteSelectedScene (nativeUI::Console& console);
void renameScene (nativeUI::Console& console, int index, const juce::String& oldName, const juce::var& data, const juce::String& text);
void selectScene (nativeUI::Console& console, int index);

// The close dialog's SAVE.
void saveActiveSceneAndQuit (nativeUI::Console& console);

// The scene bank page after a change (it saves the bank when it opens).
void refreshSceneBankPage (nativeUI::Console& console);

juce::String sceneName (const nativeUI::Console& console, int index);
juce::var sceneData (const nativeUI::Console& console, int index);
} // namespace SceneBankActions
