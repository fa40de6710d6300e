// Putting a document back: racks strip by strip through the engine's staging
// with real VST3 bundles, then everything else in one pass.

#include "SessionTestSupport.h"

#include "engine/RackSlotRecords.h"
#include "session/SceneBankActions.h"
#include "session/SessionApply.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"

namespace
{
using namespace nativeUI::StripIds;

// Builds the records of one strip, slots numbered from 0. With an id, slot 0 also gets a plug-in,
// a state and one parameter at 0.75; the other records hold just their address, which stands for
// an empty slot. So recordsOfStrip ("matrix", 4, gainId) means one plug-in in slot 0 and seven
// empty slots. A slots value other than 8 gives a deliberately partial strip.
juce::var recordsOfStrip (const juce::String& kind, int index, const juce::String& id = {}, int slots = 8)
{
    juce::Array<juce::var> records;

    for (int slot = 0; slot < slots; ++slot)
    {
        auto record = SessionCapture::makeObject ({{"kind", kind}, {"index", index}, {"slot", slot}});

        if (id.isNotEmpty() && slot == 0)
        {
            record.getDynamicObject()->setProperty ("id", id);
            // The length is passed explicitly because the literal is all zero bytes: measured as a
            // C string it would count as empty.
            record.getDynamicObject()->setProperty ("state", juce::MemoryBlock ("\0\0\0\0", 4).toBase64Encoding());
            record.getDynamicObject()->setProperty ("parameters", juce::Array<juce::var>{0.75});
        }

        records.add (record);
    }

    return records;
}

// Puts the records of several strips into one flat list, keeping the order of the arguments. Each
// argument must hold an array, since getArray() is dereferenced without a check.
juce::var join (std::initializer_list<juce::var> lists)
{
    juce::Array<juce::var> all;

    for (const auto& list : lists)
        all.addArray (*list.getArray());

    return all;
}

// Runs a rack restore to its end and hands back what the callback got: a bool on success, the
// error text on failure. Tests that expect an immediate answer call restoreLiveRacks themselves
// instead, so that no waiting can hide a late one.
juce::var restore (nativeUI::Console& console, const juce::var& plugins, bool skipSafe = false)
{
    juce::var result;
    // The callback writes into a local by reference, so this function must not return before the
    // callback has run. That is why the wait stands between this call and the return.
    SessionApply::restoreLiveRacks (
        console, plugins, 0, [&result] (juce::var r) { result = r; }, skipSafe);
    sessiontest::waitFor (result);
    return result;
}

class SessionApplyFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        console = sessiontest::makeConsole();
        gainId = sessiontest::registerBundle (engine(), sessiontest::testBundle ("VelkTestGain"));
        // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on
        // gainId naming a registered plug-in.
        ASSERT_TRUE (gainId.isNotEmpty());
    }

    ConsoleAudioEngine& engine() { return console->getEngine(); }

    // Looks up what is live in a slot by strip address; the tests read a null pointer as an empty
    // slot. Comparing the pointer with one taken earlier shows whether the slot was touched at
    // all, not just whether it holds the same kind of plug-in.
    std::shared_ptr<juce::AudioPluginInstance> slot (const juce::String& kind, int index, int s = 0)
    {
        return RackSlotRecords::slotInstance (engine(), kind, index, s);
    }

    // Declared ahead of the console, so it is built first and destroyed last: the recorder is in
    // place for the console's whole life.
    sessiontest::DialogRecorder dialogs;
    std::unique_ptr<nativeUI::Console> console;
    juce::String gainId;
};
} // namespace

TEST_F (SessionApplyFixture, MalformedRackListsAreRefusedBeforeAnySlotChanges)
{
    // The slot to watch. The joined lists below all begin with an empty, valid channel 0, so a
    // restore that applied good strips before finding the bad one would clear this slot.
    auto before = sessiontest::loadIntoSlot (engine(), engine().channelSlots[0][0], gainId);
    ASSERT_NE (before, nullptr);

    auto all = SessionCapture::captureSession (*console, true)["plugins"];
    // A juce::var holding an array shares it with its copies, so a plain copy would let the edit
    // below change the captured list too. The full list has 792 records, which makes this one 793.
    auto plusOne = SessionJson::deepCopy (all);
    // The added record also repeats an address already in the list. The expected answer is still
    // the count error, so the count has to be checked before the addresses.
    plusOne.getArray()->add (recordsOfStrip ("bus", 0)[0]);
    auto lessTwo = SessionJson::deepCopy (all);
    lessTwo.getArray()->removeRange (0, 2);
    // Buses run from 0 to 19, so 20 is the first index out of range.
    auto bus20 = join ({recordsOfStrip ("channel", 0), recordsOfStrip ("bus", 20)});
    auto twice = join ({recordsOfStrip ("channel", 0), recordsOfStrip ("channel", 0)});
    // 8 + 7 + 1 gives 16 records, a whole number of racks in total. Counting alone can't refuse
    // this list; it takes a look at each strip to see that group 1 has seven slots and mono has
    // one.
    auto seven = join ({recordsOfStrip ("channel", 0), recordsOfStrip ("group", 1, {}, 7), recordsOfStrip ("mono", 0, {}, 1)});

    struct Case
    {
        const char* what;
        juce::var plugins;
        const char* expected;
    } cases[] = {
        {"793 records", plusOne, "Invalid scene rack count"},
        {"790 records", lessTwo, "Invalid scene rack count"},
        {"not a list", juce::var ("plugins"), "Invalid scene rack count"},
        {"bus 20", bus20, "Invalid scene rack address"},
        {"one slot twice", twice, "Invalid scene rack address"},
        {"seven slots of one strip", seven, "Incomplete scene rack"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh, void result for each case, so an answer left from the case before can't pass
        // for this one.
        juce::var result;
        SessionApply::restoreLiveRacks (
            *console, c.plugins, 0, [&result] (juce::var r) { result = r; }, false);
        // Answered at once, before anything was staged.
        EXPECT_EQ (result.toString(), c.expected);
        EXPECT_EQ (slot ("channel", 0), before);
    }
}

TEST_F (SessionApplyFixture, AnEmptyListCompletesAtOnceAndChangesNothing)
{
    auto before = sessiontest::loadIntoSlot (engine(), engine().masterSlots[2], gainId);
    juce::var result;
    SessionApply::restoreLiveRacks (
        *console, juce::Array<juce::var>(), 0, [&result] (juce::var r) { result = r; }, false);
    // Failures arrive as text, so the type is checked before the value.
    EXPECT_TRUE (result.isBool() && (bool)result);
    // An empty list is not a request for empty racks: a strip without records keeps what it has,
    // while a strip listed with bare addresses is cleared.
    EXPECT_EQ (slot ("master", 0, 2), before);
}

TEST_F (SessionApplyFixture, RacksAreRebuiltInStripOrderAndStopAtTheFirstFailingStrip)
{
    // Writer order puts fx 0 before bus 0; strip order puts bus 0 (59) before fx 0 (79).
    const auto plugins = join ({recordsOfStrip ("channel", 3, gainId), recordsOfStrip ("fx", 0, gainId),
                                recordsOfStrip ("bus", 0, "VST3-Missing-deadbeef-00000001")});

    dialogs.requests.clear();
    // Channel 3 comes first and loads, bus 0 fails on its unknown id, and fx 0 is never reached.
    // Had the list order counted, fx 0 would have been loaded before the failure.
    const auto result = restore (*console, plugins);
    EXPECT_EQ (result.toString(), "Plugin missing from scan list");

    // The strip finished before the failure stays in place: there is no roll back. Its parameter
    // at 0.75 shows that the record's values reached the plug-in as well.
    auto channel = slot ("channel", 3);
    ASSERT_NE (channel, nullptr);
    EXPECT_NEAR (channel->getParameters()[0]->getValue(), 0.75f, 1e-6);
    EXPECT_EQ (slot ("bus", 0), nullptr);
    EXPECT_EQ (slot ("fx", 0), nullptr);
}

TEST_F (SessionApplyFixture, AStagedStripReplacesAllEightSlotsTogether)
{
    // All eight slots are filled first, so that the bare records for slots 1 to 7 have something
    // to remove. On an empty rack the null checks below would hold even if those records were
    // ignored.
    for (int s = 0; s < 8; ++s)
        sessiontest::loadIntoSlot (engine(), engine().rackSlots[rackIndexForStrip ("matrix", 4)][s], gainId);

    const auto result = restore (*console, recordsOfStrip ("matrix", 4, gainId));
    ASSERT_TRUE (result.isBool()) << result.toString();
    EXPECT_NE (slot ("matrix", 4, 0), nullptr);

    for (int s = 1; s < 8; ++s)
        EXPECT_EQ (slot ("matrix", 4, s), nullptr) << s;
}

TEST_F (SessionApplyFixture, RecallSafeStripsAndTheirLinkedPartnersKeepTheirRacks)
{
    auto& m = console->model();
    // Just one channel of the pair is marked safe; its partner's protection has to come from the
    // link alone.
    m.recallSafe[4] = true; // channel 5

    for (const bool linked : {true, false})
    {
        SCOPED_TRACE (linked ? "linked" : "not linked");

        // Emptied on each pass, because a plug-in loaded by the first pass would otherwise still
        // be there and satisfy the checks of the second.
        for (int ch : {4, 5, 6})
            engine().channelSlots[ch][0].store (nullptr);

        // Link n joins channels 2n and 2n + 1, so link 2 covers indices 4 and 5. Index 6 belongs
        // to the next pair and shows that unprotected strips are still restored.
        m.stereoLinks[2] = linked;
        const auto plugins =
            join ({recordsOfStrip ("channel", 4, gainId), recordsOfStrip ("channel", 5, gainId), recordsOfStrip ("channel", 6, gainId)});
        ASSERT_TRUE (restore (*console, plugins, true).isBool());

        EXPECT_EQ (slot ("channel", 4), nullptr);
        // One check for both passes: slot 5 stays empty when linked is true and is filled when it
        // is false.
        EXPECT_EQ (slot ("channel", 5) == nullptr, linked);
        EXPECT_NE (slot ("channel", 6), nullptr);
    }
}

TEST_F (SessionApplyFixture, ApplyingFillsMissingPartsWithDefaultsAndSwitchesEveryPflOff)
{
    auto& m = console->model();
    auto& mix = engine().mixState;
    // Captured before the live state is changed, so the document holds a new console's values and
    // the later edits exist in the model and engine alone.
    auto document = SessionCapture::captureSession (*console, true);
    auto* d = document.getDynamicObject();

    for (const auto* key : {"bpm", "userKeys", "customPages", "stereoControlLinks", "haGainRequests"})
        d->removeProperty (key);

    // Indexing a var returns a shared reference to the nested object, so setting a property on it
    // edits the document itself. Strip 49 normally has 12 sends; here it has none.
    document["channels"][49].getDynamicObject()->setProperty ("sends", juce::Array<juce::var>());
    auto* ch2 = document["channels"][2].getDynamicObject();

    for (const auto* key : {"trim", "delay", "polarity", "stereo", "nameColour"})
        ch2->removeProperty (key);

    juce::Array<juce::var> members;
    // 48 members where a capture writes 64. The missing tail has to be read as false, not left as
    // it was.
    for (int i = 0; i < 48; ++i)
        members.add (true);
    document["dcas"][3].getDynamicObject()->setProperty ("members", members);
    document["dcas"][3].getDynamicObject()->setProperty ("name", "VOX");

    // The shortened document must still pass validation: missing keys and short lists are allowed
    // input, not errors.
    ASSERT_EQ (SceneBankActions::validate (*console, document, true), "");

    // A live state that differs everywhere the document is silent.
    m.tempo = 140.0;
    m.userKeys.fill (5);
    m.customPages[1][1] = 7;
    m.strips[2].trim = 6.0f;
    m.strips[2].nameColour = "ff00ff00";
    m.strips[2].polarity = true;
    m.sends[49][3] = {-3.0f, true, true};
    m.dcas[3].members.fill (true);
    m.pendingDeviceState = "<DEVICESETUP keep=\"1\"/>";
    mix.inputPfl[3] = true;
    mix.groupPfl[1] = true;
    // Bus 19 and matrix 11 are the last of their kind, so a loop that stops one short would leave
    // a flag on.
    mix.busPfl[19] = true;
    mix.matrixPfl[11] = true;

    SessionApply::applySessionState (*console, document);

    EXPECT_EQ (m.tempo, 120.0);
    // The tempo is checked in the model and on its button, since a recall has to refresh the
    // display along with the value.
    EXPECT_EQ (console->consoleButton (nativeUI::Console::tempoButton).getButtonText(), "120.0 BPM");
    EXPECT_EQ (m.userKeys[0], 0);
    EXPECT_EQ (m.customPages[1][1], -1);
    EXPECT_EQ (m.strips[2].trim, 0.0f);
    EXPECT_EQ (m.strips[2].nameColour, "ff146475");
    EXPECT_FALSE (m.strips[2].polarity);
    // Send 3 of strip 49 was set live to -3 dB, on and pre. With no entry in the document it falls
    // back to -90 dB, off and post.
    EXPECT_EQ (m.sends[49][3].db, -90.0f);
    EXPECT_FALSE (m.sends[49][3].on);
    EXPECT_FALSE (m.sends[49][3].pre);
    EXPECT_EQ (m.dcas[3].name, "VOX");
    // Index 47 is the last one listed and 48 the first one missing, so these two lines pin the
    // boundary. The line after them checks the far end, 63, on the engine's copy.
    EXPECT_TRUE (m.dcas[3].members[47]);
    EXPECT_FALSE (m.dcas[3].members[48]);
    EXPECT_FALSE (mix.dcaMember[3][63].load());
    // The exception to the defaults: a document without a device state leaves the pending one
    // alone.
    EXPECT_EQ (m.pendingDeviceState, "<DEVICESETUP keep=\"1\"/>");

    for (auto& flag : mix.inputPfl)
        EXPECT_FALSE (flag.load());
    EXPECT_FALSE (mix.groupPfl[1].load());
    EXPECT_FALSE (mix.busPfl[19].load());
    EXPECT_FALSE (mix.matrixPfl[11].load());
}

// A recall leaves strips whose entry matches the live state alone: a change in
// any one value of a strip must still reach the model and the engine.
TEST_F (SessionApplyFixture, ARecallAppliesAStripThatDiffersInAnyOneValue)
{
    auto& m = console->model();
    auto& mix = engine().mixState;
    const auto base = SessionCapture::captureSession (*console, true);
    SessionApply::applySessionState (*console, base);

    // change edits the entry of channel 5 in a document; applied then looks for the new value in
    // the model or the engine.
    struct Case
    {
        const char* what;
        std::function<void (juce::DynamicObject&)> change;
        std::function<bool()> applied;
    };

    // Returns a raw pointer into the document, valid while that document keeps the send object
    // alive.
    auto sendOf = [] (juce::DynamicObject& ch, int t) { return (*ch.getProperty ("sends").getArray())[t].getDynamicObject(); };
    // One case for each value that could be left out of a comparison between entry and live strip.
    // The numbers, such as 33.0, 4.5 and -0.5, are exact in a float, so plain equality works.
    const std::vector<Case> cases{
        {"name", [] (auto& ch) { ch.setProperty ("name", "KICK"); }, [&] { return m.strips[5].name == "KICK"; }},
        {"colour", [] (auto& ch) { ch.setProperty ("nameColour", "ff00ff00"); }, [&] { return m.strips[5].nameColour == "ff00ff00"; }},
        {"fader", [] (auto& ch) { ch.setProperty ("fader", 33.0); }, [&] { return m.strips[5].fader == 33.0f; }},
        {"mute", [] (auto& ch) { ch.setProperty ("mute", true); }, [&] { return m.strips[5].mute; }},
        {"pan", [] (auto& ch) { ch.setProperty ("pan", -0.5); }, [&] { return mix.pan[5].load() == -0.5f; }},
        {"trim", [] (auto& ch) { ch.setProperty ("trim", 4.5); }, [&] { return mix.trimDb[5].load() == 4.5f; }},
        {"delay", [] (auto& ch) { ch.setProperty ("delay", 12.0); }, [&] { return mix.delayMs[5].load() == 12.0f; }},
        {"polarity", [] (auto& ch) { ch.setProperty ("polarity", true); }, [&] { return mix.polarity[5].load(); }},
        {"input", [] (auto& ch) { ch.setProperty ("input", 9); }, [&] { return engine().inputSource[5].load() == 9; }},
        {"bypass", [] (auto& ch) { ch.getProperty ("bypass").getArray()->set (3, true); },
         [&] { return mix.channelSlotBypass[5][3].load(); }},
        {"send level", [&] (auto& ch) { sendOf (ch, 9)->setProperty ("db", -7.0); }, [&] { return m.sends[5][9].db == -7.0f; }},
        {"send on", [&] (auto& ch) { sendOf (ch, 9)->setProperty ("on", true); }, [&] { return m.sends[5][9].on; }},
        {"send pre", [&] (auto& ch) { sendOf (ch, 9)->setProperty ("pre", true); }, [&] { return m.sends[5][9].pre; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Goes back to the base first, so the strip differs in a single value. Otherwise the name
        // set by the first case would still differ in the next one and hide a value that the
        // comparison misses.
        SessionApply::applySessionState (*console, base);
        // Going through text gives an independent tree. A plain copy would share its objects with
        // base, and the changes would pile up there from case to case.
        auto changed = juce::JSON::parse (juce::JSON::toString (base));
        c.change (*changed["channels"][5].getDynamicObject());
        ASSERT_EQ (SceneBankActions::validate (*console, changed, true), "");
        SessionApply::applySessionState (*console, changed);
        EXPECT_TRUE (c.applied());
    }
}

TEST_F (SessionApplyFixture, ADeviceStateIsKeptPendingWhileAudioRuns)
{
    auto& m = console->model();
    auto document = SessionCapture::captureSession (*console, true);
    const juce::String xml = "<DEVICESETUP deviceType=\"JACK\"/>";
    document.getDynamicObject()->setProperty ("audioDeviceXml", xml);

    // Sets the model's flag without starting a device, which is enough to take the path for
    // running audio. The last check confirms that applying the document opened no device.
    m.audioRunning = true;
    SessionApply::applySessionState (*console, document);
    EXPECT_EQ (m.pendingDeviceState, xml);
    EXPECT_EQ (console->getStatusLabel().getText(), "Device scene disimpan; diterapkan saat START AUDIO berikutnya");
    EXPECT_EQ (engine().getDeviceManager().getCurrentAudioDevice(), nullptr);
}

TEST_F (SessionApplyFixture, LinkedPairsAreAppliedAsStoredWithoutCopyingOntoThePartner)
{
    auto& m = console->model();
    auto document = SessionCapture::captureSession (*console, true);
    // Link 0 joins channels 0 and 1, whose faders and trims are then set apart on purpose. If
    // applying one channel were mirrored as a live move is, both faders would end up equal and the
    // trim of 3.5 would appear on channel 0.
    document["stereoControlLinks"].getArray()->set (0, true);
    document["channels"][0].getDynamicObject()->setProperty ("fader", 60.0);
    document["channels"][1].getDynamicObject()->setProperty ("fader", 40.0);
    document["channels"][1].getDynamicObject()->setProperty ("trim", 3.5);

    SessionApply::applySessionState (*console, document);
    EXPECT_TRUE (m.stereoLinks[0]);
    EXPECT_TRUE (engine().mixState.pairLinked[0].load());
    EXPECT_EQ (m.strips[0].fader, 60.0f);
    EXPECT_EQ (m.strips[1].fader, 40.0f);
    EXPECT_EQ (m.strips[0].trim, 0.0f);
    EXPECT_EQ (m.strips[1].trim, 3.5f);
}

// A console with plug-ins and non-default settings on every kind of strip,
// saved to a file, recalled into a fresh console and saved again gives the
// same document.
TEST (SessionRoundTrip, SavedRecalledAndSavedAgainGivesTheSameDocument)
{
    sessiontest::DialogRecorder dialogs;
    auto source = sessiontest::makeConsole();
    auto& e = source->getEngine();
    auto& m = source->model();
    const auto gain = sessiontest::registerBundle (e, sessiontest::testBundle ("VelkTestGain"));
    const auto torvik = sessiontest::registerBundle (e, sessiontest::torvikBundle());
    ASSERT_TRUE (gain.isNotEmpty());
    ASSERT_TRUE (torvik.isNotEmpty());

    // A fixed seed, so a failing run can be repeated with the same values.
    juce::Random random (42);

    for (int id = 0; id < numStrips; ++id)
    {
        auto& s = m.strips[(size_t)id];
        // The name holds a character outside ASCII, so the text encoding is part of the round
        // trip; CharPointer_UTF8 makes JUCE read the bytes as UTF-8.
        s.name = juce::String (juce::CharPointer_UTF8 ("Strip \xc3\xa9 ")) + juce::String (id);
        s.nameColour = juce::String::toHexString ((int)(0xff000000u | (unsigned)random.nextInt (0xffffff))).paddedLeft ('0', 8);
        // Faders land between 12.25 and 62.25 in steps of 0.5, which a float holds exactly. Pan
        // below runs from -0.75 to 0.75 in quarters for the same reason.
        s.fader = (float)random.nextInt (101) * 0.5f + 12.25f;
        s.pan = -0.75f + (float)(id % 7) * 0.25f;
        s.mute = id % 3 == 0;
        s.polarity = id % 4 == 1;
        s.trim = id < 48 ? (float)(id % 13) - 6.5f : 0.0f;
        s.delay = id < 48 ? (float)id * 3.125f : 0.0f;
        s.input = id < 48 ? (id + 5) % 48 : s.input;
        // Reads s.input, so it must come after the line that sets it. Strips 48 to 50 match
        // neither half and stay mono.
        s.stereo = id >= 51 ? id % 2 == 0 : (id < 48 && id % 5 == 0 && s.input < 47);

        for (int b = 0; b < numSlots; ++b)
            s.bypass[(size_t)b] = (id + b) % 5 == 0;

        // The fields above were written straight into the model; this call carries them on to the
        // engine before the sends are set.
        source->applyStrip (id);

        const auto targets = source->sendTargets (id);

        // The number of sends depends on the strip kind, hence the loop over its own targets.
        // Levels fall by 1 dB per send: send 0 gets 0.5 dB and send 49 gets -48.5 dB.
        for (int t = 0; t < (int)targets.size(); ++t)
            source->setSend (id, t, {(float)-(t % 90) + 0.5f, (id + t) % 2 == 0, (id + t) % 3 == 0});
    }

    for (int d = 0; d < numDcas; ++d)
    {
        auto& dca = m.dcas[(size_t)d];
        dca.name = "D" + juce::String (d);
        dca.fader = 10.0f * (float)d;
        dca.mute = d % 2 == 1;
        // A different member for each DCA, so swapped lists would show: DCA 0 gets strip 0 and DCA
        // 3 gets strip 21.
        dca.members[(size_t)(d * 7)] = true;
        source->applyDca (d);
    }

    // Pair 10 is channels 20 and 21. The link is set after the strips, so whatever it does to them
    // is already in the saved document.
    source->setStereoLink (10, true);
    m.phonesLeft = 3;
    m.phonesRight = 9;
    m.phonesOn = true;
    m.tempo = 97.5;
    m.userKeys[2] = 104;
    m.userKeys[15] = 203;
    m.customPages[4][9] = 100;
    m.headAmpGain[6] = 12.5f;

    for (int o = 0; o < numOutputs; ++o)
        m.outputAssignment[(size_t)o] = (o * 4) % 196;

    m.pendingDeviceState = "<DEVICESETUP deviceType=\"JACK\" audioInputDeviceName=\"system\"/>";

    // Plug-ins on every kind of strip, one of them our own compressor.
    const std::pair<PluginSlot*, juce::String> loads[] = {
        {&e.channelSlots[0][0], gain},
        {&e.channelSlots[47][7], gain},
        {&e.masterSlots[1], torvik},
        {&e.rackSlots[rackIndexForStrip ("group", 2)][0], gain},
        {&e.rackSlots[rackIndexForStrip ("bus", 19)][3], gain},
        {&e.rackSlots[rackIndexForStrip ("fx", 7)][5], gain},
        {&e.rackSlots[rackIndexForStrip ("matrix", 0)][2], gain},
        {&e.rackSlots[rackIndexForStrip ("mono", 0)][6], gain},
        {&e.rackSlots[rackIndexForStrip ("monitor", 0)][4], gain},
    };

    // Values a float holds exactly: the VST3 hosting hands them through doubles.
    float value = 0.0625f;

    // Each slot gets its own value, from 0.0625 in the first to 0.5625 in the ninth, so a plug-in
    // restored into the wrong rack can't go unnoticed.
    for (const auto& [slot, id] : loads)
    {
        auto instance = sessiontest::loadIntoSlot (e, *slot, id);
        ASSERT_NE (instance, nullptr);
        instance->getParameters()[0]->setValueNotifyingHost (value);
        value += 0.0625f;
    }

    const auto file = velktest::testHome().getChildFile ("Show.korvannative");
    ASSERT_TRUE (SessionFileActions::saveSessionTo (*source, file)) << dialogs.lastMessage();
    const auto saved = SessionJson::readFile (file);

    auto target = sessiontest::makeConsole();
    // The saved records name plug-ins by id, so the second engine has to give the same bundles the
    // same ids before the racks can be restored.
    ASSERT_EQ (sessiontest::registerBundle (target->getEngine(), sessiontest::testBundle ("VelkTestGain")), gain);
    ASSERT_EQ (sessiontest::registerBundle (target->getEngine(), sessiontest::torvikBundle()), torvik);
    ASSERT_EQ (SceneBankActions::validate (*target, saved, true), "");

    // The racks are restored and awaited first; the remaining settings follow once the slots hold
    // their plug-ins.
    const auto result = restore (*target, saved["plugins"]);
    ASSERT_TRUE (result.isBool()) << result.toString();
    SessionApply::applySessionState (*target, saved);

    const auto again = SessionCapture::captureSession (*target, true);
    auto first = SessionJson::deepCopy (saved);

    // The session file carries these three bank keys, but a capture leaves them out. They are
    // removed from a deep copy to make the two sides comparable.
    for (const auto* key : {"sceneBank", "recallSafe", "outputSafe"})
        first.getDynamicObject()->removeProperty (key);

    // Channel by channel first, for a readable failure.
    for (int id = 0; id < numStrips; ++id)
        ASSERT_EQ (juce::JSON::toString (again["channels"][id]), juce::JSON::toString (first["channels"][id])) << "strip " << id;

    // 99 strips with 8 slots each. A failing record number divided by 8 gives the strip's place in
    // capture order, and the remainder gives the slot.
    for (int p = 0; p < 792; ++p)
        ASSERT_EQ (juce::JSON::toString (again["plugins"][p]), juce::JSON::toString (first["plugins"][p])) << "record " << p;

    // The loops above cover channels and plug-ins; this compares the whole text, so it also
    // catches differences in outputs, DCAs, keys, tempo and device state.
    EXPECT_EQ (SessionJson::toText (again), SessionJson::toText (first));
}
