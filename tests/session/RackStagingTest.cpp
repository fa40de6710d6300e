// The engine's staging of one strip's slot records: every record is built
// before any slot changes, and a failure anywhere installs nothing.

#include "SessionTestSupport.h"

#include "engine/RackSlotRecords.h"
#include "session/SessionCapture.h"

namespace
{
// With an empty id the record carries no id, state or parameters, and staging it empties the slot:
// the install test uses one to clear slot 2. With an id it describes a plug-in to build.
juce::var record (const juce::String& kind, int index, int slot, const juce::String& id = {}, const juce::String& state = "4.AAAAAA")
{
    auto r = SessionCapture::makeObject ({{"kind", kind}, {"index", index}, {"slot", slot}});

    if (id.isNotEmpty())
    {
        r.getDynamicObject()->setProperty ("id", id);
        r.getDynamicObject()->setProperty ("state", state);
        // One value for the first parameter; the install test reads 0.625 back from it to show
        // that saved parameters reach the new instance.
        r.getDynamicObject()->setProperty ("parameters", juce::Array<juce::var>{0.625});
    }

    return r;
}

class RackStagingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gainId = sessiontest::registerBundle (*engine, sessiontest::testBundle ("VelkTestGain"));
        quadId = sessiontest::registerBundle (*engine, sessiontest::testBundle ("VelkTestQuad"));
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with an empty
        // plug-in id.
        ASSERT_TRUE (gainId.isNotEmpty() && quadId.isNotEmpty());
    }

    // Stages a batch and hands back its answer. A batch that needs a plug-in built is answered
    // only after stageRackCopy has returned, so the result has to be waited for.
    juce::var stage (const juce::Array<juce::var>& records)
    {
        juce::var result;
        RackStaging::stageRackCopy (*engine, records, [&result] (juce::var r) { result = r; });
        sessiontest::waitFor (result);
        return result;
    }

    // Held by shared pointer so that the last test can drop it while a batch is still pending.
    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine>();
    juce::String gainId, quadId;
};
} // namespace

TEST_F (RackStagingFixture, MalformedBatchesAreAnsweredBeforeAnythingIsCreated)
{
    juce::Array<juce::var> nine;

    // The slots run 0 to 7 and then wrap to 0, so every slot is in range but the ninth record
    // repeats one. The expected text shows that the count is refused before the duplicate is
    // noticed.
    for (int i = 0; i < 9; ++i)
        nine.add (record ("bus", 1, i % 8));

    struct Case
    {
        const char* what;
        juce::var records;
        const char* expected;
    } cases[] = {
        {"not a list", juce::var ("rack"), "Invalid rack copy"},
        {"empty", juce::Array<juce::var>(), "Invalid rack copy"},
        {"nine records", nine, "Invalid rack copy"},
        {"slot 8", juce::Array<juce::var>{record ("bus", 1, 8)}, "Invalid rack destination"},
        {"slot twice", juce::Array<juce::var>{record ("bus", 1, 2), record ("bus", 1, 2)}, "Invalid rack destination"},
        {"two strips", juce::Array<juce::var>{record ("bus", 1, 0), record ("bus", 2, 1)}, "Invalid rack destination"},
        {"no such strip", juce::Array<juce::var>{record ("bus", 20, 0)}, "Invalid rack destination"},
        {"master 1", juce::Array<juce::var>{record ("master", 1, 0)}, "Invalid rack destination"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::var result;
        // Nothing is pumped here, so a late answer would leave the result void and fail the
        // comparison.
        RackStaging::stageRackCopy (*engine, c.records, [&result] (juce::var r) { result = r; });
        EXPECT_EQ (result.toString(), c.expected); // answered before stageRackCopy returned
    }
}

TEST_F (RackStagingFixture, AFailureAnywhereInstallsNothingOfTheBatch)
{
    auto& slots = engine->rackSlots[rackIndexForStrip ("group", 3)];
    // Slot 1 starts occupied because the batch's second record would empty it.
    auto kept = sessiontest::loadIntoSlot (*engine, slots[1], gainId);

    struct Case
    {
        const char* what;
        juce::var failing;
        const char* expected;
    } cases[] = {
        {"unknown plug-in", record ("group", 3, 5, "VST3-Unknown-00000000-00000001"), "Plugin missing from scan list"},
        {"state that does not decode", record ("group", 3, 5, gainId, "AAAA"), "Invalid plugin state"},
        {"four-channel plug-in", record ("group", 3, 5, quadId), "Unsupported plugin layout"},
    };

    // The cases share the same slots, which works because each must leave them as it found them.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Slot 0 and 1 would be built first; the failing record comes last.
        EXPECT_EQ (stage ({record ("group", 3, 0, gainId), record ("group", 3, 1), c.failing}).toString(), c.expected);
        // Slot 0 shows that a good plug-in was not installed, slot 1 that a clearing was held back
        // too.
        EXPECT_EQ (slots[0].load(), nullptr);
        EXPECT_EQ (slots[1].load(), kept);
    }
}

TEST_F (RackStagingFixture, ABuiltBatchInstallsEveryRecordAndTouchesNoOtherSlot)
{
    auto& slots = engine->channelSlots[12];
    auto emptied = sessiontest::loadIntoSlot (*engine, slots[2], gainId);
    auto untouched = sessiontest::loadIntoSlot (*engine, slots[7], gainId);
    // Set before staging, to check that filling slot 0 leaves its bypass as it was.
    engine->mixState.channelSlotBypass[12][0] = true;

    const auto result = stage ({record ("channel", 12, 0, gainId), record ("channel", 12, 2), record ("channel", 12, 4, gainId)});
    // Success is answered with a bool and failure with a message, which is printed here.
    ASSERT_TRUE (result.isBool()) << result.toString();

    ASSERT_NE (slots[0].load(), nullptr);
    EXPECT_NEAR (slots[0].load()->getParameters()[0]->getValue(), 0.625f, 1e-6);
    EXPECT_EQ (slots[2].load(), nullptr);
    EXPECT_NE (slots[4].load(), nullptr);
    EXPECT_EQ (slots[7].load(), untouched);
    EXPECT_TRUE (engine->mixState.channelSlotBypass[12][0].load());

    // The replaced instance is let go on the message thread once unused.
    std::weak_ptr<juce::AudioPluginInstance> replaced = emptied;
    // The test's own reference must go first, or the weak pointer could never expire.
    emptied.reset();
    EXPECT_TRUE (velktest::pumpUntil ([&replaced] { return replaced.expired(); }, 5000));
}

TEST_F (RackStagingFixture, NothingAnswersOnceTheEngineIsGone)
{
    bool answered = false;
    RackStaging::stageRackCopy (*engine, juce::Array<juce::var>{record ("mono", 0, 0, gainId)},
                                [&answered] (juce::var) { answered = true; });
    // The batch must still be pending here, otherwise the silence checked below would prove
    // nothing.
    ASSERT_FALSE (answered);

    engine.reset();
    // Gives any work left over from the batch time to run and wrongly answer.
    velktest::pump (500);
    EXPECT_FALSE (answered);
}
