// A second console's scene operations on this console's bank, guarded by
// scene tokens. Message thread; a recall completes later on the message
// thread from the rack restore.

#include "ui/console/Console.h"

#include "session/SceneBankActions.h"
#include "session/SessionApply.h"
#include "session/SessionFileActions.h"
#include "session/SessionValidator.h"
#include "ui/plugins/JogControls.h"

namespace nativeUI
{
namespace
{
// The cache is emptied when it already holds more than this many entries at the moment a new token
// is needed.
constexpr size_t maxCachedTokens = 256;
constexpr int maxSceneNameLength = 128;

const char* const savedText = "Scene PC 1 tersimpan";
const char* const inMemoryText = "Perubahan ada di memori PC 1, tetapi penyimpanan disk gagal. Periksa PC 1.";
} // namespace

// A token stands for one data object under one name. Renaming a scene changes the key, so a token
// handed out earlier no longer matches and the peer has to pick the scene again.
juce::String Console::sceneToken (int index)
{
    const auto& bank = model().sceneBank;

    // An empty answer means there is no such scene; a real token is a UUID text and so is not
    // empty.
    if (!juce::isPositiveAndBelow (index, bank.size()))
        return {};

    const auto& entry = bank.getReference (index);
    const auto data = entry["data"];
    const std::pair<const juce::DynamicObject*, juce::String> key (data.getDynamicObject(), entry["name"].toString());

    if (auto found = remoteSide.sceneTokens.find (key); found != remoteSide.sceneTokens.end())
        return found->second.token;

    // Emptying the cache makes the tokens that peers still hold stale. Their next action is
    // refused and changes nothing, since the comparison then meets a new token.
    if (remoteSide.sceneTokens.size() > maxCachedTokens)
        remoteSide.sceneTokens.clear();

    auto token = juce::Uuid().toString();
    // The var is stored beside its raw pointer key to hold the reference: without it the object
    // could be freed and its address reused by another scene.
    remoteSide.sceneTokens[key] = {data, token};
    return token;
}

// Checks run from cheap to costly: confirmation, scene token, name, storage, then the live mix.
// Each refusal records its answer and returns before the bank is touched.
void Console::runSceneAction (const juce::String& request, const juce::String& op, const juce::var& command)
{
    auto& m = model();

    if (!(command["confirmed"].isBool() && (bool)command["confirmed"]))
    {
        recordActionResult (request, false, "Konfirmasi diperlukan");
        return;
    }

    int index = -1;

    if (op != "sceneNew")
    {
        // The range test must come first, because the cast to int relies on it. With an empty bank
        // the range is 0 to -1, which no number meets.
        const bool known = isWholeNumberInRange (command["scene"], 0, m.sceneBank.size() - 1) &&
                           command["expected"].toString() == sceneToken ((int)command["scene"]);

        if (!known)
        {
            recordActionResult (request, false, "Scene berubah di PC 1. Pilih ulang scene.");
            return;
        }

        index = (int)command["scene"];
    }

    const auto name = command["name"].toString().trim();

    // The length is taken after trimming, so a name of blanks counts as empty; 128 characters pass
    // and 129 do not.
    if ((op == "sceneNew" || op == "sceneRename") && (name.isEmpty() || name.length() > maxSceneNameLength))
    {
        recordActionResult (request, false, "Nama scene tidak valid");
        return;
    }

    // Recall leaves before the storage check, so it can run without scene storage.
    if (op == "sceneRecall")
    {
        recallSceneForPeer (request, index);
        return;
    }

    if (!m.sceneStorage)
    {
        recordActionResult (request, false, "Penyimpanan scene PC 1 tidak tersedia. Tidak ada perubahan.");
        return;
    }

    // A failed write keeps the change in memory and says so.
    auto save = [this, &m, &request] (bool remember)
    {
        bool ok = SceneBankActions::saveSceneBank (*this);

        // The session is remembered only after the bank reached the disk, and a failure in either
        // write gives the in-memory answer.
        if (ok && remember)
            ok = SessionFileActions::rememberSession (*this, SceneBankActions::sceneData (*this, m.activeScene),
                                                      SceneBankActions::sceneName (*this, m.activeScene));

        recordActionResult (request, ok, ok ? savedText : inMemoryText);
    };

    // The live mix as a store writes it; a mix the session check refuses is
    // not stored, with the check's message.
    juce::var live;

    auto captureLive = [this, &live, &request]
    {
        const auto message = SceneBankActions::captureForStore (*this, live);

        if (message.isNotEmpty())
            recordActionResult (request, false, message);

        return message.isEmpty();
    };

    if (op == "sceneNew")
    {
        // The figure in the message is written out, so it does not follow a change of maxScenes.
        if (m.sceneBank.size() >= SceneBankActions::maxScenes)
        {
            recordActionResult (request, false, "Maksimum 100 scene");
            return;
        }

        if (!captureLive())
            return;

        SceneBankActions::addScene (*this, name, live);
        save (true);
    }
    else if (op == "sceneStore")
    {
        if (!captureLive())
            return;

        SceneBankActions::storeIntoScene (*this, index, live);
        save (true);
    }
    else if (op == "sceneRename")
    {
        SceneBankActions::setSceneName (*this, index, name);
        // The remembered session carries the active scene's name, so renaming another scene leaves
        // it alone.
        save (index == m.activeScene);
    }
    else if (op == "sceneDelete")
    {
        SceneBankActions::removeScene (*this, index);
        // Every token is dropped after a delete, so peers must choose again from the shortened
        // list.
        remoteSide.sceneTokens.clear();
        const bool ok = SceneBankActions::saveSceneBank (*this);
        recordActionResult (request, ok, ok ? savedText : inMemoryText);
    }
}

// One request gets two answers on success or on a failed restore: "in progress" now, the outcome
// from the completion. A scene that fails validation gets only the error.
void Console::recallSceneForPeer (const juce::String& request, int index)
{
    const auto name = SceneBankActions::sceneName (*this, index);
    const auto data = SceneBankActions::sceneData (*this, index);
    const auto merged = SceneBankActions::withRecallSafes (*this, data);

    // An invalid scene leaves merged void: the validator names its fault.
    if (const auto error = SceneBankActions::validate (*this, merged.isVoid() ? data : merged, true); error.isNotEmpty())
    {
        recordActionResult (request, false, error);
        return;
    }

    // From here until the completion every other command and action is refused.
    model().rackBusy = true;
    stopMirror();
    releasePluginViews();
    // Recorded before the restore starts, so the final answer comes after this one even if the
    // completion runs at once.
    recordActionResult (request, true, "Recall sedang diproses...");

    // The console may be gone when the restore ends; the pointer is then null and the completion
    // does nothing.
    juce::Component::SafePointer<Console> safe (this);
    SessionApply::restoreLiveRacks (
        *this, merged["plugins"], 0,
        [safe, request, index, name, data, merged] (juce::var result)
        {
            auto* console = safe.getComponent();

            if (console == nullptr)
                return;

            // Cleared before the result is looked at, so a failed restore also lets commands in
            // again.
            console->model().rackBusy = false;

            // A text result is the failure reason; the scene is then not applied.
            if (result.isString())
            {
                console->recordActionResult (request, false, "Recall gagal: " + result.toString());
                return;
            }

            SceneBankActions::applyRecalledScene (*console, index, name, data, merged);
            console->recordActionResult (request, true, "Recall selesai: " + name);
        },
        true);
}

} // namespace nativeUI
