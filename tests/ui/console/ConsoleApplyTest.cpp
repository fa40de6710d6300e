// Every apply operation of the console, checked on the engine's atomics.

#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/InputPanel.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

using nativeUI::Console;
using nativeUI::SendState;

namespace
{
// Member order matters. The recorder is built before the console and destroyed after it, so no
// message box can appear during the console's whole life. The engine, mix and model references
// point into the console and must stay below it.
class ApplyTest : public ::testing::Test
{
protected:
    // setSend takes a position in the strip's own target list, and that list differs by kind of
    // strip, so the tests look the position up by key and number. A miss is recorded as a failure
    // and gives -1, an index setSend ignores.
    int targetIndex (int stripId, const char* key, int number)
    {
        const auto targets = console.sendTargets (stripId);

        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i].key == key && targets[i].number == number)
                return (int)i;

        ADD_FAILURE() << "strip " << stripId << " has no send to " << key << " " << number;
        return -1;
    }

    velktest::DialogRecorder dialogs;
    Console console{false, nullptr};
    ConsoleAudioEngine& engine = console.getEngine();
    ConsoleAudioEngine::MixState& mix = engine.mixState;
    nativeUI::MixerModel& m = console.model();
};

// The linear gain of -6 dB, about 0.501.
const float minus6 = std::pow (10.0f, -6.0f / 20.0f);

// One send and the engine value it must reach. The key and number find the target in the strip's
// list, while gain reads the matching atomic by its engine indices.
struct SendCase
{
    const char* name;
    int stripId;
    const char* key;
    int number;
    std::function<float (ConsoleAudioEngine&)> gain;
};
} // namespace

TEST_F (ApplyTest, eachSendReachesItsEngineFieldAndSwitchingItOffSilencesIt)
{
    // Strip ids turn into engine indices by subtracting the first id of their family: groups start
    // at 51 (53 is group 2), buses at 59 (62 is bus 3) and FX returns at 79 (80 is FX 1). Inputs
    // use their id as it is, and master 48 and mono 49 have fields without a source index.
    const SendCase cases[] = {
        {"input to bus", 5, "bus", 3, [] (auto& e) { return e.busSendGain[5][3].load(); }},
        {"input to fx", 5, "fx", 1, [] (auto& e) { return e.mixState.inputToFx[5][1].load(); }},
        {"input to matrix", 5, "matrix", 4, [] (auto& e) { return e.matrixSendDirect[5][4].load(); }},
        {"input to mono", 5, "mono", 0, [] (auto& e) { return e.mixState.inputToMono[5].load(); }},
        {"input to master", 5, "lr", 0, [] (auto& e) { return e.mixState.inputToMaster[5].load(); }},
        {"group to bus", 53, "bus", 3, [] (auto& e) { return e.mixState.groupToBus[2][3].load(); }},
        {"group to matrix", 53, "matrix", 4, [] (auto& e) { return e.matrixSendGroup[2][4].load(); }},
        {"group to master", 53, "lr", 0, [] (auto& e) { return e.mixState.groupToMaster[2].load(); }},
        {"fx to bus", 80, "bus", 3, [] (auto& e) { return e.mixState.fxToBus[1][3].load(); }},
        {"fx to matrix", 80, "matrix", 4, [] (auto& e) { return e.mixState.fxToMatrix[1][4].load(); }},
        {"fx to master", 80, "lr", 0, [] (auto& e) { return e.mixState.fxToMaster[1].load(); }},
        {"bus to matrix", 62, "matrix", 4, [] (auto& e) { return e.matrixSendBus[3][4].load(); }},
        {"master to matrix", 48, "matrix", 4, [] (auto& e) { return e.matrixSendMaster[4].load(); }},
        {"mono to matrix", 49, "matrix", 4, [] (auto& e) { return e.matrixSendMono[4].load(); }},
    };

    for (auto& c : cases)
    {
        const int t = targetIndex (c.stripId, c.key, c.number);
        // The three values are level, on and pre. The gain is compared with a tolerance because it
        // is computed from dB, whereas a switched-off send must be exactly 0.
        console.setSend (c.stripId, t, {-6.0f, true, false});
        EXPECT_NEAR (c.gain (engine), minus6, 1e-6f) << c.name;
        EXPECT_EQ (m.sends[(size_t)c.stripId][(size_t)t].db, -6.0f) << c.name;

        // The same level, switched off: the engine goes silent while the model keeps -6 dB, so
        // switching on again can restore it.
        console.setSend (c.stripId, t, {-6.0f, false, false});
        EXPECT_EQ (c.gain (engine), 0.0f) << c.name;
        EXPECT_EQ (m.sends[(size_t)c.stripId][(size_t)t].db, -6.0f) << c.name << ": off keeps the level";
    }
}

TEST_F (ApplyTest, preFlagsReachTheInputAndFxBusSends)
{
    console.setSend (5, targetIndex (5, "bus", 3), {-6.0f, true, true});
    console.setSend (80, targetIndex (80, "bus", 3), {-6.0f, true, true});
    EXPECT_TRUE (engine.busSendPre[5][3].load());
    EXPECT_TRUE (mix.fxToBusPre[1][3].load());

    // Clearing the flag again shows that it is pushed in both directions, not only set.
    console.setSend (80, targetIndex (80, "bus", 3), {-6.0f, true, false});
    EXPECT_FALSE (mix.fxToBusPre[1][3].load());
}

TEST_F (ApplyTest, aSendToAGroupIsStoredAsUnityPostAndSwitchesTheAssign)
{
    // A group assign is a switch without a level of its own. The -20 dB and pre asked for here are
    // replaced by 0 dB and post, and the engine gets a gain of 1.
    const int t = targetIndex (5, "group", 2);
    console.setSend (5, t, {-20.0f, true, true});
    EXPECT_EQ (m.sends[5][(size_t)t].db, 0.0f);
    EXPECT_FALSE (m.sends[5][(size_t)t].pre);
    EXPECT_FLOAT_EQ (engine.groupAssignGain[5][2].load(), 1.0f);

    console.setSend (5, t, {0.0f, false, false});
    EXPECT_EQ (engine.groupAssignGain[5][2].load(), 0.0f);
}

TEST_F (ApplyTest, invalidSendsChangeNothing)
{
    // Target 8 of an input is its send to bus 0, the gain read here. The calls below try a level
    // that is not a number, target indices outside the list, a strip that does not exist and a
    // strip without sends.
    const auto before = engine.busSendGain[5][0].load();
    console.setSend (5, 8, {std::numeric_limits<float>::quiet_NaN(), true, false});
    console.setSend (5, 50, {0.0f, true, false});
    console.setSend (5, -1, {0.0f, true, false});
    console.setSend (99, 0, {0.0f, true, false});
    console.setSend (50, 0, {0.0f, true, false}); // phones have no sends
    EXPECT_EQ (engine.busSendGain[5][0].load(), before);
    EXPECT_FALSE (m.sends[5][8].on);
    EXPECT_FALSE (m.sends[50][0].on);
}

TEST_F (ApplyTest, fadersGoThroughTheFaderLawToTheirEngineField)
{
    // readsDb marks the phones, whose engine field holds decibels; the other faders store a linear
    // gain.
    struct FaderCase
    {
        int stripId;
        std::function<float (ConsoleAudioEngine&)> read;
        bool readsDb;
    };

    const FaderCase cases[] = {
        {3, [] (auto& e) { return e.inputFaderGain[3].load(); }, false},
        {48, [] (auto& e) { return e.masterFaderGain.load(); }, false},
        {49, [] (auto& e) { return e.mixState.monoLevel.load(); }, false},
        {50, [] (auto& e) { return e.mixState.monitorDb.load(); }, true},
        {52, [] (auto& e) { return e.mixState.groupLevel[1].load(); }, false},
        {60, [] (auto& e) { return e.mixState.busLevel[1].load(); }, false},
        {80, [] (auto& e) { return e.mixState.fxLevel[1].load(); }, false},
        {88, [] (auto& e) { return e.mixState.matrixLevel[1].load(); }, false},
    };

    for (auto& c : cases)
    {
        // Position 62 stands for -5 dB, 150 is limited to 100 and gives +10 dB, and 0 gives -90
        // dB. The model keeps the limited position, not the one asked for.
        for (auto [position, db] : {std::pair{62.0f, -5.0f}, std::pair{150.0f, 10.0f}, std::pair{0.0f, -90.0f}})
        {
            console.setFader (c.stripId, position);
            EXPECT_EQ (m.strips[(size_t)c.stripId].fader, juce::jlimit (0.0f, 100.0f, position));
            const float expected = c.readsDb ? db : faderDbToGain (db);
            EXPECT_NEAR (c.read (engine), expected, 1e-5f) << "strip " << c.stripId << " at " << position;
        }

        // The loop above ended at 0, so the fader is moved away first: a NaN that was stored or
        // turned into 0 would both show.
        console.setFader (c.stripId, 62.0f);
        console.setFader (c.stripId, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (m.strips[(size_t)c.stripId].fader, 62.0f) << "a NaN move does nothing";
    }
}

TEST_F (ApplyTest, mutesAndPansReachTheEngine)
{
    // Writing the model alone changes nothing in the engine; applyStrip pushes the strip's values.
    // The blocks below repeat this for each family with its own fields.
    m.strips[3].mute = true;
    m.strips[3].pan = 0.5f;
    console.applyStrip (3);
    EXPECT_TRUE (engine.inputMute[3].load());
    EXPECT_EQ (mix.pan[3].load(), 0.5f);

    m.strips[48].mute = true;
    m.strips[48].pan = -0.25f;
    console.applyStrip (48);
    EXPECT_TRUE (mix.masterMute.load());
    EXPECT_EQ (mix.masterPan.load(), -0.25f);

    m.strips[49].mute = true;
    console.applyStrip (49);
    EXPECT_TRUE (mix.monoMute.load());

    m.strips[50].fader = 75.0f;
    // For the phones the mute shows in the level: the engine gets -90 dB although the fader stands
    // at 75.
    m.strips[50].mute = true;
    console.applyStrip (50);
    EXPECT_EQ (mix.monitorDb.load(), -90.0f);

    m.strips[53].mute = true;
    m.strips[53].stereo = true;
    console.applyStrip (53);
    EXPECT_TRUE (mix.groupMute[2].load());
    EXPECT_TRUE (mix.groupStereo[2].load());

    // Matrix ids start at 87, so strip 90 is matrix 3.
    m.strips[90].stereo = true;
    console.applyStrip (90);
    EXPECT_TRUE (mix.matrixStereo[3].load());
}

TEST_F (ApplyTest, inputStageAndSourceReachTheEngineAndOutOfRangeSourcesAreIgnored)
{
    // After the strip come source, trim, delay, polarity and stereo.
    console.inputPanelChanged (4, 12, 6.0f, 120.0f, true, false);
    EXPECT_EQ (engine.inputSource[4].load(), 12);
    EXPECT_EQ (mix.trimDb[4].load(), 6.0f);
    EXPECT_EQ (mix.delayMs[4].load(), 120.0f);
    EXPECT_TRUE (mix.polarity[4].load());

    // The ends of the valid range: -1 is no source, and 48 and 49 are the PC pair behind the 48
    // USB inputs, numbered 0 to 47.
    for (int source : {-1, 48, 49})
    {
        m.strips[4].input = source;
        console.applyStrip (4);
        EXPECT_EQ (engine.inputSource[4].load(), source);
    }

    m.strips[4].stereo = true;
    m.strips[4].input = 20;
    console.applyStrip (4);
    EXPECT_TRUE (engine.inputStereo[4].load());

    // A refused source holds back the stereo flag that comes with it. The model asks for mono
    // here, yet the engine keeps source 20 in stereo, so source and flag stay a matching pair.
    for (int source : {50, -2, 1000})
    {
        m.strips[4].input = source;
        m.strips[4].stereo = false;
        console.applyStrip (4);
        EXPECT_EQ (engine.inputSource[4].load(), 20) << source;
        EXPECT_TRUE (engine.inputStereo[4].load()) << source;
    }
}

TEST_F (ApplyTest, inputStageValuesAreStoredWithinTheSessionRanges)
{
    // Trim is held within -24 to 24 and delay within 0 to 500. Values that are not finite go to
    // the lower end: the infinite delay becomes 0, not 500. Model and engine must agree on the
    // result.
    const struct { float trim, delay, expectedTrim, expectedDelay; } cases[] {
        { 40.0f, 900.0f, 24.0f, 500.0f },
        { -30.0f, -5.0f, -24.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -24.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        console.inputPanelChanged (7, 7, c.trim, c.delay, false, false);
        EXPECT_EQ (m.strips[7].trim, c.expectedTrim) << c.trim;
        EXPECT_EQ (m.strips[7].delay, c.expectedDelay) << c.delay;
        EXPECT_EQ (mix.trimDb[7].load(), c.expectedTrim) << c.trim;
        EXPECT_EQ (mix.delayMs[7].load(), c.expectedDelay) << c.delay;
    }
}

TEST_F (ApplyTest, theInputPanelsSourceBoxClearsStereoWhereNoRightHandInputFollows)
{
    auto& surface = console.getSurface();
    auto& panel = surface.getInputPanel();
    const int channel = 3;
    m.selectedStrip = channel;

    // item is the source box's id, which lies two above the source number: NONE is -1 and id 1,
    // USB 5 is 4 and id 6. A stereo strip also takes the input after its source. USB 48 and PC R
    // are the right-hand ends of their blocks and NONE has no neighbour, so these three must drop
    // the flag.
    const struct
    {
        const char* name;
        int item;
        int input;
        bool stereo;
    } cases[]{
        {"NONE", 1, -1, false},
        {"USB 48", 49, 47, false},
        {"PC R", 51, 49, false},
        {"USB 5", 6, 4, true},
        {"PC L", 50, 48, true},
    };

    for (const auto& c : cases)
    {
        // Recalled as a stereo source on USB 11, shown in the panel.
        m.strips[(size_t)channel].input = 10;
        // Each case starts again from stereo, as a case that clears the flag would otherwise leave
        // the next one in mono.
        console.applyStripSettings (channel, juce::JSON::parse (R"({"stereo": true})"));
        surface.syncInputPanel (panel, channel);
        ASSERT_TRUE (m.strips[(size_t)channel].stereo) << c.name;
        ASSERT_EQ (panel.source.getSelectedId(), 12) << c.name;

        // The synchronous notification runs the panel's handler before the call returns, so the
        // results can be read at once.
        panel.source.setSelectedId (c.item, juce::sendNotificationSync);
        EXPECT_EQ (m.strips[(size_t)channel].input, c.input) << c.name;
        EXPECT_EQ (engine.inputSource[channel].load(), c.input) << c.name;
        EXPECT_EQ (m.strips[(size_t)channel].stereo, c.stereo) << c.name;
        EXPECT_EQ (engine.inputStereo[channel].load(), c.stereo) << c.name;
        // An empty text means that the captured session is valid, so the state the box leaves
        // behind can be stored and loaded again.
        EXPECT_EQ (SceneBankActions::validate (console, SessionCapture::captureSession (console, true), false), "") << c.name;
    }
}

TEST_F (ApplyTest, aBusTypeStripsInputPanelSwitchesItsStereoFlag)
{
    // The last argument is the stereo switch and reaches bus 1 (60 - 59). Source 3 is passed along
    // but must not be stored.
    console.inputPanelChanged (60, 3, 9.0f, 9.0f, true, true);
    EXPECT_TRUE (m.strips[60].stereo);
    EXPECT_TRUE (mix.busStereo[1].load());
    EXPECT_EQ (m.strips[60].input, 0) << "only inputs take a source";
}

TEST_F (ApplyTest, dcasPushLevelMuteAndMembers)
{
    // Members 0 and 63 are the two ends of the table and 50 lies between them; the loop below also
    // checks that no other member was switched on.
    auto& dca = m.dcas[3];
    dca.fader = 62.0f;
    dca.mute = true;
    dca.members[0] = true;
    dca.members[50] = true;
    dca.members[63] = true;
    console.applyDca (3);
    EXPECT_NEAR (mix.dcaLevel[3].load(), faderDbToGain (-5.0f), 1e-6f);
    EXPECT_TRUE (mix.dcaMute[3].load());

    for (int member = 0; member < 64; ++member)
        EXPECT_EQ (mix.dcaMember[3][member].load(), member == 0 || member == 50 || member == 63) << member;

    // Neither number names a DCA; the calls only have to return.
    console.applyDca (8);
    console.applyDca (-1);
}

TEST_F (ApplyTest, phonesWithDistinctOutputsGoOn)
{
    // Two different outputs are the condition for switching on. The fader then reaches the engine
    // in decibels, 62 being -5 dB.
    m.phonesLeft = 10;
    m.phonesRight = 11;
    m.phonesOn = true;
    m.strips[50].fader = 62.0f;
    console.applyPhones();
    EXPECT_TRUE (mix.monitorOn.load());
    EXPECT_EQ (mix.monitorOutL.load(), 10);
    EXPECT_EQ (mix.monitorOutR.load(), 11);
    EXPECT_NEAR (mix.monitorDb.load(), -5.0f, 1e-5f);
    EXPECT_TRUE (dialogs.requests.empty());
}

TEST_F (ApplyTest, phonesWithEqualOutputsAreRefusedWithTheirAlert)
{
    m.phonesLeft = 10;
    m.phonesRight = 11;
    m.phonesOn = true;
    // A valid setting is switched on first, so the refusal below is seen to turn running phones
    // off.
    console.applyPhones();
    ASSERT_TRUE (mix.monitorOn.load());

    m.phonesRight = 10;
    console.applyPhones();
    // The refusal clears the flag in the model as well as in the engine; the former outputs are
    // not kept running.
    EXPECT_FALSE (m.phonesOn);
    EXPECT_FALSE (mix.monitorOn.load());
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "PHONES");
    // The Indonesian text says that outputs L and R must differ.
    EXPECT_EQ (dialogs.requests[0].message, "Output L dan R harus berbeda.");
    EXPECT_EQ (dialogs.requests[0].icon, juce::MessageBoxIconType::WarningIcon);
}

TEST_F (ApplyTest, pflReachesItsFamilyAndIsANoOpWhereThereIsNone)
{
    struct PflCase
    {
        int stripId;
        std::function<bool (ConsoleAudioEngine&)> flag;
    };

    // One strip from each family that has a PFL: inputs, groups, buses and matrices.
    const PflCase cases[] = {
        {6, [] (auto& e) { return e.mixState.inputPfl[6].load(); }},
        {52, [] (auto& e) { return e.mixState.groupPfl[1].load(); }},
        {60, [] (auto& e) { return e.mixState.busPfl[1].load(); }},
        {88, [] (auto& e) { return e.mixState.matrixPfl[1].load(); }},
    };

    for (auto& c : cases)
    {
        console.setPfl (c.stripId, true);
        EXPECT_TRUE (c.flag (engine)) << c.stripId;
        EXPECT_TRUE (console.isPfl (c.stripId)) << c.stripId;
    }

    // Master, mono, phones and the FX returns 79 and 86 have no PFL, and -1 and 99 are no strips.
    // isPfl must stay false for them instead of recording the wish.
    for (int id : {48, 49, 50, 79, 86, -1, 99})
    {
        console.setPfl (id, true);
        EXPECT_FALSE (console.isPfl (id)) << id;
    }

    // The request on an FX return must not end up in the return's mute flag.
    for (int fx = 0; fx < 8; ++fx)
        EXPECT_FALSE (mix.fxMute[fx].load());

    // One call clears the PFL of all four families.
    console.clearSolo();

    for (auto& c : cases)
        EXPECT_FALSE (c.flag (engine)) << c.stripId;
}

TEST_F (ApplyTest, selectionIsClampedAndNamedOnTheLabel)
{
    // Strip ids run from 0 to 98. A selection outside is moved to the nearest end, and the label
    // names the strip really selected.
    const std::pair<int, int> cases[] = {{-5, 0}, {150, 98}, {42, 42}};

    for (auto [asked, selected] : cases)
    {
        console.selectChannel (asked);
        EXPECT_EQ (m.selectedStrip, selected) << asked;
        EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\n" + m.strips[(size_t)selected].name);
    }
}

TEST_F (ApplyTest, stripSettingsAreStoredAppliedAndTheirSendsAndBypassPushed)
{
    // The object is reference-counted: the var made from it below takes it over, so it is not
    // deleted here.
    auto* settings = new juce::DynamicObject();
    settings->setProperty ("fader", 62.0);
    settings->setProperty ("mute", true);
    settings->setProperty ("trim", 3.0);
    settings->setProperty ("stereo", true);
    // Slots 1 and 7 are bypassed; slot 0 is checked below as one that must stay in use.
    settings->setProperty ("bypass", juce::Array<juce::var>{false, true, false, false, false, false, false, true});

    auto* send = new juce::DynamicObject();
    send->setProperty ("db", -6.0);
    send->setProperty ("on", true);
    send->setProperty ("pre", true);
    juce::Array<juce::var> sends;

    // Sends are matched by position. Entry 8 is an input's send to bus 0; the eight before it are
    // empty objects that only fill their places.
    for (int j = 0; j < 9; ++j)
        sends.add (j == 8 ? juce::var (send) : juce::var (new juce::DynamicObject()));

    settings->setProperty ("sends", sends);
    const juce::var value (settings);

    console.applyStripSettings (10, value);
    EXPECT_EQ (m.strips[10].fader, 62.0f);
    EXPECT_TRUE (engine.inputMute[10].load());
    EXPECT_EQ (mix.trimDb[10].load(), 3.0f);
    EXPECT_TRUE (engine.inputStereo[10].load());
    EXPECT_TRUE (mix.channelSlotBypass[10][1].load());
    EXPECT_TRUE (mix.channelSlotBypass[10][7].load());
    EXPECT_FALSE (mix.channelSlotBypass[10][0].load());
    EXPECT_NEAR (engine.busSendGain[10][0].load(), minus6, 1e-6f);
    EXPECT_TRUE (engine.busSendPre[10][0].load());

    // Sources without a next port cannot be stereo.
    m.strips[47].input = 47;
    console.applyStripSettings (47, value);
    // The same settings made strip 10 stereo. Here the flag is dropped because source 47, the last
    // USB input, has no right-hand partner.
    EXPECT_FALSE (m.strips[47].stereo);

    // Racks of other strips and the master take their bypass flags too.
    console.applyStripSettings (60, value);
    // A bus strip's flags go to a shared rack table, so the rack of bus 1 (60 - 59) is looked up;
    // the master below has a table of its own.
    EXPECT_TRUE (engine.rackSlotBypass[rackIndexForStrip ("bus", 1)][7].load());
    console.applyStripSettings (48, value);
    EXPECT_TRUE (mix.masterSlotBypass[1].load());
}

//==============================================================================
// Stereo pairs.

TEST_F (ApplyTest, linkingAPairCopiesTheNamedStripToItsPartner)
{
    // Strip 7 is the right half of the pair 6 and 7. Starting from it shows that the copy runs
    // from the strip named in the call, not from left to right.
    auto& seven = m.strips[7];
    seven.fader = 62.0f;
    seven.mute = true;
    seven.trim = 4.0f;
    seven.delay = 12.0f;
    seven.polarity = true;
    seven.stereo = true;
    console.applyStrip (7);
    console.setPfl (7, true);
    console.setSend (7, targetIndex (7, "fx", 2), {-6.0f, true, false});

    // The pair's number is 7 / 2 = 3. Besides copying, linking sets the pans to the far left and
    // right and clears stereo on both strips, since each is now one side of the pair.
    console.setStereoLink (7, true);

    const auto& six = m.strips[6];
    EXPECT_EQ (six.fader, 62.0f);
    EXPECT_TRUE (six.mute);
    EXPECT_EQ (six.trim, 4.0f);
    EXPECT_EQ (six.delay, 12.0f);
    EXPECT_TRUE (six.polarity);
    EXPECT_FALSE (six.stereo || seven.stereo);
    EXPECT_EQ (six.pan, -1.0f);
    EXPECT_EQ (seven.pan, 1.0f);
    EXPECT_TRUE (mix.pairLinked[3].load());
    EXPECT_EQ (mix.pan[6].load(), -1.0f);
    EXPECT_EQ (mix.pan[7].load(), 1.0f);
    EXPECT_FLOAT_EQ (engine.inputFaderGain[6].load(), faderDbToGain (-5.0f));
    EXPECT_TRUE (engine.inputMute[6].load());
    EXPECT_EQ (mix.trimDb[6].load(), 4.0f);
    EXPECT_EQ (mix.delayMs[6].load(), 12.0f);
    EXPECT_TRUE (mix.polarity[6].load());
    // The PFL and the send were set on strip 7 before the link, so finding them on strip 6 shows
    // that linking copies them too.
    EXPECT_TRUE (mix.inputPfl[6].load());
    EXPECT_NEAR (mix.inputToFx[6][2].load(), minus6, 1e-6f);
    EXPECT_TRUE (m.sends[6][(size_t)targetIndex (6, "fx", 2)].on);
}

TEST_F (ApplyTest, linkedPartnersFollowEachOtherAndUnlinkingCentresThePans)
{
    // Links pair 1, strips 2 and 3. The moves below come from either side, as neither strip leads.
    console.setStereoLink (2, true);

    console.setFader (3, 49.0f);
    // Position 49 stands for -10 dB; the partner gets it in the model and in the engine.
    EXPECT_EQ (m.strips[2].fader, 49.0f);
    EXPECT_FLOAT_EQ (engine.inputFaderGain[2].load(), faderDbToGain (-10.0f));

    console.setSend (2, targetIndex (2, "bus", 5), {-6.0f, true, true});
    EXPECT_NEAR (engine.busSendGain[3][5].load(), minus6, 1e-6f);
    EXPECT_TRUE (engine.busSendPre[3][5].load());

    console.setPfl (3, true);
    EXPECT_TRUE (mix.inputPfl[2].load());

    // Inputs 3 and 4 are never a pair.
    console.setFader (4, 75.0f);
    EXPECT_EQ (m.strips[3].fader, 49.0f);
    // Strip 5 is the partner of strip 4, but their pair is not linked, so it stays at 0.
    EXPECT_EQ (m.strips[5].fader, 0.0f);

    // Naming either strip of the pair undoes the link. The pans return to the centre while the
    // faders stay where they are.
    console.setStereoLink (3, false);
    EXPECT_FALSE (mix.pairLinked[1].load());
    EXPECT_EQ (m.strips[2].pan, 0.0f);
    EXPECT_EQ (m.strips[3].pan, 0.0f);
    EXPECT_EQ (mix.pan[2].load(), 0.0f);
    EXPECT_EQ (mix.pan[3].load(), 0.0f);

    console.setFader (3, 75.0f);
    EXPECT_EQ (m.strips[2].fader, 49.0f) << "unlinked strips move alone";

    // A bus has no pair, so the call must not set a link flag.
    console.setStereoLink (60, true);
    EXPECT_FALSE (m.stereoLinks[0]);
}

//==============================================================================
// SEND ON FADER and SEND LINKED.

TEST_F (ApplyTest, withSendOnFaderAFaderMovesItsSendAndLinkedChannelsFollowByPositions)
{
    // The destination is bus 2, the third bus. Channels 0, 1 and 4 are linked and start at
    // different send positions, with different on and pre flags.
    auto& sof = console.sendOnFader();
    sof.active = true;
    sof.kind = "bus";
    sof.index = 2;
    sof.linkedChannels[0] = sof.linkedChannels[1] = sof.linkedChannels[4] = true;

    const int bus3 = targetIndex (0, "bus", 2);
    console.setSend (0, bus3, {faderPositionToDb (40.0f), true, true});
    console.setSend (1, bus3, {faderPositionToDb (60.0f), true, false});
    console.setSend (4, bus3, {faderPositionToDb (95.0f), false, true});

    // The moved send goes from 40 to 50, and the linked ones take the same step of 10 positions:
    // 60 becomes 70, and 95 would be 105 but stops at 100. The step is in positions, not decibels,
    // because the fader law is not linear.
    console.setFader (0, 50.0f);

    EXPECT_EQ (m.strips[0].fader, 0.0f) << "the strip's own fader stays";
    EXPECT_NEAR (dbToFaderPosition (m.sends[0][(size_t)bus3].db), 50.0f, 1e-3f);
    EXPECT_NEAR (dbToFaderPosition (m.sends[1][(size_t)bus3].db), 70.0f, 1e-3f);
    EXPECT_NEAR (dbToFaderPosition (m.sends[4][(size_t)bus3].db), 100.0f, 1e-3f) << "clamped at the top";
    EXPECT_TRUE (m.sends[0][(size_t)bus3].pre);
    EXPECT_FALSE (m.sends[4][(size_t)bus3].on) << "on and pre flags are kept";
    EXPECT_NEAR (engine.busSendGain[1][2].load(), faderDbToGain (faderPositionToDb (70.0f)), 1e-6f);
    // The level of channel 4 has moved, but its send is off, so the engine still gets 0.
    EXPECT_EQ (engine.busSendGain[4][2].load(), 0.0f);
}

TEST_F (ApplyTest, withSendOnFaderAStripWithoutThatSendChangesNothing)
{
    auto& sof = console.sendOnFader();
    sof.active = true;
    sof.kind = "fx";
    sof.index = 0;

    console.setFader (62, 75.0f); // a bus has no FX sends
    // The move is dropped: it does not fall back to the strip's own fader, which would change the
    // bus level unexpectedly.
    EXPECT_EQ (m.strips[62].fader, 0.0f);
    EXPECT_EQ (mix.busLevel[3].load(), 0.0f);

    // Once the mode is off, the same move reaches the strip's own fader.
    sof.active = false;
    console.setFader (62, 75.0f);
    EXPECT_EQ (m.strips[62].fader, 75.0f);
}

TEST_F (ApplyTest, inBusModeTheLinkedBusesOfTheStripMoveTogether)
{
    auto& sof = console.sendOnFader();
    sof.active = true;
    sof.busMode = true;
    sof.linkedBuses[2] = sof.linkedBuses[6] = true;

    const int bus3 = targetIndex (0, "bus", 2);
    const int bus7 = targetIndex (0, "bus", 6);
    // The first linked bus, 2, is the send that the fader shows and moves.
    EXPECT_EQ (sof.faderSendIndex (0, console.sendTargets (0)), bus3);

    console.setSend (0, bus3, {faderPositionToDb (40.0f), true, false});
    console.setSend (0, bus7, {faderPositionToDb (20.0f), true, false});
    // The leading send goes from 40 to 45, so bus 6 takes the same step of 5 from 20 to 25.
    console.setFader (0, 45.0f);
    EXPECT_NEAR (dbToFaderPosition (m.sends[0][(size_t)bus3].db), 45.0f, 1e-3f);
    EXPECT_NEAR (dbToFaderPosition (m.sends[0][(size_t)bus7].db), 25.0f, 1e-3f);

    console.clearLinked();
    // Clearing the links also leaves bus mode, and the fader returns to kind and index. This test
    // never set them, so the default, bus 0, applies.
    EXPECT_FALSE (sof.busMode);
    EXPECT_EQ (sof.faderSendIndex (0, console.sendTargets (0)), targetIndex (0, "bus", 0)) << "back to the destination";
}

TEST_F (ApplyTest, selectingABusFxOrMatrixMakesItTheSendOnFaderDestination)
{
    auto& sof = console.sendOnFader();
    sof.active = true;

    // The destination index is the strip id less the first of its family: 61 - 59 = 2, 81 - 79 = 2
    // and 90 - 87 = 3.
    const std::tuple<int, const char*, int> cases[] = {{61, "bus", 2}, {81, "fx", 2}, {90, "matrix", 3}};

    for (auto [id, kind, index] : cases)
    {
        console.selectChannel (id);
        EXPECT_EQ (sof.kind, kind);
        EXPECT_EQ (sof.index, index);
    }

    console.selectChannel (3);
    EXPECT_EQ (sof.kind, "matrix") << "an input leaves the destination";

    // With the mode off, a selection no longer changes the destination: matrix stays although a
    // bus is selected.
    sof.active = false;
    console.selectChannel (61);
    EXPECT_EQ (sof.kind, "matrix");
}

TEST_F (ApplyTest, layerAndDeckSelectionAreThisConsolesOwn)
{
    // Changing the deck makes this console the owner of the editor surface in the model, but does
    // not turn it into a channel view.
    console.setDeckView (Console::channelDeck);
    EXPECT_EQ (console.getDeckView(), Console::channelDeck);
    EXPECT_EQ (m.editorSurfaceOwner, &console);
    EXPECT_FALSE (console.isChannelView());

    console.selectLayer (9);
    EXPECT_EQ (console.getCurrentLayer(), 9);
    // Choosing a layer also leaves the channel deck for the input deck.
    EXPECT_EQ (console.getDeckView(), Console::inputDeck);
}

TEST_F (ApplyTest, stripSettingsOutsideTheModelsRangesAreLimitedAndNonNumbersIgnored)
{
    // Each value lies above its range and must come out at the upper end, both in the model and in
    // the engine.
    auto* wild = new juce::DynamicObject();
    wild->setProperty ("fader", 1.0e9);
    wild->setProperty ("pan", 7.0);
    wild->setProperty ("trim", 200.0);
    wild->setProperty ("delay", 9000.0);
    console.applyStripSettings (12, juce::var (wild));

    EXPECT_EQ (m.strips[12].fader, 100.0f);
    EXPECT_EQ (mix.pan[12].load(), 1.0f) << "a pan beyond the side would invert and amplify the other side";
    EXPECT_EQ (mix.trimDb[12].load(), 24.0f);
    EXPECT_EQ (mix.delayMs[12].load(), 500.0f);

    // Values that are not finite are ignored rather than limited: the fader and pan keep the 100
    // and 1 of the step before, and minus infinity does not become a pan of -1. This differs from
    // inputPanelChanged, which takes such values to the lower end.
    auto* notNumbers = new juce::DynamicObject();
    notNumbers->setProperty ("fader", std::numeric_limits<double>::quiet_NaN());
    notNumbers->setProperty ("pan", -std::numeric_limits<double>::infinity());
    console.applyStripSettings (12, juce::var (notNumbers));
    EXPECT_EQ (m.strips[12].fader, 100.0f);
    EXPECT_EQ (mix.pan[12].load(), 1.0f);
}
