// Remote commands posted over HTTP like a phone's, run by the console's tick
// and checked on the engine's atomics: one table of (command, change or
// "dropped"), where dropped means neither the model nor the engine moved.

#include "RemoteConsoleFixture.h"
#include "engine/FaderLaw.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Fixture = velktest::RemoteConsoleTest;

// One row of the table. The commands text is a single JSON object or an array of them. An array is
// posted in one go, so its entries act on each other's results within one run.
struct CommandCase
{
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* commands;
    // Puts the model or the engine's mix state in place by direct writes. It runs before the first
    // snapshot, so its own changes never count as the command's; leave it empty when the starting
    // state will do.
    std::function<void (nativeUI::MixerModel&, EngineMixState&)> prepare;
    // Empty: the command is dropped.
    std::function<void (nativeUI::MixerModel&, ConsoleAudioEngine&)> check;
};

// Mixes WithParamInterface into the shared fixture rather than deriving from TestWithParam, which
// would bring in a second Test base.
class RemoteCommandTable : public Fixture, public ::testing::WithParamInterface<CommandCase>
{
protected:
    // Everything a command can reach: the published state of the model
    // (without the counter) and the engine's levels, mutes and flags.
    juce::String snapshot()
    {
        auto state = console.remoteState();
        // The counter says nothing about the mix, and a difference in it alone would make a
        // dropped command look applied.
        state.getDynamicObject()->removeProperty ("revision");
        auto& e = engine();
        auto& mix = e.mixState;
        juce::String text = juce::JSON::toString (state, true);

        // Group and matrix atomics are not read in this method, so a row that touches only those,
        // such as pflOnAMatrix, must show its change through the published state above.
        for (int i = 0; i < 48; ++i)
            text << " " << e.inputFaderGain[i].load() << (int)e.inputMute[i].load() << mix.pan[i].load() << mix.trimDb[i].load()
                 << mix.delayMs[i].load() << (int)mix.inputPfl[i].load() << mix.inputToMaster[i].load();

        for (int i = 0; i < 20; ++i)
            text << " " << mix.busLevel[i].load() << (int)mix.busMute[i].load() << (int)mix.busPfl[i].load();

        text << " " << e.masterFaderGain.load() << mix.masterPan.load() << (int)mix.masterMute.load();
        return text;
    }
};

// The checks use flat strip numbers: channels 0 to 47, master 48, buses from 59 and fx from 79, so
// bus 2 is strip 61. A row with neither prepare nor check expects the command to leave everything
// as it was.
const CommandCase cases[] = {
    {"busFaderAtMinus10dBIsApplied",
     R"({"type":"fader","kind":"bus","index":2,"value":-10})",
     {},
     [] (auto& m, auto& e)
     {
         // A bus fader command carries dB, while the strip stores a position: -10 dB lands at 49.
         // That is why the next row's 50 is refused here, although channel and master faders take
         // values such as 75 and 87.5 as positions.
         EXPECT_FLOAT_EQ (m.strips[61].fader, 49.0f);
         // The engine holds linear gain: 10^(-10/20) is about 0.316.
         EXPECT_NEAR (e.mixState.busLevel[2].load(), std::pow (10.0f, -0.5f), 1e-6);
     }},
    {"busFaderAt50IsOutsideItsDbRange", R"({"type":"fader","kind":"bus","index":2,"value":50})", {}, {}},
    {"channelFaderAt75IsUnityGain",
     R"({"type":"fader","kind":"channel","index":0,"value":75})",
     {},
     [] (auto& m, auto& e)
     {
         EXPECT_FLOAT_EQ (m.strips[0].fader, 75.0f);
         EXPECT_FLOAT_EQ (e.inputFaderGain[0].load(), 1.0f);
     }},
    {"masterFaderTakesAPosition",
     R"({"type":"fader","kind":"master","index":0,"value":87.5})",
     {},
     [] (auto& m, auto& e)
     {
         EXPECT_FLOAT_EQ (m.strips[48].fader, 87.5f);
         // Position 87.5 lies above the unity point at 75 and means +5 dB: 10^(5/20) is about
         // 1.778.
         EXPECT_NEAR (e.masterFaderGain.load(), std::pow (10.0f, 0.25f), 1e-5);
     }},
    {"masterIndexOneNamesNoStrip", R"({"type":"fader","kind":"master","index":1,"value":50})", {}, {}},
    {"unknownKindNamesNoStrip", R"({"type":"fader","kind":"aux","index":0,"value":50})", {}, {}},
    {"panOnABusDoesNothing", R"({"type":"pan","kind":"bus","index":0,"value":0.5})", {}, {}},
    {"panOnMasterIsApplied",
     R"({"type":"pan","kind":"master","index":0,"value":-0.5})",
     {},
     [] (auto& m, auto& e)
     {
         EXPECT_FLOAT_EQ (m.strips[48].pan, -0.5f);
         EXPECT_FLOAT_EQ (e.mixState.masterPan.load(), -0.5f);
     }},
    {"panOutsideMinusOneToOneIsDropped", R"({"type":"pan","kind":"channel","index":0,"value":1.5})", {}, {}},
    {"nativeStripWithAn81CharacterNameChangesNothing",
     R"({"type":"nativeStrip","kind":"channel","index":0,"level":20,"name":")"
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
     R"("})",
     {},
     {}},
    {"nativeStripWithABadColourChangesNothing",
     R"({"type":"nativeStrip","kind":"channel","index":0,"level":20,"colour":"ff12345g"})",
     {},
     {}},
    {"nativeStripStoresEveryChannelFieldWithTrimAndDelayInSessionRange",
     R"({"type":"nativeStrip","kind":"channel","index":3,"level":30,"pan":0.25,"trim":-40,"delay":1500,"input":47,
         "mute":true,"polarity":true,"name":"Kick In","colour":"ffAA0011"})",
     [] (auto& m, auto&)
     {
         // Starts as a stereo pair on another input, so the check can tell that moving to input 47
         // switched stereo off.
         m.strips[3].input = 10;
         m.strips[3].stereo = true;
     },
     [] (auto& m, auto& e)
     {
         const auto& s = m.strips[3];
         EXPECT_FLOAT_EQ (s.fader, 30.0f);
         EXPECT_FLOAT_EQ (s.pan, 0.25f);
         // Trim and delay are clamped, -40 to -24 and 1500 to 500, and the rest of the command
         // still applies. An out-of-range pan or send value, by contrast, drops its command.
         EXPECT_FLOAT_EQ (s.trim, -24.0f);
         EXPECT_FLOAT_EQ (s.delay, 500.0f);
         EXPECT_EQ (s.input, 47);
         EXPECT_FALSE (s.stereo) << "input 48 cannot pair with a next port";
         EXPECT_TRUE (s.mute && s.polarity);
         EXPECT_EQ (s.name, "Kick In");
         EXPECT_EQ (s.nameColour, "ffAA0011");
         EXPECT_FLOAT_EQ (e.mixState.trimDb[3].load(), -24.0f);
         EXPECT_FLOAT_EQ (e.mixState.delayMs[3].load(), 500.0f);
         EXPECT_TRUE (e.inputMute[3].load());
         EXPECT_EQ (e.inputSource[3].load(), 47);
         EXPECT_TRUE (e.mixState.polarity[3].load());
     }},
    {"nativeStripStereoOnAChannelIsCheckedButNotStored",
     R"({"type":"nativeStrip","kind":"channel","index":5,"level":40,"stereo":true})",
     {},
     [] (auto& m, auto&)
     {
         // The level arrives, which proves the command as a whole was accepted and only its stereo
         // field was left out.
         EXPECT_FLOAT_EQ (m.strips[5].fader, 40.0f);
         EXPECT_FALSE (m.strips[5].stereo);
     }},
    {"nativeStripStereoOnABusIsStored",
     R"({"type":"nativeStrip","kind":"bus","index":4,"stereo":true,"level":60})",
     {},
     [] (auto& m, auto& e)
     {
         EXPECT_TRUE (m.strips[63].stereo);
         EXPECT_FLOAT_EQ (m.strips[63].fader, 60.0f) << "level is a position on every kind";
         EXPECT_TRUE (e.mixState.busStereo[4].load());
     }},
    {"sendBankLrMatchesNothing", R"({"type":"send","kind":"channel","index":0,"bank":"lr","route":0,"value":0,"on":true})", {}, {}},
    {"sendBankMasterReachesAChannelsMasterSend",
     R"({"type":"send","kind":"channel","index":0,"bank":"master","route":0,"value":-6})",
     {},
     [] (auto& m, auto& e)
     {
         // The command has no "on" field, so the switch keeps its state and only the level moves.
         // The master send sits at column 49 of a strip's sends.
         EXPECT_TRUE (m.sends[0][49].on) << "on as it was";
         EXPECT_FLOAT_EQ (m.sends[0][49].db, -6.0f);
         EXPECT_NEAR (e.mixState.inputToMaster[0].load(), std::pow (10.0f, -0.3f), 1e-6);
     }},
    {"sendBankMasterReachesAGroupsMasterSend",
     R"({"type":"send","kind":"group","index":1,"bank":"master","route":0,"value":-20,"on":true})",
     {},
     [] (auto&, auto& e) { EXPECT_NEAR (e.mixState.groupToMaster[1].load(), 0.1f, 1e-6); }},
    {"sendPreOnAGroupsBusSendDropsTheValueToo",
     R"({"type":"send","kind":"group","index":0,"bank":"bus","route":3,"value":-5,"on":true,"pre":true})",
     {},
     {}},
    {"sendPreOnAChannelsFxSendDropsTheValueToo",
     R"({"type":"send","kind":"channel","index":0,"bank":"fx","route":1,"value":-5,"pre":false})",
     {},
     {}},
    {"sendPreOnAChannelsBusSendIsApplied",
     R"({"type":"send","kind":"channel","index":0,"bank":"bus","route":4,"value":-6,"on":true,"pre":true})",
     {},
     [] (auto& m, auto& e)
     {
         // Bus sends start at column 8 of the model's row, so route 4 is column 12. The engine's
         // arrays are indexed by the bus itself, hence [0][4] below.
         const auto& s = m.sends[0][12];
         EXPECT_TRUE (s.on && s.pre);
         EXPECT_FLOAT_EQ (s.db, -6.0f);
         EXPECT_TRUE (e.busSendPre[0][4].load());
         EXPECT_NEAR (e.busSendGain[0][4].load(), std::pow (10.0f, -0.3f), 1e-6);
     }},
    {"sendValueOutsideItsRangeIsDropped", R"({"type":"send","kind":"channel","index":0,"bank":"bus","route":4,"value":11})", {}, {}},
    {"sendRoutePastTheBankChangesNothing", R"({"type":"send","kind":"channel","index":0,"bank":"bus","route":20,"value":0})", {}, {}},
    {"twoMutesOfOneStripCancelOut", R"([{"type":"mute","kind":"channel","index":2},{"type":"mute","kind":"channel","index":2}])", {}, {}},
    {"oneMuteInvertsAndReachesTheEngine",
     R"({"type":"mute","kind":"channel","index":2})",
     {},
     [] (auto& m, auto& e) { EXPECT_TRUE (m.strips[2].mute && e.inputMute[2].load()); }},
    {"pflOnAMatrix",
     R"({"type":"pfl","kind":"matrix","index":3,"on":true})",
     {},
     [] (auto&, auto& e) { EXPECT_TRUE (e.mixState.matrixPfl[3].load()); }},
    {"pflWithANumberForOnIsDropped", R"({"type":"pfl","kind":"channel","index":0,"on":1})", {}, {}},
    {"clearPflClearsAll88EngineFlagsWithoutAStrip", R"({"type":"clearPfl"})",
     [] (auto&, auto& mix)
     {
         // Raised directly in the engine, so the snapshot taken before the command already holds
         // them and clearing them shows as a change.
         for (auto& f : mix.inputPfl)
             f = true;
         for (auto& f : mix.groupPfl)
             f = true;
         for (auto& f : mix.busPfl)
             f = true;
         for (auto& f : mix.matrixPfl)
             f = true;
     },
     [] (auto&, auto& e)
     {
         // Each flag adds 0 or 1, so a failure reports how many were left set.
         int set = 0;
         for (auto& f : e.mixState.inputPfl)
             set += f.load();
         for (auto& f : e.mixState.groupPfl)
             set += f.load();
         for (auto& f : e.mixState.busPfl)
             set += f.load();
         for (auto& f : e.mixState.matrixPfl)
             set += f.load();
         EXPECT_EQ (set, 0);
     }},
    {"aBooleanIndexIsNoWholeNumber", R"({"type":"fader","kind":"channel","index":true,"value":10})", {}, {}},
    {"aTextIndexIsNoWholeNumber", R"({"type":"fader","kind":"channel","index":"1","value":10})", {}, {}},
    {"aFractionalIndexIsNoWholeNumber", R"({"type":"fader","kind":"channel","index":3.5,"value":10})", {}, {}},
    {"aTextValueIsNoNumber", R"({"type":"fader","kind":"channel","index":0,"value":"10"})", {}, {}},
    {"indexThreeAsAFloatIsWhole",
     R"({"type":"fader","kind":"channel","index":3.0,"value":10})",
     {},
     [] (auto& m, auto&) { EXPECT_FLOAT_EQ (m.strips[3].fader, 10.0f); }},
    {"anUnknownTypeIsIgnored", R"({"type":"explode","kind":"channel","index":0,"value":10})", {}, {}},
    {"bypassOfAnEmptySlotChangesNothing", R"({"type":"nativeBypass","kind":"channel","index":0,"slot":2,"on":true})", {}, {}},
    {"parameterOfAnEmptySlotChangesNothing",
     R"({"type":"parameter","kind":"channel","index":0,"slot":0,"parameter":0,"value":0.5})",
     {},
     {}},
    {"whileBusyEveryCommandIsDropped",
     R"([{"type":"fader","kind":"channel","index":0,"value":75},{"type":"mute","kind":"channel","index":1},{"type":"clearPfl"},
         {"type":"nativeStrip","kind":"channel","index":0,"name":"x"},{"type":"select","kind":"bus","index":0,"slot":1}])",
     [] (auto& m, auto& mix)
     {
         m.rackBusy = true;
         // Without a raised flag, a clearPfl that slipped through while busy would change nothing
         // and go unnoticed.
         mix.inputPfl[7] = true;
     },
     {}},
    {"whileScanningEveryCommandIsDropped",
     R"({"type":"fader","kind":"channel","index":0,"value":75})",
     [] (auto& m, auto&) { m.scanBusy = true; },
     {}},
};
} // namespace

// Runs one row: prepare, snapshot, send, compare. Rows with a check must pass it and also alter
// the snapshot; rows without one must leave both snapshot and remote selection untouched.
TEST_P (RemoteCommandTable, changesTheMixOrIsDropped)
{
    const auto& c = GetParam();

    if (c.prepare)
        c.prepare (m, mix());

    const auto before = snapshot();
    // Held as a copy, since the run may move the live selection that it is compared with
    // afterwards.
    const auto selection = console.remoteTickState().selection;
    run (c.commands);

    if (c.check)
    {
        c.check (m, engine());
        // Catches a check that would have passed without the command, because its expected values
        // were already in place.
        EXPECT_NE (snapshot(), before) << "the change shows in the state";
    }
    else
    {
        EXPECT_EQ (snapshot(), before);
        EXPECT_EQ (console.remoteTickState().selection.strip, selection.strip);
        EXPECT_EQ (console.remoteTickState().selection.slot, selection.slot);
    }

    // Lowers the flags that the two busy rows raise, so the fixture is not torn down with a
    // console still marked busy. The expectations above don't end the test, so this runs after a
    // failed one too.
    m.rackBusy = m.scanBusy = false;
}

// Names each instance after its row, so one can be picked with a filter such as
// *oneMuteInvertsAndReachesTheEngine.
INSTANTIATE_TEST_SUITE_P (Commands, RemoteCommandTable, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<CommandCase>& info) { return std::string (info.param.name); });

TEST_F (Fixture, tapsTakeTheTempoAndSelectOnlyMovesTheRemoteSelection)
{
    // Sets the fixture's clock before sending, so the tap intervals are exact and don't depend on
    // how long a request takes.
    const auto tapAt = [this] (double ms)
    {
        now = ms;
        run (R"({"type":"nativeTap","kind":"channel","index":0})");
    };

    // Taps 400 ms apart give 60000 / 400 = 150 beats per minute.
    tapAt (10000.0);
    tapAt (10400.0);
    tapAt (10800.0);
    EXPECT_NEAR (m.tempo, 150.0, 1e-9);

    // Channel indices end at 47. Strip 48 is the master, which is addressed by its own kind with
    // index 0, so this tap is dropped and the tempo stays.
    run (R"({"type":"nativeTap","kind":"channel","index":48})");
    EXPECT_NEAR (m.tempo, 150.0, 1e-9) << "a tap needs a strip address like every other command";

    // Differs from the strip selected remotely next, so a command that moved the console's own
    // selection would show.
    m.selectedStrip = 5;
    run (R"({"type":"select","kind":"fx","index":2,"slot":7})");
    // Fx strips start at 79, so index 2 is strip 81.
    EXPECT_EQ (console.remoteTickState().selection.strip, 81);
    EXPECT_EQ (console.remoteTickState().selection.slot, 7);
    EXPECT_EQ (m.selectedStrip, 5) << "the console's own selection stays";
}

TEST_F (Fixture, aSourceChangeKeepsAStereoInputOnlyWhereTheSourceHasARightHandPartner)
{
    // Runs past both ends of the channel inputs 0 to 47, where a right-hand partner stops being
    // available.
    for (int source = -1; source <= 49; ++source)
    {
        // Set again in each round, because the previous source may have switched stereo off and a
        // lost pair would hide a wrong result.
        m.strips[6].input = 10;
        m.strips[6].stereo = true;
        run (R"({"type":"nativeStrip","kind":"channel","index":6,"input":)" + juce::String (source) + "}");
        // The source is stored as sent, even -1 and 49, with no clamping like that of trim and
        // delay.
        EXPECT_EQ (m.strips[6].input, source);
        EXPECT_EQ (m.strips[6].stereo, nativeUI::hasRightHandPartner (source)) << "source " << source;
        // The engine's flag must follow the model, or the audio side would go on reading a pair
        // the strip no longer has.
        EXPECT_EQ (engine().inputStereo[6].load(), m.strips[6].stereo) << "source " << source;
    }
}
