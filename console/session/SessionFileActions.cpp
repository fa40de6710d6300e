/*
 * Saves the console's mix to a chosen file, recalls one from a file, and brings the last
 * remembered mix back at start-up. A save captures, validates and writes, then records the same
 * document for the next start. A recall reads, validates and asks before it touches the racks; the
 * rebuild reports through a callback, and the mix is applied there. The model's rackBusy flag is
 * the shared gate: it goes up before a rebuild, comes down in the callback, and keeps choosers and
 * a confirmed recall from starting in between. The start-up path also keeps a marker file on disk
 * while the racks are being rebuilt.
 */
#include "SessionFileActions.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"

#include "session/SceneBankActions.h"
#include "session/SessionApply.h"
#include "session/SessionCapture.h"
#include "session/SessionHooks.h"
#include "session/SessionJson.h"
#include "session/SessionValidator.h"
#include "ui/console/Console.h"
#include "ui/text/ConsoleFileChooser.h"
#include "ui/text/Dialogs.h"

#include <algorithm>
#include <map>
#include <vector>

namespace SessionFileActions
{

namespace
{
// The console's single session file chooser; released by a posted message
// after its result.
std::unique_ptr<nativeUI::ConsoleFileChooser>& consoleChooser()
{
    // Holds the open dialog across calls; a non-null pointer is what isChooserOpen tests.
    static std::unique_ptr<nativeUI::ConsoleFileChooser> instance;
    return instance;
}

// Asked before a chooser opens and again once the recall question is answered, because either flag
// may have gone up in the meantime.
bool isBusy (const nativeUI::Console& console)
{
    return console.model().rackBusy || console.model().scanBusy;
}

void releaseChooserLater()
{
    // Posted rather than done at once: the caller runs inside the chooser's own callback, and a
    // reset there would destroy the chooser while its code is still on the stack.
    juce::MessageManager::callAsync ([] { consoleChooser().reset(); });
}

// Opens the chooser; onChosen runs with the chosen file, not when cancelled.
void launchChooser (nativeUI::Console& console, const juce::String& title, const juce::File& start, int flags,
                    std::function<void (nativeUI::Console&, const juce::File&)> onChosen)
{
    // The answer comes later, when the console may have been destroyed; the SafePointer is null by
    // then instead of dangling.
    juce::Component::SafePointer<nativeUI::Console> safe (&console);
    // The assignment destroys a chooser already held, so callers test isChooserOpen first.
    consoleChooser() = std::make_unique<nativeUI::ConsoleFileChooser> (title, start, "*.korvannative", flags);

    // A chooser discarded before its answer never answers.
    consoleChooser()->launch (
        [safe, onChosen] (const juce::File& file)
        {
            // Released even when the console that asked has gone: else no
            // dialog could open again.
            releaseChooserLater();

            // A default-constructed File stands for no choice.
            if (safe != nullptr && file != juce::File())
                onChosen (*safe, file);
        });
}

// Rebuilds the racks first and applies the mix only after that succeeded. A failed rebuild
// therefore leaves the old title, scene bank and start-up record in place, even though some racks
// may already have changed.
void applyLoadedSession (nativeUI::Console& console, const juce::var& object, const juce::String& title)
{
    // Hooks are empty until their owner installs them, and calling an empty std::function throws,
    // so they are tested before use.
    if (auto& close = SessionHooks::get().closePageWindow)
        close (console);
    if (auto& clear = SessionHooks::get().clearEditorSurface)
        clear (console);

    // Stays set until the callback below clears it; without it a second recall could start over
    // half-built racks.
    console.model().rackBusy = true;
    console.setConsolesEnabled (false);
    juce::Component::SafePointer<nativeUI::Console> safe (&console);

    SessionApply::restoreLiveRacks (
        console, object["plugins"], 0,
        [safe, object, title] (juce::var result)
        {
            if (safe == nullptr)
                return;

            auto& c = *safe;
            c.model().rackBusy = false;
            c.setConsolesEnabled (true);

            // A text result is the failure message; any other value counts as success.
            if (result.isString())
            {
                nativeUI::showSessionAlert ("Recall plugin gagal; rack mungkin sudah berubah sebagian. Engine tetap berjalan. " +
                                            result.toString());

                // Some slots may have changed before the failure, so the rack view is redrawn even
                // though nothing else is applied.
                if (auto& refresh = SessionHooks::get().refreshRack)
                    refresh (c);

                return;
            }

            // rememberSession runs last because it stores the model's activeScene next to the
            // document, so the session and its bank must have been applied by then.
            SessionApply::applySessionState (c, object);
            SceneBankActions::restoreSceneBank (c, object);
            SceneBankActions::saveSceneBank (c);
            c.model().mixTitle = title;
            c.showMixTitle (title);
            rememberSession (c, object, title);
        },
        false);
}
} // namespace

bool hasSessionExtension (const juce::File& file)
{
    // The extension runs from the last dot, so "mix.korvannative.bak" gives ".bak" and is refused.
    return file.getFileExtension() == ".korvannative";
}

juce::String readSessionFile (const juce::File& file, juce::var& parsed)
{
    // Cleared first, so that an early refusal cannot leave the caller holding an older document.
    parsed = juce::var();

    // Refuses by size before anything is read into memory. A missing file has size 0, passes here
    // and comes back as a void value with an empty message.
    if (file.getSize() > SessionJson::maxSessionFileBytes)
        return "File melebihi batas preview 128 MB.";

    juce::String refused;
    parsed = SessionJson::readFile (file, &refused, BoundedReader::sessionFile);
    return refused;
}

bool isChooserOpen()
{
    // Still true between the dialog's answer and the posted release, so a new chooser has to wait
    // for that message.
    return consoleChooser() != nullptr;
}

void discardChooser()
{
    // Deleting the chooser closes its dialog without a result.
    consoleChooser().reset();
}

void saveSession (nativeUI::Console& console)
{
    if (isBusy (console) || isChooserOpen())
        return;

    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VELK Native.korvannative");
    launchChooser (console, "Save Native Session", start,
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting,
                   [] (nativeUI::Console& c, const juce::File& file) { saveSessionTo (c, file); });
}

void loadSession (nativeUI::Console& console)
{
    if (isBusy (console) || isChooserOpen())
        return;

    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    launchChooser (console, "Recall Native Session", start,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [] (nativeUI::Console& c, const juce::File& file) { loadSessionFrom (c, file); });
}

// Every check comes before the write, so a refusal leaves the target file untouched. The title and
// the start-up record change only after the write succeeded.
bool saveSessionTo (nativeUI::Console& console, const juce::File& file)
{
    // A wrong name is refused, not corrected, so what is written is exactly the file that was
    // passed in.
    if (!hasSessionExtension (file))
    {
        nativeUI::showSessionAlert ("Gunakan ekstensi .korvannative agar tidak menimpa file scene Web.");
        return false;
    }

    const auto& m = console.model();
    juce::var object;

    // Fills the document and returns text only on refusal; the lines below rely on it having left
    // an object behind.
    if (auto message = SceneBankActions::captureForStore (console, object); message.isNotEmpty())
    {
        nativeUI::showSessionAlert (message);
        return false;
    }

    // Copied into an array of var booleans, the form the validator demands for recallSafe.
    juce::Array<juce::var> safes;

    for (bool flag : m.recallSafe)
        safes.add (flag);

    // The var refers to a shared DynamicObject, so these calls add to the captured document in
    // place.
    object.getDynamicObject()->setProperty ("sceneBank", SessionCapture::captureSceneBank (console));
    object.getDynamicObject()->setProperty ("recallSafe", safes);
    object.getDynamicObject()->setProperty ("outputSafe", m.outputSafe);

    // Runs after the additions, so that the document checked is the one that gets written.
    if (auto message = SceneBankActions::validate (console, object, false); message.isNotEmpty())
    {
        nativeUI::showSessionAlert (message);
        return false;
    }

    if (!SessionJson::writeFile (file, object))
    {
        nativeUI::showSessionAlert ("Gagal menyimpan file; session sebelumnya tidak diganti.");
        return false;
    }

    console.model().mixTitle = file.getFileNameWithoutExtension();
    console.showMixTitle (console.model().mixTitle);
    // The answer is not used: the session file is already written, and rememberSession reports its
    // own failure.
    rememberSession (console, object, console.model().mixTitle);
    return true;
}

void loadSessionFrom (nativeUI::Console& console, const juce::File& file)
{
    juce::var object;

    // An empty message does not prove a usable document: text that is not JSON arrives as a void
    // value without a message, so the validation that follows is still needed.
    if (auto message = readSessionFile (file, object); message.isNotEmpty())
    {
        nativeUI::showSessionAlert (message);
        return;
    }

    if (auto message = SceneBankActions::validate (console, object, true); message.isNotEmpty())
    {
        nativeUI::showSessionAlert (message);
        return;
    }

    const auto title = file.getFileNameWithoutExtension();
    juce::Component::SafePointer<nativeUI::Console> safe (&console);

    // The parsed document travels with the question, so the file is not read again after the
    // answer and what was validated is what gets applied.
    nativeUI::Dialogs::show ({juce::MessageBoxIconType::QuestionIcon,
                              "Recall native session",
                              "Are you sure to process this? Session saat ini akan diganti. Engine tetap berjalan.",
                              {"YES", "NO"}},
                             [safe, object, title] (int result)
                             {
                                 // Only answer 1 goes on. The busy flags are tested again because
                                 // a rebuild or scan may have begun while the question stood open.
                                 if (safe == nullptr || result != 1 || isBusy (*safe))
                                     return;

                                 applyLoadedSession (*safe, object, title);
                             });
}

// Kept in the scene bank's folder by taking that file's parent, so both follow the same location.
juce::File lastSavedSessionFile()
{
    return lastSavedDataFile.in (SceneBankActions::sceneBankFile().getParentDirectory());
}

bool rememberSession (nativeUI::Console& console, const juce::var& data, const juce::String& title)
{
    if (!console.model().sceneStorage)
        return true;

    // The title is stored beside the scene number so that finishResume can tell whether that
    // number still points at the same scene.
    const auto record = SessionCapture::makeObject ({{"data", data}, {"title", title}, {"active", console.model().activeScene}});

    if (SessionJson::writeFile (lastSavedSessionFile(), record))
    {
        // A new state replaces the one whose resume never finished.
        resumeMarkerFile().deleteFile();
        return true;
    }

    nativeUI::showSessionAlert ("Gagal menyimpan sesi startup; aplikasi tetap terbuka.");
    return false;
}

// Derived from the session file's folder, so the marker is found beside the record it speaks of.
juce::File resumeMarkerFile()
{
    return resumeMarkerDataFile.in (lastSavedSessionFile().getParentDirectory());
}

namespace
{
// The slots named one by one beyond which a box would outgrow the screen.
constexpr int maxNamedSlots = 16;

// The plug-in's name inside a stored id ("<format>-<name>-<path hash>-<unique
// id>"), for a plug-in the known list lacks; the whole id when it has no such form.
juce::String nameInId (const juce::String& id)
{
    // Worked from both ends so that dashes inside the name survive. In "VST3-My-Comp-1a2b-3c4d"
    // afterFormat is 5, beforeUid 17 and beforeHash 12, which gives "My-Comp". An id without a
    // dash makes afterFormat 0 and is returned whole; so is "A-b-c", where beforeHash 1 is not
    // beyond afterFormat 2.
    const int afterFormat = id.indexOfChar ('-') + 1;
    const int beforeUid = id.lastIndexOfChar ('-');
    const int beforeHash = beforeUid > 0 ? id.substring (0, beforeUid).lastIndexOfChar ('-') : -1;
    return afterFormat > 0 && beforeHash > afterFormat ? id.substring (afterFormat, beforeHash) : id;
}

} // namespace

// Prefers the name in the known list and falls back to the one inside the stored id, so a plug-in
// missing from the list still gets a readable name.
juce::String heldPluginName (nativeUI::Console& console, const juce::var& record)
{
    auto& engine = console.getEngine();
    const auto id = record["id"].toString();
    juce::String name;

    {
        const auto resolved = engine.resolvePluginId (id);
        // Guards the look-up while the list is searched; the description returned is a copy, and
        // the lock ends with this block.
        const juce::ScopedLock lock (engine.getPluginListLock());

        if (const auto type = engine.getKnownPlugins().getTypeForIdentifierString (resolved))
            name = type->name;
    }

    return name.isNotEmpty() ? name : nameInId (id);
}

// Walks the records once in their order and joins neighbouring slots of one strip into a single
// entry. A strip that turns up again after another one starts a new entry.
juce::String heldSlotNames (nativeUI::Console& console, const juce::var& records)
{
    // Caches names by id, so a plug-in sitting in many slots is looked up once.
    std::map<juce::String, juce::String> nameOfId;
    juce::StringArray strips;
    juce::String lastStrip;
    int named = 0, more = 0;

    if (const auto* list = records.getArray())
    {
        for (const auto& record : *list)
        {
            const auto id = record["id"].toString();

            // An empty id is an empty slot; it is neither named nor counted.
            if (id.isEmpty())
                continue;

            // Past the limit slots are only counted: with 20 held, 16 are named and the text ends
            // in "; dan 4 slot lain".
            if (named == maxNamedSlots)
            {
                ++more;
                continue;
            }

            auto& name = nameOfId[id];

            if (name.isEmpty())
                name = heldPluginName (console, record);

            const auto kind = record["kind"].toString();
            const int index = (int)record["index"];
            const int strip = SessionValidator::findStrip (kind, index);
            auto stripName = strip >= 0 ? console.model().strips[(size_t)strip].name : juce::String();

            // Covers an address without a strip as well as a strip without a name; the index
            // counts from 0 and is shown from 1.
            if (stripName.isEmpty())
                stripName = kind + " " + juce::String (index + 1);

            const auto slot = "slot " + juce::String ((int)record["slot"] + 1) + " " + name;

            if (strips.isEmpty() || stripName != lastStrip)
                strips.add (stripName + " " + slot);
            else
                strips.getReference (strips.size() - 1) << ", " << slot;

            lastStrip = stripName;
            ++named;
        }
    }

    // A lone dash keeps the surrounding sentence readable when nothing is held.
    auto text = strips.isEmpty() ? juce::String ("-") : strips.joinIntoString ("; ");

    if (more > 0)
        text << "; dan " << more << " slot lain";

    return text;
}

namespace
{
// The status line of a start that held plug-ins back, kept true as racks
// change: it names those still held back, or says none are.
void showHeldBackStatus (nativeUI::Console& console, const juce::String& lead)
{
    console.setRackStatus (
        [&console, lead]
        {
            // Fetched inside the function rather than captured, so the text follows the held-back
            // slots as they are when it runs.
            const auto held = SessionCapture::heldBackRecords (console);
            return held.isEmpty() ? juce::String ("Tidak ada lagi plugin yang ditahan.")
                                  : lead + heldSlotNames (console, held) + "; tetap ikut tersimpan saat save.";
        });
}

// The document's plug-in records split by the known list: those it lacks,
// and the document with their slots left empty (the rest as they were).
juce::var withoutUnknownPlugins (nativeUI::Console& console, const juce::var& data, juce::var& unknown)
{
    const auto resolver = console.getEngine().getPluginStore().makeResolver();
    // Arrays and objects in a var are shared by reference; without a deep copy the replacements
    // below would also empty the slots in the caller's document, which the resume still needs
    // whole.
    auto restorable = SessionJson::deepCopy (data);
    juce::Array<juce::var> missing;

    if (auto* list = restorable["plugins"].getArray())
    {
        for (auto& record : *list)
        {
            const auto id = record["id"].toString();

            // Empty slots and known plug-ins stay as they are.
            if (id.isEmpty() || resolver.isKnown (id))
                continue;

            // Kept before the replacement: the list holds on to the full record with its state,
            // while the document gets a new object.
            missing.add (record);
            // The slot is emptied, not removed, because the validator demands one record for each
            // slot of each strip. With no id it needs neither state nor parameters.
            record = SessionCapture::makeObject ({{"kind", record["kind"]}, {"index", record["index"]}, {"slot", record["slot"]}});
        }
    }

    unknown = missing;
    return restorable;
}

// The resumed mix: the session, its title and active scene, then audio.
void finishResume (nativeUI::Console& c, const juce::var& saved, const juce::var& data)
{
    auto& m = c.model();
    SessionApply::applySessionState (c, data);
    m.mixTitle = saved["title"].toString();

    const auto& active = saved["active"];
    // Anything but a number becomes -1, meaning no active scene.
    const int index = (active.isInt() || active.isInt64() || active.isDouble()) ? (int)active : -1;
    // The stored number counts only if it lies inside the present bank and that scene still bears
    // the stored title. With 3 and "Song A" stored but "Song B" now in place 3, the result is -1.
    m.activeScene =
        (juce::isPositiveAndBelow (index, m.sceneBank.size()) && SceneBankActions::sceneName (c, index) == m.mixTitle) ? index : -1;
    c.showMixTitle (m.mixTitle);

    // Last, so that the sound starts with the mix already in place.
    if (!m.audioRunning)
        c.pressStartAudio();
}
} // namespace

// Takes one of three ways: no record just starts audio, a record with a marker brings the mix back
// without plug-ins, and a record without one rebuilds the racks first. A document that fails its
// check ends the resume with audio not started.
void resumeSavedState (nativeUI::Console& console)
{
    const auto file = lastSavedSessionFile();
    const auto marker = resumeMarkerFile();

    if (!file.existsAsFile())
    {
        // With no session to resume a leftover marker has no meaning; left there, it would keep
        // the plug-ins out of a later start.
        marker.deleteFile();

        if (!console.model().audioRunning)
            console.pressStartAudio();

        return;
    }

    // The last start died while it rebuilt these racks (a plug-in that
    // crashes when created): this start brings the mix back without them, so
    // a power cut at a gig costs the inserts, not the whole mix.
    const bool withoutPlugins = marker.existsAsFile();

    // The reader's own reason comes first. Without one the data is validated, which also covers a
    // missing "data" key, since indexing then gives a void value.
    juce::String refused;
    const auto saved = SessionJson::readFile (file, &refused);
    const auto data = saved["data"];

    // Plug-ins the known list lacks (a rescan dropped them, another list was
    // imported) are held back below, not a reason to drop the whole mix.
    if (auto message = refused.isNotEmpty() ? refused : SceneBankActions::validate (console, data, false); message.isNotEmpty())
    {
        nativeUI::showSessionAlert ("Startup recall dibatalkan, audio OFF: " + message);
        return;
    }

    if (withoutPlugins)
    {
        finishResume (console, saved, data);

        // A save in this start writes the held-back plug-ins back, so the
        // start after still finds them.
        SessionCapture::holdBackSlots (console, data["plugins"]);
        // Strip names are read from the model, so the text is built after the session has been
        // applied.
        const auto heldBack = heldSlotNames (console, data["plugins"]);

        // The file stays as it was; the next start tries the plug-ins again.
        marker.deleteFile();

        // Read after finishResume, so the message tells whether audio really came on.
        const juce::String audio (console.model().audioRunning ? "audio ON" : "audio OFF");
        showHeldBackStatus (console, "Startup tanpa plugin; plugin ditahan: ");
        nativeUI::showSessionAlert ("Startup recall tanpa plugin, " + audio +
                                    ": startup sebelumnya berhenti saat memulihkan plugin sesi ini. Mix dipulihkan; plugin ditahan: " +
                                    heldBack + ". File last-saved-session.json tidak diubah; start berikutnya mencoba plugin lagi. " +
                                    "SAVE, STORE dan SAVE FILE tetap menyimpan plugin yang ditahan beserta state-nya, kecuali di slot "
                                    "yang Anda ubah sendiri di start ini (load, REMOVE, paste).");
        return;
    }

    juce::var unknown;
    const auto restorable = withoutUnknownPlugins (console, data, unknown);

    // A second check, now with the unknown plug-ins' slots emptied; failing here ends the resume
    // before the marker is written.
    if (auto message = SceneBankActions::validate (console, restorable, true); message.isNotEmpty())
    {
        nativeUI::showSessionAlert ("Startup recall dibatalkan, audio OFF: " + message);
        return;
    }

    // Written to the disk before the first plug-in is created; removed when
    // the chain ends either way, or when a new state is remembered.
    replaceFileAtomically (marker, "resume of " + file.getFileName() + " started " + juce::Time::getCurrentTime().toISO8601 (true));

    // Set before the rebuild begins, so that no session chooser opens until the callback has run.
    console.model().rackBusy = true;
    juce::Component::SafePointer<nativeUI::Console> safe (&console);

    // The racks are built from the reduced copy, while finishResume later gets the full document.
    SessionApply::restoreLiveRacks (
        console, restorable["plugins"], 0,
        [safe, saved, data, unknown, marker] (juce::var result)
        {
            // Comes before the console test: reaching this callback means the program survived the
            // rebuild, even if the console did not.
            marker.deleteFile();

            if (safe == nullptr)
                return;

            auto& c = *safe;
            c.model().rackBusy = false;

            // A failed rebuild stops here: the mix is not applied and audio is not started.
            if (result.isString())
            {
                nativeUI::showSessionAlert ("Startup recall gagal; audio OFF: " + result.toString());
                return;
            }

            finishResume (c, saved, data);

            // Nothing was held back, so the status line and the alert are not needed.
            if (unknown.size() == 0)
                return;

            // After the racks were built: their own installs are no change
            // by the user.
            SessionCapture::holdBackSlots (c, unknown);
            const auto heldBack = heldSlotNames (c, unknown);
            const juce::String audio (c.model().audioRunning ? "audio ON" : "audio OFF");
            showHeldBackStatus (c, "Plugin tidak ditemukan, ditahan: ");
            nativeUI::showSessionAlert ("Startup recall tanpa plugin yang tidak ada di daftar plugin, " + audio +
                                        ". Mix dan plugin lain dipulihkan; plugin ditahan: " + heldBack +
                                        ". SAVE, STORE dan SAVE FILE tetap menyimpan plugin yang ditahan beserta state-nya, kecuali "
                                        "di slot yang Anda ubah sendiri di start ini (load, REMOVE, paste). Setelah SCAN VST3 atau "
                                        "IMPORT WEB LIST menemukannya, start berikutnya memuatnya lagi.");
        },
        false);
}

} // namespace SessionFileActions
