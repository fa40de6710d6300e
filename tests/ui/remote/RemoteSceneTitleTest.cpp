// Scene actions a second console sends through the remote server: each one
// leaves the title button naming the scene that is active afterwards, as the
// same action on the scene bank page does, and a refused one leaves it alone.

#include "RemoteConsoleFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class RemoteSceneTitle : public velktest::RemoteConsoleTest
{
protected:
    juce::String title() { return console.consoleButton (nativeUI::Console::titleButton).getButtonText(); }

    // Ticks at least once, up to the next full state, and reads it.
    juce::var nextFullState()
    {
        do
            tick();
        while (console.remoteTickState().counter % 12 != 0);

        return json ("/api/state");
    }

    // Posts one peer action with the scene's token as the last full state
    // served it, runs it, waits for a recall's racks, and answers its record.
    juce::var act (const juce::String& op, int scene, const juce::String& name, bool staleToken)
    {
        const auto request = "r" + juce::String (++requests);
        juce::String command = R"({"type":"nativeAction","confirmed":true,"request":")" + request + R"(","op":")" + op + "\"";

        if (scene >= 0)
        {
            const auto token = staleToken ? juce::String::repeatedString ("0", 32) : state["scenes"][scene]["token"].toString();
            command << ",\"scene\":" << scene << ",\"expected\":\"" << token << "\"";
        }

        if (name.isNotEmpty())
            command << ",\"name\":\"" << name << "\"";

        EXPECT_EQ (post (command + "}"), 202) << command;
        tick();
        EXPECT_TRUE (velktest::pumpUntil ([this] { return !m.rackBusy; }, 20000));
        state = nextFullState();

        if (const auto* results = state["actionResults"].getArray())
            for (const auto& r : *results)
                if (r["request"].toString() == request)
                    return r;

        return {};
    }

    // The scene the served state marks active, -1 for none.
    int servedActive()
    {
        if (const auto* scenes = state["scenes"].getArray())
            for (int i = 0; i < scenes->size(); ++i)
                if ((bool)(*scenes)[i]["active"])
                    return i;

        return -1;
    }

    juce::var state;
    int requests = 0;
};
} // namespace

TEST_F (RemoteSceneTitle, followsEveryActionAsTheScenePagesOwnDo)
{
    m.sceneStorage = true;
    m.strips[3].fader = 40.0f;
    state = nextFullState();
    ASSERT_EQ (title(), "UNSTORED MIX");

    const juce::String saved = "Scene PC 1 tersimpan";
    const struct
    {
        const char* what;
        const char* op;
        int scene; // -1: none sent
        const char* name;
        bool staleToken;
        juce::String message;
        const char* title;
        int active;
    } steps[] = {
        {"a new scene", "sceneNew", -1, "Intro", false, saved, "1 / Intro", 0},
        {"a second one", "sceneNew", -1, "Verse", false, saved, "2 / Verse", 1},
        {"a store into the first", "sceneStore", 0, "", false, saved, "1 / Intro", 0},
        {"the active scene renamed", "sceneRename", 0, "Opener", false, saved, "1 / Opener", 0},
        {"another scene renamed", "sceneRename", 1, "Chorus", false, saved, "1 / Opener", 0},
        {"a recall", "sceneRecall", 1, "", false, "Recall selesai: Chorus", "2 / Chorus", 1},
        {"a store whose token is stale", "sceneStore", 0, "", true, "Scene berubah di PC 1. Pilih ulang scene.", "2 / Chorus", 1},
        {"a scene before the active one deleted", "sceneDelete", 0, "", false, saved, "1 / Chorus", 0},
        {"the active scene deleted", "sceneDelete", 0, "", false, saved, "Unstored / scene deleted", -1},
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);

        if (juce::String (s.op) == "sceneRecall")
            m.strips[3].fader = 75.0f; // moved since the store

        const auto result = act (s.op, s.scene, s.name, s.staleToken);
        EXPECT_EQ (result["message"].toString(), s.message);
        EXPECT_EQ (title(), juce::String (s.title));
        EXPECT_EQ (servedActive(), s.active);
        EXPECT_EQ (m.activeScene, s.active);
    }

    EXPECT_EQ (m.strips[3].fader, 40.0f) << "the recall applied the stored mix";
}
