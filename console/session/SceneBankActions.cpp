/*
 * Keeps the scene bank in the console's model and carries out storing, recalling, renaming,
 * deleting and saving. Each entry is an object with a name and captured session data; activeScene
 * and selectedScene index the bank, with -1 for none. Recall, store over and delete ask first and
 * then check that the entry is still the same one. A recall merges protected live values into a
 * copy of the scene, restores the racks asynchronously and applies the rest when they are done.
 */
#include "SceneBankActions.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "engine/RackSlotRecords.h"
#include "session/SessionApply.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "session/SessionHooks.h"
#include "session/SessionJson.h"
#include "session/SessionValidator.h"
#include "ui/console/Console.h"
#include "ui/text/Dialogs.h"

namespace SceneBankActions
{

namespace
{
using namespace nativeUI::StripIds;

bool isBusy (const nativeUI::Console& console)
{
    return console.model().rackBusy || console.model().scanBusy;
}

bool isValidIndex (const nativeUI::Console& console, int index)
{
    // Also rejects -1, the value activeScene and selectedScene hold when there is no scene.
    return juce::isPositiveAndBelow (index, console.model().sceneBank.size());
}

juce::var makeScene (const juce::String& name, const juce::var& data)
{
    return SessionCapture::makeObject ({{"name", name}, {"data", data}});
}

juce::String numberedTitle (int index, const juce::String& name)
{
    // Users count from one: index 0 named Intro reads "1 / Intro".
    return juce::String (index + 1) + " / " + name;
}

// Asks "Are you sure to process this?"; onYes runs only when the console
// still exists, is not busy and the entry still holds the same scene.
void confirmForScene (nativeUI::Console& console, const juce::String& title, int index, std::function<void (nativeUI::Console&)> onYes)
{
    const auto name = sceneName (console, index);
    // The copied var keeps a reference to the scene's object, so its address cannot be reused
    // while the dialog is open. sceneMatches compares addresses and depends on this.
    const auto data = sceneData (console, index);
    juce::Component::SafePointer<nativeUI::Console> safe (&console);

    nativeUI::Dialogs::show ({juce::MessageBoxIconType::QuestionIcon, title, "Are you sure to process this?", {"YES", "NO"}},
                             [safe, index, name, data, onYes] (int result)
                             {
                                 if (safe == nullptr || result != 1 || isBusy (*safe) || !sceneMatches (*safe, index, name, data))
                                     return;

                                 onYes (*safe);
                             });
}

juce::var boolArray (const auto& flags)
{
    juce::Array<juce::var> list;

    for (bool flag : flags)
        list.add (flag);

    return list;
}
} // namespace

juce::File sceneBankFile()
{
    return bankDataFile.in (getDataFolder());
}

juce::String validate (nativeUI::Console& console, const juce::var& document, bool checkPlugins)
{
    if (!checkPlugins)
        return SessionValidator::validateSession (document, false, {});

    // One snapshot of the list for all 792 slots, not one per slot.
    const auto resolver = console.getEngine().getPluginStore().makeResolver();
    return SessionValidator::validateSession (document, true, [&resolver] (const juce::String& id) { return resolver.isKnown (id); });
}

juce::String captureForStore (nativeUI::Console& console, juce::var& document)
{
    document = SessionCapture::captureSession (console, true);
    auto message = validate (console, document, false);

    // A document the check refuses would make the bank or the resume refuse
    // everything at the next start.
    if (message.isNotEmpty())
        document = juce::var();

    return message;
}

juce::String sceneName (const nativeUI::Console& console, int index)
{
    return isValidIndex (console, index) ? console.model().sceneBank[index]["name"].toString() : juce::String();
}

juce::var sceneData (const nativeUI::Console& console, int index)
{
    return isValidIndex (console, index) ? console.model().sceneBank[index]["data"] : juce::var();
}

bool saveSceneBank (nativeUI::Console& console)
{
    const auto& m = console.model();

    // loadSceneBank turns storage off when it refuses the file, and this test then keeps that file
    // from being overwritten. The false result also stops saveActiveSceneAndQuit from quitting.
    if (!m.sceneStorage)
        return false;

    const auto file = sceneBankFile();
    file.getParentDirectory().createDirectory();

    const auto contents = SessionCapture::makeObject ({{"sceneBank", SessionCapture::captureSceneBank (console)},
                                                       {"recallSafe", boolArray (m.recallSafe)},
                                                       {"outputSafe", m.outputSafe}});

    if (SessionJson::writeFile (file, contents))
        return true;

    nativeUI::showSessionAlert ("Gagal menyimpan scene bank ke disk. Aplikasi tetap terbuka; coba SAVE FILE.");
    return false;
}

void loadSceneBank (nativeUI::Console& console)
{
    const auto file = sceneBankFile();

    // No file is not an error: the model stays as it is and storage stays on, so the next save
    // creates the file.
    if (!file.exists())
        return;

    juce::String refused;
    const auto parsed = SessionJson::readFile (file, &refused);

    if (!SessionValidator::validateSceneBankFile (parsed))
    {
        nativeUI::showSessionAlert ("Scene bank / recall safe disk tidak valid; file dipertahankan." +
                                    (refused.isEmpty() ? juce::String() : " " + refused));
        console.model().sceneStorage = false;
        return;
    }

    // Every scene is checked before the first is taken over, so one bad scene leaves the model's
    // bank untouched. Plugins are not looked up here: a scene that uses a missing plugin still
    // loads, and recallBankScene checks for it.
    for (const auto& scene : *parsed["sceneBank"].getArray())
    {
        if (validate (console, scene["data"], false).isNotEmpty())
        {
            nativeUI::showSessionAlert ("Scene bank rusak; file tidak ditimpa.");
            console.model().sceneStorage = false;
            return;
        }
    }

    restoreSceneBank (console, parsed);
}

void restoreSceneBank (nativeUI::Console& console, const juce::var& file)
{
    auto& m = console.model();
    m.sceneBank.clear();
    // Indices into the old bank mean nothing in the new one.
    m.activeScene = -1;
    m.selectedScene = -1;

    if (const auto* bank = file["sceneBank"].getArray())
        for (const auto& scene : *bank)
            m.sceneBank.add (makeScene (scene["name"].toString(), scene["data"]));

    const auto* safes = file["recallSafe"].getArray();

    // A missing or short list leaves the remaining strips unprotected: with 20 flags in the file,
    // any strip from index 20 on gets false.
    for (int i = 0; i < numStrips; ++i)
        m.recallSafe[(size_t)i] = safes != nullptr && safes->size() > i && (bool)(*safes)[i];

    m.outputSafe = (bool)file["outputSafe"];
}

bool sceneMatches (const nativeUI::Console& console, int index, const juce::String& name, const juce::var& data)
{
    if (!isValidIndex (console, index))
        return false;

    const auto& scene = console.model().sceneBank.getReference (index);
    // Data is compared by object identity, not content. A scene stored again holds a new object
    // and no longer matches, even if its values are equal; data that is no object never matches.
    return scene["name"].toString() == name && scene["data"].getDynamicObject() == data.getDynamicObject() &&
           data.getDynamicObject() != nullptr;
}

juce::var withRecallSafes (nativeUI::Console& console, const juce::var& scene)
{
    // The work is done on a deep copy, because the bank's entry shares its objects with scene and
    // must keep its stored values.
    auto merged = SessionJson::deepCopy (scene);
    const auto live = SessionCapture::captureSession (console, true);

    // A refused scene gives back void before merged is used as an object; below this point the
    // parts of a session are taken as present.
    if (validate (console, scene, false).isNotEmpty())
        return {};

    const auto& m = console.model();
    auto* object = merged.getDynamicObject();

    juce::Array<juce::var> links;

    for (int k = 0; k < numPairs; ++k)
    {
        // Pair k covers strips 2k and 2k + 1, so pair 3 is strips 6 and 7. They share one link, so
        // a flag on either strip keeps the live link.
        const bool anyFlagged = m.recallSafe[(size_t)(2 * k)] || m.recallSafe[(size_t)(2 * k + 1)];
        // A scene without the property counts as unlinked for each pair.
        const bool fromScene = scene.hasProperty ("stereoControlLinks") && (bool)scene["stereoControlLinks"][k];
        links.add (anyFlagged ? live["stereoControlLinks"][k] : juce::var (fromScene));
    }

    object->setProperty ("stereoControlLinks", links);

    auto replaceElement = [] (const juce::var& array, int index, const juce::var& value)
    {
        // The var refers to its array, so the change lands in merged itself. The range test
        // matters because Array::set appends when the index is past the end.
        if (auto* elements = array.getArray(); elements != nullptr && juce::isPositiveAndBelow (index, elements->size()))
            elements->set (index, value);
    };

    for (int j = 0; j < numStrips; ++j)
    {
        if (!SessionApply::isRecallSafe (console, j))
            continue;

        replaceElement (merged["channels"], j, live["channels"][j]);

        if (j < numInputs)
        {
            // These lists have elements for inputs only, hence the test on numInputs. If the scene
            // or the live capture has no such list, merged keeps what it has.
            for (const char* key : {"haPreset", "haGainRequests"})
                if (merged[key].isArray() && live[key].isArray())
                    replaceElement (merged[key], j, live[key][j]);
        }
    }

    if (auto* plugins = merged["plugins"].getArray())
    {
        const auto* livePlugins = live["plugins"].getArray();

        for (int i = 0; i < plugins->size(); ++i)
        {
            // Held by value, so it stays valid when the element is replaced below.
            const auto entry = (*plugins)[i];
            const int strip = SessionValidator::findStrip (entry["kind"].toString(), (int)entry["index"]);

            // An entry that belongs to no strip, or to one without protection, keeps the scene's
            // plugin.
            if (strip < 0 || !SessionApply::isRecallSafe (console, strip))
                continue;

            for (const auto& liveEntry : *livePlugins)
            {
                // Matched by kind, index and slot, as the two lists need not be in the same order.
                // Without a live match the scene's entry stays; the length of the list does not
                // change.
                if (liveEntry["kind"] == entry["kind"] && liveEntry["index"] == entry["index"] && liveEntry["slot"] == entry["slot"])
                {
                    plugins->set (i, liveEntry);
                    break;
                }
            }
        }
    }

    // Outputs are protected as a whole by one flag, unlike the strips.
    if (m.outputSafe)
        for (const char* key : {"outputs", "phonesL", "phonesR", "phonesOn"})
            object->setProperty (key, live[key]);

    return merged;
}

void addScene (nativeUI::Console& console, const juce::String& name, const juce::var& data)
{
    // The limit is not tested here; storeNewScene compares the size with maxScenes before it
    // calls.
    auto& m = console.model();
    m.sceneBank.add (makeScene (name, data));
    m.selectedScene = m.activeScene = m.sceneBank.size() - 1;
    // The title names the scene the close dialog's SAVE writes into.
    console.showMixTitle (numberedTitle (m.activeScene, name));
}

void storeIntoScene (nativeUI::Console& console, int index, const juce::var& data)
{
    auto& m = console.model();
    const auto name = sceneName (console, index);
    // The entry is replaced, not altered. With newly captured data its object differs, so a
    // question or recall still holding the old scene fails sceneMatches.
    m.sceneBank.set (index, makeScene (name, data));
    m.activeScene = index;
    console.showMixTitle (numberedTitle (index, name));
}

void setSceneName (nativeUI::Console& console, int index, const juce::String& name)
{
    auto& m = console.model();
    // The data object is passed on unchanged; only the name tells the renamed scene from the one
    // before.
    m.sceneBank.set (index, makeScene (name, sceneData (console, index)));

    if (m.activeScene == index)
        console.showMixTitle (numberedTitle (index, name));
}

void removeScene (nativeUI::Console& console, int index)
{
    auto& m = console.model();
    m.sceneBank.remove (index);

    // The active scene follows its entry: with 4 active, removing 2 makes it 3, removing 4 makes
    // it -1 and removing 6 leaves it at 4.
    if (m.activeScene == index)
        m.activeScene = -1;
    else if (m.activeScene > index)
        --m.activeScene;

    m.selectedScene = -1;
    // The title is built after the removal and the index shift, so the number and name come from
    // the bank as it now stands.
    console.showMixTitle (m.activeScene == -1 ? juce::String ("Unstored / scene deleted")
                                              : numberedTitle (m.activeScene, sceneName (console, m.activeScene)));
}

void applyRecalledScene (nativeUI::Console& console, int index, const juce::String& name, const juce::var& data, const juce::var& merged)
{
    SessionApply::applySessionState (console, merged);
    auto& m = console.model();
    // The racks took time to restore, and the entry may have been changed or removed meanwhile.
    // The state is applied all the same, but no scene becomes active and the title shows the name
    // without a number.
    m.activeScene = sceneMatches (console, index, name, data) ? index : -1;
    // What is remembered is the merged state now on the console, not the scene as stored.
    SessionFileActions::rememberSession (console, merged, name);
    console.showMixTitle (m.activeScene != -1 ? numberedTitle (index, name) : name);
}

void recallBankScene (nativeUI::Console& console, int index)
{
    if (isBusy (console) || !isValidIndex (console, index))
        return;

    // A first check before the question, so a damaged scene gives its message at once. Plugins are
    // left for the check after the merge.
    if (auto message = validate (console, sceneData (console, index), false); message.isNotEmpty())
    {
        nativeUI::showSessionAlert (message);
        return;
    }

    confirmForScene (console, "Recall scene", index,
                     [index] (nativeUI::Console& c)
                     {
                         // Read again from the bank after the answer; confirmForScene has just
                         // made sure this is the scene the user was asked about.
                         const auto name = sceneName (c, index);
                         const auto data = sceneData (c, index);
                         const auto merged = withRecallSafes (c, data);

                         // Plugins are checked on the merged result, so a missing plugin does not
                         // block the recall where a protected strip's live entry has taken its
                         // place.
                         if (auto message = validate (c, merged, true); message.isNotEmpty())
                         {
                             nativeUI::showSessionAlert (message);
                             return;
                         }

                         auto& hooks = SessionHooks::get();

                         // Either hook may be empty, and calling an empty std::function throws.
                         // Both run before the racks begin to change.
                         if (hooks.closePageWindow)
                             hooks.closePageWindow (c);
                         if (hooks.clearEditorSurface)
                             hooks.clearEditorSurface (c);

                         // Until the restore reports back, isBusy turns away a second recall, a
                         // store, a delete or a rename.
                         c.model().rackBusy = true;
                         c.setConsolesEnabled (false);
                         juce::Component::SafePointer<nativeUI::Console> safe (&c);

                         SessionApply::restoreLiveRacks (
                             c, merged["plugins"], 0,
                             [safe, index, name, data, merged] (juce::var result)
                             {
                                 if (safe == nullptr)
                                     return;

                                 auto& console = *safe;
                                 // Released before the result is looked at, so a failed restore
                                 // does not leave the console disabled.
                                 console.model().rackBusy = false;
                                 console.setConsolesEnabled (true);

                                 // A string result is the error text. The function then stops
                                 // before applyRecalledScene, so the active scene, the title and
                                 // the remembered session stay as they were.
                                 if (result.isString())
                                 {
                                     nativeUI::showSessionAlert ("Recall gagal; rack mungkin berubah sebagian. " + result.toString());
                                     return;
                                 }

                                 applyRecalledScene (console, index, name, data, merged);
                             },
                             true);
                     });
}

void storeNewScene (nativeUI::Console& console)
{
    auto& m = console.model();

    if (isBusy (console))
    {
        nativeUI::showSessionAlert ("Tunggu proses plugin selesai.");
        return;
    }

    if (m.sceneBank.size() >= maxScenes)
    {
        nativeUI::showSessionAlert ("Batas preview 100 scene.");
        return;
    }

    juce::var data;

    // Captured and checked before the bank is touched, so a refused mix adds no entry.
    if (auto message = captureForStore (console, data); message.isNotEmpty())
    {
        nativeUI::showSessionAlert (message);
        return;
    }

    // The number is the new size of the bank and not a unique key: delete the first of three
    // scenes and the next one stored is "Scene 3" again.
    const auto name = "Scene " + juce::String (m.sceneBank.size() + 1);
    addScene (console, name, data);
    SessionFileActions::rememberSession (console, data, name);
    refreshSceneBankPage (console);
}

void storeToSelectedScene (nativeUI::Console& console)
{
    if (isBusy (console))
    {
        nativeUI::showSessionAlert ("Tunggu proses plugin selesai.");
        return;
    }

    // Taken now and passed on by value, so selecting another scene while the dialog is open does
    // not change the target.
    const int index = console.model().selectedScene;

    if (!isValidIndex (console, index))
        return;

    confirmForScene (console, "Store scene", index,
                     [index] (nativeUI::Console& c)
                     {
                         juce::var data;

                         // The capture happens after YES, so the mix is stored as it is at that
                         // moment, not as it was when the question appeared.
                         if (auto message = captureForStore (c, data); message.isNotEmpty())
                         {
                             nativeUI::showSessionAlert (message);
                             return;
                         }

                         storeIntoScene (c, index, data);
                         saveSceneBank (c);
                         // The entry was just replaced under its old name, so this lookup gives
                         // the name the scene had before.
                         SessionFileActions::rememberSession (c, data, sceneName (c, index));
                         refreshSceneBankPage (c);
                     });
}

void deleteSelectedScene (nativeUI::Console& console)
{
    const int index = console.model().selectedScene;

    if (isBusy (console) || !isValidIndex (console, index))
        return;

    confirmForScene (console, "Delete scene", index,
                     [index] (nativeUI::Console& c)
                     {
                         removeScene (c, index);
                         // No save is made here; refreshSceneBankPage sees to it.
                         refreshSceneBankPage (c);
                     });
}

void renameScene (nativeUI::Console& console, int index, const juce::String& oldName, const juce::var& data, const juce::String& text)
{
    // oldName and data describe the entry the caller means to rename. If that position now holds
    // another scene, the text is dropped.
    if (isBusy (console) || !sceneMatches (console, index, oldName, data))
        return;

    // Trimmed first, so leading spaces do not use up the 128 characters.
    const auto name = text.trim().substring (0, 128);

    if (name.isNotEmpty())
    {
        setSceneName (console, index, name);
        saveSceneBank (console);
    }

    // Also runs when the text was blank, so the page shows the kept name again.
    refreshSceneBankPage (console);
}

void selectScene (nativeUI::Console& console, int index)
{
    // Stored without a range check; the store and delete actions test it with isValidIndex before
    // use.
    console.model().selectedScene = index;
    refreshSceneBankPage (console);
}

void refreshSceneBankPage (nativeUI::Console& console)
{
    // The page saves the bank when it opens; without a page the bank is saved here.
    juce::Component::SafePointer<nativeUI::Console> safe (&console);
    // The work runs from the message loop after the current handler has returned. The console may
    // be gone by then, hence the safe pointer.
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe == nullptr)
                return;

            if (auto& show = SessionHooks::get().showSceneBankPage)
                show (*safe);
            else
                saveSceneBank (*safe);
        });
}

void saveActiveSceneAndQuit (nativeUI::Console& console)
{
    auto& m = console.model();
    juce::var live;

    // A refused mix stays open with the check's message: nothing is stored or written.
    if (auto message = captureForStore (console, live); message.isNotEmpty())
    {
        nativeUI::showSessionAlert (message);
        return;
    }

    // The active scene is overwritten under its own name without a question; with none active, a
    // new scene is appended if there is room.
    if (isValidIndex (console, m.activeScene))
    {
        m.sceneBank.set (m.activeScene, makeScene (sceneName (console, m.activeScene), live));
    }
    else
    {
        if (m.sceneBank.size() >= maxScenes)
        {
            nativeUI::showSessionAlert ("Scene bank penuh.");
            return;
        }

        m.sceneBank.add (makeScene ("Scene " + juce::String (m.sceneBank.size() + 1), live));
        m.activeScene = m.sceneBank.size() - 1;
    }

    m.selectedScene = m.activeScene;

    // Tested only after the scene is in the model, so the mix is kept in memory while the
    // application stays open.
    if (!m.sceneStorage)
    {
        nativeUI::showSessionAlert (
            "Penyimpanan scene bank dinonaktifkan karena data disk tidak valid. Gunakan SAVE FILE untuk mengamankan perubahan.");
        return;
    }

    // The order matters: the session is remembered only once the bank is written, and the
    // application quits only when both succeed.
    if (saveSceneBank (console) && SessionFileActions::rememberSession (console, live, sceneName (console, m.activeScene)))
        nativeUI::Dialogs::quitApplication();
}

} // namespace SceneBankActions
