// A scene recall asked for by a second console over HTTP, with the project's
// test plug-in in the scene: what "/api/state" serves while the rack job runs
// and after it, on the console's own ticks.

#include "RemoteConsoleFixture.h"
#include "SessionTestSupport.h"

#include "engine/RackSlotRecords.h"

namespace
{
class PeerRecallOverHttp : public velktest::RemoteConsoleTest
{
protected:
    int counter() { return console.remoteTickState().counter; }

    void tickUntil (int count)
    {
        while (counter() < count)
            tick();
    }

    // The served record of one request, void if there is none.
    static juce::var resultIn (const juce::var& state, const juce::String& request)
    {
        if (const auto* results = state["actionResults"].getArray())
            for (const auto& r : *results)
                if (r["request"].toString() == request)
                    return r;

        return {};
    }

    static double channelLevel (const juce::var& state, int index) { return (double)state["strips"]["channel"][index]["level"]; }
};
} // namespace

TEST_F (PeerRecallOverHttp, theProgressRecordRidesTheCachedStateAndTheFinalOneTheNextFullState)
{
    auto& e = engine();
    const auto gainId = sessiontest::registerBundle (e, sessiontest::testBundle ("VelkTestGain"));
    ASSERT_TRUE (gainId.isNotEmpty());
    sessiontest::loadIntoSlot (e, e.channelSlots[9][1], gainId)->getParameters()[0]->setValueNotifyingHost (0.3f);
    m.sceneStorage = true;
    m.strips[9].fader = 33.0f;
    run (R"({"type":"nativeAction","request":"store","op":"sceneNew","confirmed":true,"name":"Intro"})");
    ASSERT_TRUE ((bool)resultIn (json ("/api/state"), "store")["ok"]) << text ("/api/state");

    // The mix moves on: the full state at 12 holds 80, the model then 70.
    e.channelSlots[9][1].store (nullptr);
    m.strips[9].fader = 80.0f;
    tickUntil (12);
    ASSERT_EQ ((int)json ("/api/state")["revision"], 12);
    m.strips[9].fader = 70.0f;

    const auto recall = juce::String (R"({"type":"nativeAction","request":"recall","op":"sceneRecall","confirmed":true,"scene":0,"expected":")") +
                        console.sceneToken (0) + "\"}";
    run (recall); // 13
    ASSERT_TRUE (m.rackBusy) << "the job must still run for the checks below";

    juce::var state, progress;

    for (int i = 0; i < 3 && progress.isVoid(); ++i)
    {
        tick();
        state = json ("/api/state");
        progress = resultIn (state, "recall");
    }

    ASSERT_FALSE (progress.isVoid()) << "within four ticks of the post, at count " << counter();
    EXPECT_TRUE ((bool)progress["ok"]);
    EXPECT_EQ (progress["message"].toString(), "Recall sedang diproses...");
    EXPECT_EQ ((int)state["revision"], 12) << "a copy of the last full state";
    EXPECT_EQ (channelLevel (state, 9), 80.0) << "strips of the last full state, not the model's";
    EXPECT_TRUE ((bool)state["busy"]);

    ASSERT_TRUE (velktest::pumpUntil ([this] { return !m.rackBusy; }, 20000));
    const auto restored = RackSlotRecords::slotInstance (e, "channel", 9, 1);
    ASSERT_NE (restored, nullptr);
    EXPECT_NEAR (restored->getParameters()[0]->getValue(), 0.3f, 1e-6);

    // No full state until the next twelfth: the progress record stays served.
    tickUntil (23);
    state = json ("/api/state");
    EXPECT_EQ (resultIn (state, "recall")["message"].toString(), "Recall sedang diproses...");
    EXPECT_LT ((int)state["revision"], 24);

    tick(); // 24
    state = json ("/api/state");
    EXPECT_EQ ((int)state["revision"], 24);
    const auto done = resultIn (state, "recall");
    EXPECT_TRUE ((bool)done["ok"]);
    EXPECT_EQ (done["message"].toString(), "Recall selesai: Intro");
    EXPECT_FALSE ((bool)state["busy"]);
    EXPECT_EQ (channelLevel (state, 9), 33.0) << "the recalled fader";
    int records = 0;

    for (const auto& r : *state["actionResults"].getArray())
        records += r["request"].toString() == "recall" ? 1 : 0;

    EXPECT_EQ (records, 1) << "the final record replaces the progress one";
}
