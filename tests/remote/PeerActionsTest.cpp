// A second console's peer actions on a console with its own data folder:
// every operation's answer and effect, request ids, the answer list's limit,
// scene tokens, scene operations against real files, and a recall that
// rebuilds a rack with the project's test plug-in.

#include "SessionTestSupport.h"

#include "engine/DataFolder.h"
#include "engine/RackSlotRecords.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace nativeUI::StripIds;

// A JSON text written as the server writes its texts, for comparisons in key order.
juce::String oneLine (const juce::String& json)
{
    // Both sides of a comparison pass through the same writer, so spacing and number format cannot
    // differ; the order of the keys still counts.
    return juce::JSON::toString (juce::JSON::parse (json), true);
}

// Gives each test an empty data folder and a fresh console. Actions enter through runPeerAction()
// as parsed commands, and their outcome is read from the console's answer list, from the state a
// peer would see, or from the model and engine directly.
class PeerActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Done before the console is made, so it cannot pick up files that an earlier test left
        // behind.
        getDataFolder().deleteRecursively();
        console = sessiontest::makeConsole();
    }

    nativeUI::MixerModel& model() { return console->model(); }

    // Runs one action with a fresh request id and answers its record.
    juce::var act (const juce::String& json)
    {
        // The id has to be new each time, because the console ignores a command whose id it has
        // already answered.
        const auto request = "r" + juce::String (++requests);
        auto command = juce::JSON::parse (json);
        command.getDynamicObject()->setProperty ("type", "nativeAction");
        command.getDynamicObject()->setProperty ("request", request);
        console->runPeerAction (command);
        return resultOf (request);
    }

    // Looks an answer up by id, also later on: a recall replaces its first answer under the same
    // id. An unknown id gives a void var, which is why a test can check isObject() first.
    juce::var resultOf (const juce::String& request)
    {
        for (const auto& r : console->getActionResults())
            if (r["request"].toString() == request)
                return r;

        return {};
    }

    // Everything a peer action may change, as the peer sees it.
    juce::String peerState()
    {
        juce::DynamicObject::Ptr state (new juce::DynamicObject());
        console->addPeerState (*state);
        // Refused actions are recorded as well, so with the answer list left in, the state before
        // and after an action would always differ.
        state->removeProperty ("actionResults");
        return juce::JSON::toString (juce::var (state.get()), true);
    }

    // Reads the scene's token at the moment of the call, so the action is always up to date when
    // sent at once. Tests of stale tokens write their JSON by hand. extra goes in before the
    // closing brace and must begin with a comma.
    juce::String sceneAction (const juce::String& op, int scene, const juce::String& extra = {})
    {
        return "{\"op\":\"" + op + "\",\"confirmed\":true,\"scene\":" + juce::String (scene) + ",\"expected\":\"" +
               console->sceneToken (scene) + "\"" + extra + "}";
    }

    void addScenes (int count)
    {
        // One trip through JSON, as a stored scene has made; then a deep clone
        // per scene, which is much cheaper than a trip each.
        const auto data = SessionJson::deepCopy (SessionCapture::captureSession (*console, true));

        // Adds straight to the model: no action is recorded and the active scene stays as it is.
        // Names restart at "Song 1" on every call.
        for (int i = 0; i < count; ++i)
            model().sceneBank.add (SessionCapture::makeObject ({{"name", "Song " + juce::String (i + 1)}, {"data", data.clone()}}));
    }

    // Declared before the console, so it is there when the console is made and, as members are
    // destroyed in reverse order, outlives it.
    sessiontest::DialogRecorder dialogs;
    std::unique_ptr<nativeUI::Console> console;
    int requests = 0;
};
} // namespace

TEST_F (PeerActions, EveryOperationAnswersAndChangesOnlyWhatItMust)
{
    using Check = std::function<bool (nativeUI::Console&)>;

    struct Case
    {
        const char* action;
        bool ok;
        const char* message;
        Check changed; // null: nothing a peer sees may change
    };

    const int numSources = (int)console->outputSources().size();
    auto& e = console->getEngine();

    // The cases run in order on one console, so accepted changes stay in place for the later ones.
    // Refused values are mostly just past the range or of the wrong JSON type: outputs count from
    // 0 to 47, so 48 fails, and so do 1.5 and the text "3".
    const Case cases[] = {
        {R"({"op":"patch","output":3,"source":2})", true, "Output patch PC 1 diperbarui",
         [] (nativeUI::Console& c) { return c.model().outputAssignment[3] == 2; }},
        {R"({"op":"patch","output":48,"source":2})", false, "Patch tidak valid", nullptr},
        {R"({"op":"patch","output":3,"source":1.5})", false, "Patch tidak valid", nullptr},
        {R"({"op":"patch","output":"3","source":2})", false, "Patch tidak valid", nullptr},
        {R"({"op":"phones","left":4,"right":5,"on":true})", true, "Phones PC 1 diperbarui",
         [&e] (nativeUI::Console& c)
         {
             // Checks the engine's flag besides the model, since a change that stopped at the
             // model would not be heard.
             auto& m = c.model();
             return m.phonesLeft == 4 && m.phonesRight == 5 && m.phonesOn && e.mixState.monitorOn.load();
         }},
        {R"({"op":"phones","left":7,"right":7,"on":false})", false, "Patch phones tidak valid", nullptr},
        {R"({"op":"phones","left":7,"right":7,"on":true})", false, "Patch phones tidak valid", nullptr},
        {R"({"op":"phones","left":1,"right":2,"on":1})", false, "Patch phones tidak valid", nullptr},
        {R"({"op":"dca","dca":2})", true, "DCA PC 1 diperbarui", nullptr},
        {R"({"op":"dca","dca":2,"fader":60,"mute":true,"member":5,"on":true,"name":"Vox","colour":"ff00FF00"})", true,
         "DCA PC 1 diperbarui",
         [&e] (nativeUI::Console& c)
         {
             // One action sets all the fields at once, and the membership must also arrive in the
             // engine's mix state.
             const auto& d = c.model().dcas[2];
             return d.fader == 60.0f && d.mute && d.members[5] && d.name == "Vox" && d.colour == "ff00FF00" &&
                    e.mixState.dcaMember[2][5].load();
         }},
        {R"({"op":"dca","dca":8})", false, "DCA tidak valid", nullptr},
        {R"({"op":"dca","dca":1,"fader":100.5})", false, "Fader tidak valid", nullptr},
        {R"({"op":"dca","dca":1,"mute":1})", false, "Mute tidak valid", nullptr},
        {R"({"op":"dca","dca":1,"member":5})", false, "Assign tidak valid", nullptr},
        {R"({"op":"dca","dca":1,"member":64,"on":true})", false, "Assign tidak valid", nullptr},
        {R"({"op":"dca","dca":1,"name":12})", false, "Nama tidak valid", nullptr},
        {R"({"op":"dca","dca":1,"fader":10,"colour":"ff00ff0g"})", false, "Warna tidak valid", nullptr},
        {R"({"op":"safe","on":true,"output":true})", true, "Recall safe diperbarui",
         [] (nativeUI::Console& c) { return c.model().outputSafe; }},
        {R"({"op":"safe","on":true,"channel":98})", true, "Recall safe diperbarui",
         [] (nativeUI::Console& c) { return c.model().recallSafe[98]; }},
        {R"({"op":"safe","on":"true","channel":4})", false, "Safe tidak valid", nullptr},
        {R"({"op":"safe","on":true,"channel":99})", false, "Safe target tidak valid", nullptr},
        {R"({"op":"safe","on":true,"output":false})", false, "Safe target tidak valid", nullptr},
        {R"({"op":"tempo","bpm":30.5})", true, "BPM diperbarui", [] (nativeUI::Console& c) { return c.model().tempo == 30.5; }},
        {R"({"op":"tempo","bpm":301})", false, "BPM tidak valid", nullptr},
        {R"({"op":"tempo","bpm":"120"})", false, "BPM tidak valid", nullptr},
        {R"({"op":"panic","on":true})", true, "Mute all diperbarui",
         [&e] (nativeUI::Console& c)
         { return c.model().muteAll && e.engineHold.load() && c.consoleButton (nativeUI::Console::muteAllButton).getToggleState(); }},
        {R"({"op":"panic","on":1})", false, "Mute all tidak valid", nullptr},
        {R"({"op":"reboot"})", false, "Operasi tidak didukung PC 1", nullptr},
    };

    // The patch cases use source 2, which needs at least three sources to exist.
    ASSERT_GT (numSources, 2);
    auto& m = model();
    // Gives DCA 1 a value of its own before the refused cases aim at it. A refusal must leave the
    // whole DCA alone, even when a part is valid, such as fader 10 next to a bad colour.
    m.dcas[1].name = "Drums";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        // Taken again for every case, because the accepted cases before it have changed the state.
        const auto before = peerState();
        const auto answer = act (c.action);
        ASSERT_TRUE (answer.isObject());
        EXPECT_EQ ((bool)answer["ok"], c.ok);
        EXPECT_EQ (answer["message"].toString(), c.message);

        if (c.changed != nullptr)
            EXPECT_TRUE (c.changed (*console));
        else
            EXPECT_EQ (peerState(), before);
    }

    // Refusals never alert on this console, equal phones outputs included.
    EXPECT_TRUE (dialogs.requests.empty()) << dialogs.lastMessage();

    // The source list's last position is the highest accepted.
    EXPECT_FALSE ((bool)act (R"({"op":"patch","output":0,"source":)" + juce::String (numSources) + "}")["ok"]);
    // With 5 sources, for example, 5 has just been refused and 4 is accepted here.
    EXPECT_TRUE ((bool)act (R"({"op":"patch","output":0,"source":)" + juce::String (numSources - 1) + "}")["ok"]);
}

TEST_F (PeerActions, RequestIdsAreAnsweredOnceAndTheListKeepsTheNewest64)
{
    // Takes the id from the caller, unlike act(), so that a test can repeat one, leave it empty or
    // make it too long.
    auto run = [this] (const juce::String& request, double bpm)
    {
        console->runPeerAction (
            juce::JSON::parse (R"({"type":"nativeAction","op":"tempo","request":")" + request + R"(","bpm":)" + juce::String (bpm) + "}"));
    };

    run ("same", 100.0);
    run ("same", 200.0);
    EXPECT_EQ (model().tempo, 100.0) << "a repeated delivery has no second effect";
    // The repeat does not add a second record either.
    EXPECT_EQ (console->getActionResults().size(), 1);

    // A refused request is used up too.
    run ("bad", 500.0);
    // 150 would be a valid tempo, but the id was spent on the refusal, so the first message
    // remains.
    run ("bad", 150.0);
    EXPECT_EQ (model().tempo, 100.0);
    EXPECT_EQ (resultOf ("bad")["message"].toString(), "BPM tidak valid");

    // No id, or one too long: nothing happens and nothing is recorded.
    run ({}, 140.0);
    run (juce::String::repeatedString ("x", 81), 140.0);
    EXPECT_EQ (model().tempo, 100.0);
    // The two records are "same" and "bad"; the commands without a usable id left none.
    EXPECT_EQ (console->getActionResults().size(), 2);
    // 80 characters is the longest id accepted, one less than the id refused above.
    run (juce::String::repeatedString ("x", 80), 140.0);
    EXPECT_EQ (model().tempo, 140.0);

    for (int i = 0; i < 65; ++i)
        run ("many" + juce::String (i), 120.0);

    const auto& results = console->getActionResults();
    // Three ids were recorded before the loop and 65 in it, 68 in all. Keeping 64 drops the oldest
    // four: "same", "bad", the long one and "many0".
    ASSERT_EQ (results.size(), 64);
    EXPECT_EQ (results.getFirst()["request"].toString(), "many1");
    EXPECT_EQ (results.getLast()["request"].toString(), "many64");
    EXPECT_EQ (juce::JSON::toString (results.getFirst(), true), oneLine (R"({"request":"many1","ok":true,"message":"BPM diperbarui"})"));
}

TEST_F (PeerActions, WhileAJobOrScanRunsEveryActionIsRefusedWithTheBusyAnswer)
{
    addScenes (1);

    // Each flag is raised alone, so either one must be enough to refuse an action.
    for (bool* flag : {&model().rackBusy, &model().scanBusy})
    {
        *flag = true;
        // Taken with the flag already up, so the busy mark in the peer state is the same on both
        // sides of the comparison.
        const auto before = peerState();

        // The delete has no token, which would normally get the answer that the scene has changed.
        // Getting the busy answer shows that this check comes first.
        for (const auto& action : {R"({"op":"tempo","bpm":90})", R"({"op":"sceneDelete","confirmed":true,"scene":0})"})
        {
            const auto answer = act (action);
            EXPECT_FALSE ((bool)answer["ok"]);
            EXPECT_EQ (answer["message"].toString(), "PC 1 sedang load/scan. Coba lagi setelah selesai.");
        }

        EXPECT_EQ (peerState(), before);
        *flag = false;
    }
}

TEST_F (PeerActions, ThePeerPartIsWrittenInOrderOverExistingKeys)
{
    addScenes (2);
    model().activeScene = 1;
    act (R"({"op":"tempo","bpm":99})");

    juce::DynamicObject::Ptr state (new juce::DynamicObject());
    state->setProperty ("actionResults", 0);
    state->setProperty ("other", 1);
    state->setProperty ("scenes", 0);
    console->addPeerState (*state);

    juce::StringArray keys;

    for (const auto& p : state->getProperties())
        keys.add (p.name.toString());

    EXPECT_EQ (keys.joinIntoString (","), "actionResults,other,scenes,busy,bpm,panic,outputs,phonesL,phonesR,phonesOn,dcas,recallSafe,"
                                          "outputSafe");
    // Holds the one tempo action from above, so the zero was replaced and not kept.
    EXPECT_EQ (state->getProperty ("actionResults").size(), 1);
    EXPECT_EQ (state->getProperty ("outputs").size(), 48);
    EXPECT_EQ (state->getProperty ("recallSafe").size(), 99);
    // The member list is built from 64 copies of "false " that are split at the spaces and joined
    // again with commas.
    EXPECT_EQ (juce::JSON::toString (state->getProperty ("dcas")[0], true),
               oneLine (R"({"name":"DCA 1","colour":"ff146475","fader":75.0,"mute":false,"members":[)" +
                        juce::StringArray::fromTokens (juce::String::repeatedString ("false ", 64).trim(), " ", "").joinIntoString (",") +
                        "]}"));

    const auto scenes = state->getProperty ("scenes");
    ASSERT_EQ (scenes.size(), 2);
    EXPECT_EQ (scenes[1]["name"].toString(), "Song 2");
    EXPECT_EQ (scenes[1]["token"].toString(), console->sceneToken (1));
    // activeScene was set to 1, so the mark belongs to the second entry alone.
    EXPECT_FALSE ((bool)scenes[0]["active"]);
    EXPECT_TRUE ((bool)scenes[1]["active"]);
}

TEST_F (PeerActions, SceneTokensNameOneVersionOfAnEntry)
{
    addScenes (3);
    const auto first = console->sceneToken (0);
    EXPECT_EQ (first.length(), 32);
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (console->sceneToken (0), first) << "the same version keeps its token";
    EXPECT_NE (console->sceneToken (1), first);
    // Positions past the end or below zero give an empty token instead of failing.
    EXPECT_EQ (console->sceneToken (3), "");
    EXPECT_EQ (console->sceneToken (-1), "");

    // Store: a new data object, a new token; the old token is refused.
    auto answer = act (sceneAction ("sceneStore", 0));
    EXPECT_EQ (answer["message"].toString(), "Scene PC 1 tersimpan");
    const auto stored = console->sceneToken (0);
    EXPECT_NE (stored, first);

    // Written by hand, because sceneAction() would read the new token and the action would
    // succeed.
    const auto stale = R"({"op":"sceneStore","confirmed":true,"scene":0,"expected":")" + first + "\"}";
    answer = act (stale);
    EXPECT_FALSE ((bool)answer["ok"]);
    EXPECT_EQ (answer["message"].toString(), "Scene berubah di PC 1. Pilih ulang scene.");
    EXPECT_TRUE ((bool)act (sceneAction ("sceneStore", 0))["ok"]) << "with the token read again";

    // Rename: a new token.
    const auto beforeRename = console->sceneToken (2);
    // The blanks around the name are trimmed before it is stored.
    EXPECT_TRUE ((bool)act (sceneAction ("sceneRename", 2, R"(,"name":"  Encore  ")"))["ok"]);
    EXPECT_EQ (SceneBankActions::sceneName (*console, 2), "Encore");
    EXPECT_NE (console->sceneToken (2), beforeRename);

    // Delete: every entry gets a new token.
    const auto keptBefore = console->sceneToken (2);
    EXPECT_TRUE ((bool)act (sceneAction ("sceneDelete", 0))["ok"]);
    // Deleting entry 0 moves the renamed scene from position 2 to 1, where it is looked up from
    // here on.
    EXPECT_EQ (SceneBankActions::sceneName (*console, 1), "Encore");
    EXPECT_NE (console->sceneToken (1), keptBefore);
    // The position and the name are valid; the token from before the delete is what gets this
    // refused.
    EXPECT_FALSE ((bool)act (R"({"op":"sceneRename","confirmed":true,"scene":1,"name":"X","expected":")" + keptBefore + "\"}")["ok"]);

    // More than 256 cached versions empty the cache: a forgotten token is not given again.
    const auto kept = console->sceneToken (0);
    const auto name = SceneBankActions::sceneName (*console, 0);

    for (int i = 0; i < 257; ++i)
    {
        // Changes the name behind the console's back. Each new name is a new version, and asking
        // for its token puts it in the cache; 257 of them go past the limit of 256.
        model().sceneBank.getReference (0).getDynamicObject()->setProperty ("name", "v" + juce::String (i));
        console->sceneToken (0);
    }

    // The entry now has the same content as when the kept token was given, so a cache that still
    // remembered it would answer with the same token.
    model().sceneBank.getReference (0).getDynamicObject()->setProperty ("name", name);
    EXPECT_NE (console->sceneToken (0), kept);
}

TEST_F (PeerActions, SceneOperationsCheckConfirmationIndexNameAndStorage)
{
    struct Case
    {
        juce::String action;
        const char* message;
    };

    addScenes (2);
    // A valid token of scene 1, so the cases below that carry it fail for their position or name
    // and not for the token.
    const auto token = console->sceneToken (1);

    // Confirmation must be a real JSON true; the number 1 is not enough. With two scenes, position
    // 2 is the first one past the end, and a fraction is no position. Blank names fail, as do
    // names of 129 characters.
    const Case cases[] = {
        {R"({"op":"sceneNew","name":"A"})", "Konfirmasi diperlukan"},
        {R"({"op":"sceneNew","confirmed":1,"name":"A"})", "Konfirmasi diperlukan"},
        {R"({"op":"sceneStore","confirmed":true,"scene":2,"expected":")" + token + "\"}", "Scene berubah di PC 1. Pilih ulang scene."},
        {R"({"op":"sceneStore","confirmed":true,"scene":1.5,"expected":")" + token + "\"}", "Scene berubah di PC 1. Pilih ulang scene."},
        {R"({"op":"sceneDelete","confirmed":true,"scene":1})", "Scene berubah di PC 1. Pilih ulang scene."},
        {R"({"op":"sceneNew","confirmed":true,"name":"   "})", "Nama scene tidak valid"},
        {R"({"op":"sceneNew","confirmed":true,"name":")" + juce::String::repeatedString ("n", 129) + "\"}", "Nama scene tidak valid"},
        {R"({"op":"sceneRename","confirmed":true,"scene":1,"expected":")" + token + "\"}", "Nama scene tidak valid"},
    };

    // Taken once before the loop, as none of the cases may change anything; a slip in one would
    // show up in all that follow.
    const auto bank = peerState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        const auto answer = act (c.action);
        EXPECT_FALSE ((bool)answer["ok"]);
        EXPECT_EQ (answer["message"].toString(), c.message);
        EXPECT_EQ (peerState(), bank);
    }

    // A new scene: appended, active and selected, written with the last-saved session.
    auto answer = act (R"({"op":"sceneNew","confirmed":true,"name":")" + juce::String::repeatedString ("n", 128) + "\"}");
    EXPECT_TRUE ((bool)answer["ok"]);
    EXPECT_EQ (answer["message"].toString(), "Scene PC 1 tersimpan");
    // Two scenes were there, so the new one is the third, at position 2.
    EXPECT_EQ (model().sceneBank.size(), 3);
    EXPECT_EQ (model().activeScene, 2);
    EXPECT_EQ (model().selectedScene, 2);
    // Reads the files back from disk, so a scene that was added in memory alone would not pass.
    EXPECT_EQ (sessiontest::parse (SceneBankActions::sceneBankFile().loadFileAsString())["sceneBank"].size(), 3);
    EXPECT_EQ (SessionJson::readFile (SessionFileActions::lastSavedSessionFile())["title"].toString(),
               juce::String::repeatedString ("n", 128));

    // Without scene storage only a recall works.
    model().sceneStorage = false;
    answer = act (R"({"op":"sceneNew","confirmed":true,"name":"B"})");
    EXPECT_EQ (answer["message"].toString(), "Penyimpanan scene PC 1 tidak tersedia. Tidak ada perubahan.");
    EXPECT_EQ (model().sceneBank.size(), 3);
    // Recall only reads the scene, so the missing storage does not stop it.
    answer = act (sceneAction ("sceneRecall", 0));
    EXPECT_EQ (answer["message"].toString(), "Recall sedang diproses...");
    // The recall finishes while messages are being pumped; without this wait the second answer
    // would not be there yet.
    ASSERT_TRUE (velktest::pumpUntil ([this] { return !model().rackBusy; }, 20000));
    EXPECT_EQ (resultOf (answer["request"].toString())["message"].toString(), "Recall selesai: Song 1");

    // A full bank.
    model().sceneStorage = true;
    // Three scenes plus 97 make exactly 100, so the next new one is the first over the limit.
    addScenes (97);
    answer = act (R"({"op":"sceneNew","confirmed":true,"name":"B"})");
    EXPECT_EQ (answer["message"].toString(), "Maksimum 100 scene");
    EXPECT_EQ (model().sceneBank.size(), 100);
}

TEST_F (PeerActions, AReadOnlyDataFolderKeepsTheChangeInMemoryAndSaysSo)
{
    velktest::dropFileOverrides();
    const auto folder = getDataFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The folder can still be read and entered, but no file can be created in it. The superuser is
    // not held back by these bits, so the test needs an ordinary user.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    const auto answer = act (R"({"op":"sceneNew","confirmed":true,"name":"Late"})");
    // Put back before the checks, so that the folder can be deleted again by the next test's
    // SetUp().
    chmod (folder.getFullPathName().toRawUTF8(), 0755);

    // The answer reports a failure although the scene stays in the bank: the change is not rolled
    // back when the write fails.
    EXPECT_FALSE ((bool)answer["ok"]);
    EXPECT_EQ (answer["message"].toString(), "Perubahan ada di memori PC 1, tetapi penyimpanan disk gagal. Periksa PC 1.");
    EXPECT_EQ (SceneBankActions::sceneName (*console, 0), "Late");
    EXPECT_FALSE (SceneBankActions::sceneBankFile().exists());
}

TEST_F (PeerActions, ARecallRebuildsTheRacksKeepsTheSafesAndAnswersTwice)
{
    auto& e = console->getEngine();
    const auto gainId = sessiontest::registerBundle (e, sessiontest::testBundle ("VelkTestGain"));
    ASSERT_TRUE (gainId.isNotEmpty());
    // A value to recognise the plug-in's state by: after the recall, a rebuilt instance must come
    // back with 0.3.
    sessiontest::loadIntoSlot (e, e.channelSlots[9][1], gainId)->getParameters()[0]->setValueNotifyingHost (0.3f);
    // These two faders go into the scene: channel index 9 will be recalled, and index 5 will be
    // made safe.
    model().strips[9].fader = 33.0f;
    model().strips[5].fader = 40.0f;
    ASSERT_TRUE ((bool)act (R"({"op":"sceneNew","confirmed":true,"name":"Intro"})")["ok"]);
    const auto token = console->sceneToken (0);

    // The mix moves on; channel 6 is made recall-safe by the peer.
    e.channelSlots[9][1].store (nullptr);
    // Both faders leave their stored values. A later 33 can then only come from the scene, and a
    // later 90 only from the recall-safe channel.
    model().strips[9].fader = 80.0f;
    model().strips[5].fader = 90.0f;
    // Cleared so that the 0 expected at the end can only be set by the recall.
    model().activeScene = -1;
    ASSERT_TRUE ((bool)act (R"({"op":"safe","on":true,"channel":5})")["ok"]);

    const auto answer = act (sceneAction ("sceneRecall", 0));
    const auto request = answer["request"].toString();
    // This first answer means that the recall was accepted; the outcome comes later under the same
    // id.
    EXPECT_TRUE ((bool)answer["ok"]);
    EXPECT_EQ (answer["message"].toString(), "Recall sedang diproses...");
    // The busy flag is up before runPeerAction() returns, so no other action can slip in between,
    // as the refused tempo shows.
    EXPECT_TRUE (model().rackBusy);
    EXPECT_EQ (act (R"({"op":"tempo","bpm":90})")["message"].toString(), "PC 1 sedang load/scan. Coba lagi setelah selesai.");

    ASSERT_TRUE (velktest::pumpUntil ([this] { return !model().rackBusy; }, 20000));
    const auto done = resultOf (request);
    EXPECT_TRUE ((bool)done["ok"]);
    EXPECT_EQ (done["message"].toString(), "Recall selesai: Intro");
    int recordsOfRequest = 0;

    for (const auto& r : console->getActionResults())
        recordsOfRequest += r["request"].toString() == request ? 1 : 0;

    EXPECT_EQ (recordsOfRequest, 1) << "the completion replaces the first answer";
    EXPECT_EQ (model().strips[9].fader, 33.0f);
    EXPECT_EQ (model().strips[5].fader, 90.0f) << "recall safe";
    // The slot was emptied before the recall, so an instance found here was put there by it.
    auto restored = RackSlotRecords::slotInstance (e, "channel", 9, 1);
    ASSERT_NE (restored, nullptr);
    EXPECT_NEAR (restored->getParameters()[0]->getValue(), 0.3f, 1e-6);
    EXPECT_EQ (model().activeScene, 0);
    // The token was read when the scene was made; had the recall altered the entry, the peer's
    // token would now be stale.
    EXPECT_EQ (console->sceneToken (0), token) << "a recall keeps the token";
    EXPECT_EQ (SessionJson::readFile (SessionFileActions::lastSavedSessionFile())["title"].toString(), "Intro");
}

TEST_F (PeerActions, ARecallThatCannotBeValidatedOrRestoredSaysWhy)
{
    addScenes (1);
    // The returned record is the same object that the scene holds, so editing it below changes
    // what the next recall reads.
    auto record = sessiontest::putGoneBundleInScene (console->getEngine(), model().sceneBank[0]["data"]);
    ASSERT_TRUE (record.isObject());

    auto answer = act (sceneAction ("sceneRecall", 0));
    EXPECT_FALSE ((bool)answer["ok"]);
    EXPECT_EQ (answer["message"].toString(), "State plugin rusak.");
    // The bad record is found before any job starts, so the refusal is the final answer and there
    // is nothing to wait for.
    EXPECT_FALSE (model().rackBusy);

    // With this state the record passes the first check, and the recall fails only later, while
    // the job runs. The same scene thus covers both ways to fail.
    record.getDynamicObject()->setProperty ("state", "0.");
    answer = act (sceneAction ("sceneRecall", 0));
    EXPECT_EQ (answer["message"].toString(), "Recall sedang diproses...");
    ASSERT_TRUE (velktest::pumpUntil ([this] { return !model().rackBusy; }, 20000));
    const auto failed = resultOf (answer["request"].toString());
    EXPECT_FALSE ((bool)failed["ok"]);
    EXPECT_TRUE (failed["message"].toString().startsWith ("Recall gagal: ")) << failed["message"].toString();
    // "Recall gagal: " is 14 characters long, so anything longer carries a reason after it.
    EXPECT_GT (failed["message"].toString().length(), 14);
    // The tempo and the active scene still have their values from before: a failed rebuild leaves
    // the session as it was.
    EXPECT_EQ (model().tempo, 120.0) << "the scene is not applied";
    EXPECT_EQ (model().activeScene, -1);
}
