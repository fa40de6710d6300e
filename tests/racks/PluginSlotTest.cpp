// Loading real test bundles into the engine's slots through JUCE's VST3
// hosting, retiring replaced instances, and the slot swap.

#include "PluginScanner.h"
#include "RackRig.h"

#include <gtest/gtest.h>

using racktest::Answers;
using racktest::RackRig;

namespace
{
class Slots : public ::testing::Test
{
protected:
    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine> (0);

    juce::var loadInto (const juce::String& bundle, const juce::String& kind, int index, int slot)
    {
        const auto id = racktest::addToKnownList (*engine, bundle);
        Answers answers;

        if (kind == "channel")
            engine->loadChannelPlugin (index, slot, id, answers.add());
        else if (kind == "master")
            engine->loadRackPlugin (slot, id, answers.add());
        else
            engine->loadStripPlugin (kind, index, slot, id, answers.add());

        EXPECT_TRUE (answers.waitFor (1)) << bundle;
        return answers.values[0];
    }
};
} // namespace

TEST_F (Slots, loadsIntoChannelMasterAndStripRacksAndAnswers)
{
    struct Case
    {
        const char* kind;
        int index, slot;
        const char* answer;
    };

    const Case cases[] = {
        {"channel", 2, 3, R"({"ok": true, "name": "VELK Test Plugin", "channel": 2, "insert": 3})"},
        {"master", 0, 7, R"({"ok": true, "name": "VELK Test Plugin", "rack": 7})"},
        {"bus", 4, 1, R"({"ok": true, "name": "VELK Test Plugin"})"},
        {"fx", 7, 0, R"({"ok": true, "name": "VELK Test Plugin"})"},
    };

    for (const auto& c : cases)
    {
        const auto answer = loadInto ("VelkTestGain", c.kind, c.index, c.slot);
        EXPECT_EQ (juce::JSON::toString (answer, true), c.answer);

        const auto instance = engine->slotInstance (c.kind, c.index, c.slot);
        ASSERT_NE (instance, nullptr) << c.kind;
        EXPECT_EQ (instance->getSampleRate(), 48000.0);
        EXPECT_EQ (instance->getBlockSize(), 512);
        EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    }

    EXPECT_EQ (engine->slotInstance ("bus", 5, 1), nullptr);
}

TEST_F (Slots, badAddressesAndUnknownIdsAnswerAtOnce)
{
    const auto id = racktest::addToKnownList (*engine, "VelkTestGain");
    const auto unknown = juce::String ("VST3-Nothing-1234-5678");

    struct Case
    {
        std::function<void (std::function<void (juce::var)>)> call;
        const char* answer;
    };

    auto& e = *engine;
    const Case cases[] = {
        {[&] (auto done) { e.loadChannelPlugin (48, 0, id, done); }, "Invalid channel or insert slot"},
        {[&] (auto done) { e.loadChannelPlugin (-1, 0, id, done); }, "Invalid channel or insert slot"},
        {[&] (auto done) { e.loadChannelPlugin (0, 8, id, done); }, "Invalid channel or insert slot"},
        {[&] (auto done) { e.loadRackPlugin (-1, id, done); }, "Invalid rack index"},
        {[&] (auto done) { e.loadRackPlugin (8, id, done); }, "Invalid rack index"},
        {[&] (auto done) { e.loadStripPlugin ("bus", 20, 0, id, done); }, "Invalid strip or slot"},
        {[&] (auto done) { e.loadStripPlugin ("channel", 0, 0, id, done); }, "Invalid strip or slot"},
        {[&] (auto done) { e.loadStripPlugin ("group", 0, 8, id, done); }, "Invalid strip or slot"},
        {[&] (auto done) { e.loadChannelPlugin (0, 0, unknown, done); }, "Plugin is not in the current scan list"},
        {[&] (auto done) { e.loadRackPlugin (0, unknown, done); }, "Plugin is not in the current scan list"},
        {[&] (auto done) { e.loadStripPlugin ("bus", 0, 0, unknown, done); }, "Plugin is not in the scan library"},
    };

    for (const auto& c : cases)
    {
        juce::Array<juce::var> answers;
        c.call ([&] (juce::var v) { answers.add (v); });
        ASSERT_EQ (answers.size(), 1) << c.answer << ": must answer before returning";
        EXPECT_EQ (answers[0].toString(), c.answer);
    }
}

TEST_F (Slots, layoutsBeyondStereoAreRefusedAndMonoOutputIsAccepted)
{
    struct Case
    {
        const char* bundle;
        const char* kind;
        const char* answer; // empty: loaded
    };

    const Case cases[] = {
        {"VelkTestQuad", "channel", "Plugin requires an unsupported audio bus layout (maximum stereo)."},
        {"VelkTestQuad", "master", "Plugin requires an unsupported audio bus layout (maximum stereo)."},
        {"VelkTestQuad", "bus", "Plugin requires an unsupported bus layout"},
        {"VelkTestNoOutput", "channel", "Plugin requires an unsupported audio bus layout (maximum stereo)."},
        {"VelkTestNoOutput", "group", "Plugin requires an unsupported bus layout"},
        {"VelkTestMono", "channel", ""},
        {"VelkTestSidechain", "bus", ""}, // its side-chain is switched off before counting
    };

    for (const auto& c : cases)
    {
        const auto answer = loadInto (c.bundle, c.kind, 1, 2);
        const auto instance = engine->slotInstance (c.kind, 1, 2);

        if (juce::String (c.answer).isEmpty())
        {
            EXPECT_TRUE ((bool)answer["ok"]) << c.bundle;
            ASSERT_NE (instance, nullptr);
            EXPECT_EQ (instance->getTotalNumInputChannels(), juce::String (c.bundle) == "VelkTestMono" ? 1 : 2) << c.bundle;
            EXPECT_EQ (instance->getTotalNumOutputChannels(), juce::String (c.bundle) == "VelkTestMono" ? 1 : 2) << c.bundle;
        }
        else
        {
            EXPECT_EQ (answer.toString(), c.answer) << c.bundle << " in " << c.kind;
            EXPECT_EQ (instance, nullptr) << "the refused instance is not installed";
        }
    }
}

TEST_F (Slots, aModuleThatCannotBeCreatedAnswersTheCreationError)
{
    auto missing = racktest::describeBundle ("VelkTestGain");
    missing.fileOrIdentifier = velktest::testHome().getChildFile ("Gone.vst3").getFullPathName();
    {
        const juce::ScopedLock sl (engine->getPluginListLock());
        engine->getKnownPlugins().addType (missing);
    }

    const auto id = missing.createIdentifierString();
    Answers answers;
    engine->loadChannelPlugin (0, 0, id, answers.add());
    engine->loadStripPlugin ("bus", 0, 0, id, answers.add());
    ASSERT_TRUE (answers.waitFor (2));

    for (const auto& answer : answers.values)
    {
        EXPECT_TRUE (answer.isString());
        EXPECT_TRUE (answer.toString().isNotEmpty());
    }

    EXPECT_EQ (engine->slotInstance ("channel", 0, 0), nullptr);
    EXPECT_EQ (engine->slotInstance ("bus", 0, 0), nullptr);
}

TEST_F (Slots, aReplacedInstanceIsRetiredUntilItsLastHolderLetsGo)
{
    engine->mixState.channelSlotBypass[5][0] = true;
    loadInto ("VelkTestGain", "channel", 5, 0);

    std::weak_ptr<juce::AudioPluginInstance> first = engine->slotInstance ("channel", 5, 0);
    auto heldByAnEditor = engine->slotInstance ("channel", 5, 0);

    loadInto ("VelkTestMono", "channel", 5, 0);
    EXPECT_NE (engine->slotInstance ("channel", 5, 0), heldByAnEditor);
    EXPECT_TRUE (engine->mixState.channelSlotBypass[5][0].load()) << "the engine's load keeps the bypass flag";

    EXPECT_EQ (engine->purgeRetiredInstances(), 0);
    EXPECT_FALSE (first.expired());

    heldByAnEditor.reset();
    EXPECT_FALSE (first.expired()) << "only the purge may destroy it";
    EXPECT_EQ (engine->purgeRetiredInstances(), 1);
    EXPECT_TRUE (first.expired());
}

TEST_F (Slots, theTimerPurgesRetiredInstances)
{
    loadInto ("VelkTestGain", "master", 0, 0);
    std::weak_ptr<juce::AudioPluginInstance> old = engine->slotInstance ("master", 0, 0);
    ASSERT_TRUE (engine->unloadPlugin ("master", 3, 0)) << "master takes any index";
    EXPECT_TRUE (velktest::pumpUntil ([&] { return old.expired(); }, 3000));
}

TEST_F (Slots, unloadEmptiesTheSlotAndClearsItsBypass)
{
    struct Case
    {
        const char* kind;
        int index, slot;
        bool answer;
    };

    const Case cases[] = {
        {"channel", 3, 2, true}, {"channel", 48, 0, false}, {"channel", 0, 8, false},  {"master", 9, 1, true},  {"bus", 19, 7, true},
        {"bus", 20, 0, false},   {"monitor", 0, 0, true},   {"headphone", 0, 1, true}, {"group", 0, -1, false}, {"nothing", 0, 0, false},
    };

    for (const auto& c : cases)
    {
        if (c.answer)
        {
            loadInto ("VelkTestGain", c.kind, c.index, c.slot);
            ASSERT_NE (engine->slotInstance (c.kind, c.index, c.slot), nullptr) << c.kind;
        }

        EXPECT_EQ (engine->unloadPlugin (c.kind, c.index, c.slot), c.answer) << c.kind << " " << c.index;
        EXPECT_EQ (engine->slotInstance (c.kind, c.index, c.slot), nullptr);
    }

    engine->mixState.channelSlotBypass[3][2] = true;
    EXPECT_TRUE (engine->unloadPlugin ("channel", 3, 2)) << "an empty slot unloads too";
    EXPECT_FALSE (engine->mixState.channelSlotBypass[3][2].load());
}

TEST_F (Slots, aLoadStillPendingWhenTheEngineGoesNeverAnswers)
{
    const auto id = racktest::addToKnownList (*engine, "VelkTestGain");
    bool answered = false;
    engine->loadChannelPlugin (0, 0, id, [&] (juce::var) { answered = true; });
    engine.reset();
    velktest::pump (300);
    EXPECT_FALSE (answered);
}

TEST_F (Slots, moveCarriesThePluginAndItsBypassAndAnswersFromTheTimer)
{
    loadInto ("VelkTestGain", "channel", 4, 0);
    const auto plugin = engine->slotInstance ("channel", 4, 0);
    engine->mixState.channelSlotBypass[4][0] = true;
    engine->mixState.channelSlotBypass[4][5] = true;

    Answers answers;
    engine->swapRackSlots ("channel", 4, 0, 5, answers.add());

    // Audio is stopped: done at once, answered by the next timer tick.
    EXPECT_EQ (engine->slotInstance ("channel", 4, 5), plugin);
    EXPECT_EQ (engine->slotInstance ("channel", 4, 0), nullptr);
    EXPECT_EQ (answers.values.size(), 0);
    ASSERT_TRUE (answers.waitFor (1, 2000));
    EXPECT_TRUE ((bool)answers.values[0]);
    EXPECT_TRUE (engine->mixState.channelSlotBypass[4][5].load());
    EXPECT_FALSE (engine->mixState.channelSlotBypass[4][0].load()) << "an empty slot is never left bypassed";
}

TEST_F (Slots, exchangeSwapsBothInstancesAndBypassFlags)
{
    loadInto ("VelkTestGain", "bus", 2, 1);
    loadInto ("VelkTestMono", "bus", 2, 6);
    const auto a = engine->slotInstance ("bus", 2, 1);
    const auto b = engine->slotInstance ("bus", 2, 6);
    const auto rack = rackIndexForStrip ("bus", 2);
    engine->rackSlotBypass[rack][1] = false;
    engine->rackSlotBypass[rack][6] = true;

    Answers answers;
    engine->swapRackSlots ("bus", 2, 1, 6, answers.add());
    ASSERT_TRUE (answers.waitFor (1, 2000));
    EXPECT_TRUE ((bool)answers.values[0]);
    EXPECT_EQ (engine->slotInstance ("bus", 2, 1), b);
    EXPECT_EQ (engine->slotInstance ("bus", 2, 6), a);
    EXPECT_TRUE (engine->rackSlotBypass[rack][1].load());
    EXPECT_FALSE (engine->rackSlotBypass[rack][6].load());
}

TEST_F (Slots, swapRefusals)
{
    loadInto ("VelkTestGain", "channel", 0, 0);
    loadInto ("VelkTestGain", "master", 0, 0);

    struct Case
    {
        const char* kind;
        int index, a, b;
        const char* why;
    };

    const Case cases[] = {
        {"channel", 0, 0, 0, "same slot"},       {"channel", 0, 0, 8, "slot out of range"}, {"channel", 0, -1, 1, "negative slot"},
        {"channel", 0, 3, 4, "nothing to move"}, {"channel", 48, 0, 1, "no such channel"},  {"master", 1, 0, 1, "master has only index 0"},
        {"bus", 20, 0, 1, "no such bus"},
    };

    for (const auto& c : cases)
    {
        juce::Array<juce::var> answers;
        engine->swapRackSlots (c.kind, c.index, c.a, c.b, [&] (juce::var v) { answers.add (v); });
        ASSERT_EQ (answers.size(), 1) << c.why << ": refused at once";
        EXPECT_FALSE ((bool)answers[0]) << c.why;
    }

    // One request at a time: a second one while the first is in flight.
    Answers first, second;
    engine->swapRackSlots ("master", 0, 0, 1, first.add());
    engine->swapRackSlots ("channel", 0, 0, 1, second.add());
    ASSERT_EQ (second.values.size(), 1);
    EXPECT_FALSE ((bool)second.values[0]);
    ASSERT_TRUE (first.waitFor (1, 2000));
    EXPECT_TRUE ((bool)first.values[0]);
}

TEST (ScanThenLoad, aScannedPluginLoadsByTheIdItsListEntryGives)
{
    auto engine = std::make_shared<ConsoleAudioEngine> (0);
    const auto folder = velktest::testHome().getChildFile ("vst3");
    racktest::linkBundleAs ("VelkTestGain", folder, "Scanned Gain");

    Vst3ScanSettings settings;
    settings.scannerProgram = juce::File (VELK_CONSOLE_BINARY);
    settings.searchPath = juce::FileSearchPath (folder.getFullPathName());
    settings.resultFolder = velktest::testHome();
    std::atomic<bool> cancel{false};

    const auto result = engine->scanVst3Plugins (cancel, settings);
    ASSERT_EQ (result["plugins"].size(), 1);
    const auto id = result["plugins"][0]["id"].toString();
    EXPECT_EQ (engine->resolvePluginId (id), id);

    Answers answers;
    engine->loadStripPlugin ("matrix", 11, 7, id, answers.add());
    ASSERT_TRUE (answers.waitFor (1));
    EXPECT_TRUE ((bool)answers.values[0]["ok"]) << answers.json (0);

    // The scan saved the list for the next start.
    ConsoleAudioEngine next (0);
    EXPECT_EQ (next.scannedPluginList().size(), 1);
}
