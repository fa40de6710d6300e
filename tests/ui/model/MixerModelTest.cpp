// The mixer model: send destinations, the output source list, the default
// model a fresh primary console builds and pushes, and sharing with a
// secondary console.

#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/console/Console.h"

#include <gtest/gtest.h>

using nativeUI::Console;
using nativeUI::SendTarget;

namespace
{
// What one strip kind's destination list should look like, given by its length and its two end
// labels.
struct KindTargets
{
    const char* kind;
    size_t count;
    const char* first;
    const char* last;
    int busFlag; // flag of the first bus destination, -1 when there is none
};

// Carries the parameter type only. The destination list is a plain function of the kind, so no
// console or engine is needed.
class SendTargetsByKind : public ::testing::TestWithParam<KindTargets>
{
};
} // namespace

TEST_P (SendTargetsByKind, listsTheFamiliesInSendIndexOrder)
{
    const auto& c = GetParam();
    const auto targets = nativeUI::sendTargetsForKind (c.kind);
    ASSERT_EQ (targets.size(), c.count);

    // The list is known to be empty here, and front() and back() must not be called on an empty
    // vector.
    if (c.count == 0)
        return;

    EXPECT_EQ (targets.front().label, c.first);
    EXPECT_EQ (targets.back().label, c.last);

    int busFlag = -1;

    // Keeps the flag of the first bus and requires 0 on every destination that is not a bus. A
    // list without buses leaves busFlag at -1, which is the value its parameter expects.
    for (auto& t : targets)
    {
        if (t.key == "bus")
        {
            if (busFlag < 0)
                busFlag = t.flag;
        }
        else
        {
            EXPECT_EQ (t.flag, 0) << t.label;
        }
    }

    EXPECT_EQ (busFlag, c.busFlag);
}

// An input's 50 destinations are 8 groups, 20 buses, 8 FX, 12 matrices, mono and master. Groups
// and FX strips get 20 + 12 + 1 = 33, and buses, master and mono get the 12 matrices. The lambda
// turns the kind into the test's name, so kinds must be unique and made of letters or digits.
INSTANTIATE_TEST_SUITE_P (
    Kinds, SendTargetsByKind,
    ::testing::Values (KindTargets{"channel", 50, "GROUP 1", "MASTER LR 1", 1}, KindTargets{"group", 33, "BUS 1", "MASTER LR 1", 0},
                       KindTargets{"fx", 33, "BUS 1", "MASTER LR 1", 1}, KindTargets{"bus", 12, "MATRIX 1", "MATRIX 12", -1},
                       KindTargets{"master", 12, "MATRIX 1", "MATRIX 12", -1}, KindTargets{"mono", 12, "MATRIX 1", "MATRIX 12", -1},
                       KindTargets{"monitor", 0, "", "", -1}, KindTargets{"matrix", 0, "", "", -1}),
    [] (const auto& info) { return std::string (info.param.kind); });

TEST (SendTargets, anInputHasGroupsBusesFxMatricesMonoAndMasterInThatOrder)
{
    const auto targets = nativeUI::sendTargetsForKind ("channel");
    ASSERT_EQ (targets.size(), 50u);

    // The first and last position of each family. These positions are the send indices used across
    // the console: buses start at 8, FX at 28 and matrices at 36, with mono at 48 and master at
    // 49. Inserting a family would shift every later index.
    const std::pair<size_t, const char*> keyAt[] = {{0, "group"}, {7, "group"},   {8, "bus"},     {27, "bus"},  {28, "fx"},
                                                    {35, "fx"},   {36, "matrix"}, {47, "matrix"}, {48, "mono"}, {49, "lr"}};

    for (auto [position, key] : keyAt)
        EXPECT_EQ (targets[position].key, key) << position;

    // Numbers count from 0 within their family, so position 27 is bus 27 - 8 = 19, the twentieth.
    EXPECT_EQ (targets[27].number, 19);
    EXPECT_EQ (targets[48].label, "MONO 1");
}

TEST (OutputSources, everyPositionIsThePatchSourceOneBelowIt)
{
    nativeUI::MixerModel model;
    // Labels are built from the strip names, so the strips need their default names before the
    // list is made.
    model.nameDefaultStrips();
    const auto sources = nativeUI::buildOutputSources (model.strips);
    ASSERT_EQ (sources.size(), 196u);
    EXPECT_EQ (sources[0].label, "NONE");

    // NONE takes position 0, which moves every real source up by one. Position 1, INPUT DIRECT 1,
    // is therefore patch source 0, and an assignment of 0 means nothing is patched.
    for (size_t p = 1; p < sources.size(); ++p)
        EXPECT_EQ (patchSourceIndex (sources[p].key, sources[p].number), (int)p - 1) << sources[p].label;

    EXPECT_EQ (sources[1].label, "INPUT DIRECT 1");
    EXPECT_EQ (sources[89].label, "MASTER L");
    EXPECT_EQ (sources[100].label, "RECORD PRE-INSERT 1");
}

TEST (OutputSources, groupBusFxAndMatrixEntriesTakeTheStripNamesAndSides)
{
    nativeUI::MixerModel model;
    model.nameDefaultStrips();
    model.strips[51].name = "DRUMS";
    // The stereo flag decides how a group's two entries read. They lie 99 positions apart, 49 and
    // 148 for the first group. A stereo strip labels them L and R, while a mono one labels them
    // MONO and MONO COPY, as the second group at 50 and 149 shows.
    model.strips[51].stereo = true;
    const auto sources = nativeUI::buildOutputSources (model.strips);

    EXPECT_EQ (sources[49].label, "DRUMS L");
    EXPECT_EQ (sources[148].label, "DRUMS R");
    EXPECT_EQ (sources[50].label, "GROUP 02 MONO");
    EXPECT_EQ (sources[149].label, "GROUP 02 MONO COPY");
    EXPECT_EQ (sources[92].label, "FX 01 MONO");
    // Direct inputs keep a fixed label: strip 0 is named CH 01, and that name does not appear
    // here.
    EXPECT_EQ (sources[1].label, "INPUT DIRECT 1");
}

TEST (StereoPartner, aSourceHasOneWhenTheNextSourceIsItsRightHandSide)
{
    struct Source
    {
        int source;
        bool partner;
        const char* what;
    };

    // Inputs are sources 0 to 47 and the PC pair is 48 and 49. Any input but the last has a
    // partner, whether its number is odd or even. Source 47 has none, because the source after it
    // is PC L and not another input.
    const Source cases[] = {{-2, false, "below none"},
                            {-1, false, "none"},
                            {0, true, "IN 1, even"},
                            {1, true, "IN 2, odd: the next port is still its right side"},
                            {23, true, "IN 24"},
                            {46, true, "IN 47 with IN 48"},
                            {47, false, "IN 48, the last"},
                            {48, true, "PC L with PC R"},
                            {49, false, "PC R"},
                            {50, false, "past PC R"}};

    for (const auto& c : cases)
        EXPECT_EQ (nativeUI::hasRightHandPartner (c.source), c.partner) << c.source << " " << c.what;
}

//==============================================================================
// A fresh primary console: the model it builds and what it pushes.

class FreshConsole : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse. The recorder is therefore in place
    // before the console exists and outlasts it, and the two references below bind to a console
    // that is already built.
    velktest::DialogRecorder dialogs;
    // A null host makes this a primary console, which builds its own model and engine.
    Console console{false, nullptr};
    ConsoleAudioEngine& engine = console.getEngine();
    const nativeUI::MixerModel& m = console.model();
};

TEST_F (FreshConsole, namesKindsAndIndicesEveryStrip)
{
    struct Expected
    {
        int id;
        const char* name;
        const char* kind;
        int index;
    };

    // The strip id runs through all families, while the index restarts at 0 in each. The rows pin
    // the first and last strip of every family: BUS 20, for example, is id 59 + 19 = 78.
    const Expected cases[] = {{0, "CH 01", "channel", 0},     {8, "CH 09", "channel", 8},     {47, "CH 48", "channel", 47},
                              {48, "MASTER LR", "master", 0}, {49, "MONO", "mono", 0},        {50, "PHONES", "monitor", 0},
                              {51, "GROUP 01", "group", 0},   {58, "GROUP 08", "group", 7},   {59, "BUS 01", "bus", 0},
                              {78, "BUS 20", "bus", 19},      {79, "FX 01", "fx", 0},         {86, "FX 08", "fx", 7},
                              {87, "MATRIX 01", "matrix", 0}, {98, "MATRIX 12", "matrix", 11}};

    for (auto& c : cases)
    {
        const auto& strip = m.strips[(size_t)c.id];
        EXPECT_EQ (strip.name, c.name) << c.id;
        EXPECT_EQ (strip.kind, c.kind) << c.id;
        EXPECT_EQ (strip.index, c.index) << c.id;
        EXPECT_EQ (strip.nameColour, "ff146475") << c.id;
        EXPECT_EQ (strip.fader, 0.0f) << c.id;
        EXPECT_FALSE (strip.mute || strip.stereo) << c.id;
    }

    // An input strip is fed by the input of the same number, so strip id and input index agree
    // from 0 to 47.
    for (int k = 0; k < 48; ++k)
        EXPECT_EQ (m.strips[(size_t)k].input, k);
}

TEST_F (FreshConsole, hasEightDcasAtUnityAndTheOtherDefaults)
{
    for (int d = 0; d < 8; ++d)
    {
        EXPECT_EQ (m.dcas[(size_t)d].name, "DCA " + juce::String (d + 1));
        EXPECT_EQ (m.dcas[(size_t)d].colour, "ff146475");
        // Position 75 is unity on the fader scale, so the engine must hold a linear gain of 1.
        // Channel faders start at 0 instead, which keeps a fresh console quiet.
        EXPECT_EQ (m.dcas[(size_t)d].fader, 75.0f);
        EXPECT_FLOAT_EQ (engine.mixState.dcaLevel[d].load(), 1.0f);
    }

    EXPECT_EQ (m.mixTitle, "UNSTORED MIX");
    EXPECT_EQ (m.tempo, 120.0);
    EXPECT_EQ (m.phonesLeft, 46);
    EXPECT_EQ (m.phonesRight, 47);
    EXPECT_FALSE (m.phonesOn);
    EXPECT_FALSE (m.muteAll);
    EXPECT_EQ (m.selectedStrip, 0);
    EXPECT_FALSE (m.sceneStorage) << "only a persistent console stores scenes";

    for (auto& page : m.customPages)
        for (int place : page)
            EXPECT_EQ (place, -1);
}

TEST_F (FreshConsole, assignsMasterToOutputsOneAndTwoAndMatricesToThreeToFourteen)
{
    const auto sources = console.outputSources();
    // An assignment holds a position in the source list, not a patch source index, so it can be
    // looked up in the list directly.
    EXPECT_EQ (sources[(size_t)m.outputAssignment[0]].key, "masterL");
    EXPECT_EQ (sources[(size_t)m.outputAssignment[1]].key, "masterR");

    // Matrices follow the two master outputs, so matrix n sits on output index n + 2: MATRIX 1 on
    // the third output and MATRIX 12 on the fourteenth.
    for (int n = 0; n < 12; ++n)
    {
        const auto& entry = sources[(size_t)m.outputAssignment[(size_t)n + 2]];
        EXPECT_EQ (entry.key, "matrix");
        EXPECT_EQ (entry.number, n);
    }

    // Position 0 is NONE, so the outputs from the fifteenth on carry nothing.
    for (int o = 14; o < 48; ++o)
        EXPECT_EQ (m.outputAssignment[(size_t)o], 0) << o;
}

TEST_F (FreshConsole, sendsEveryInputToMasterAtUnityAndNothingElse)
{
    for (int k = 0; k < 48; ++k)
    {
        const auto& row = m.sends[(size_t)k];
        // Send 49 is the master, the last entry of an input's table. Its 0 dB reaches the engine
        // as a linear gain of 1.
        EXPECT_EQ (row[49].db, 0.0f);
        EXPECT_TRUE (row[49].on);
        EXPECT_FALSE (row[49].pre);
        EXPECT_FLOAT_EQ (engine.mixState.inputToMaster[k].load(), 1.0f);

        for (int t = 0; t < 49; ++t)
            EXPECT_FALSE (row[(size_t)t].on) << k << "/" << t;

        // Bus sends that are off must be 0 in the engine too, whatever level the model stores for
        // them.
        for (int b = 0; b < 20; ++b)
            EXPECT_EQ (engine.busSendGain[k][b].load(), 0.0f);
    }

    for (int id = 48; id < 99; ++id)
        for (auto& send : m.sends[(size_t)id])
            EXPECT_FALSE (send.on);
}

TEST_F (FreshConsole, isHeldSilentWithNoDeviceOpened)
{
    // Two things keep the console quiet: the engine hold is set, and the faders checked below are
    // at zero gain.
    EXPECT_TRUE (engine.engineHold.load());
    EXPECT_EQ (engine.masterFaderGain.load(), 0.0f);

    for (int k = 0; k < 48; ++k)
    {
        EXPECT_EQ (engine.inputFaderGain[k].load(), 0.0f);
        // Inputs are silent because of their faders and not because of a mute, so raising a fader
        // is not blocked by a mute flag.
        EXPECT_FALSE (engine.inputMute[k].load());
    }

    // Groups, buses, FX and matrices were applied at fader 0; mono and phones too.
    for (int g = 0; g < 8; ++g)
        EXPECT_EQ (engine.mixState.groupLevel[g].load(), 0.0f);
    for (int b = 0; b < 20; ++b)
        EXPECT_EQ (engine.mixState.busLevel[b].load(), 0.0f);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ (engine.mixState.matrixLevel[x].load(), 0.0f);

    EXPECT_EQ (engine.mixState.monoLevel.load(), 0.0f);
    // This value is in decibels, unlike the linear gains around it. Silence is therefore the -90
    // dB floor, as 0 would be unity.
    EXPECT_EQ (engine.mixState.monitorDb.load(), -90.0f);
    EXPECT_EQ (engine.getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (engine.isCallbackRegistered());
}

//==============================================================================
// Sharing with a secondary console.

TEST (SharedModel, aSecondaryConsoleReadsAndWritesThePrimarysModelAndEngine)
{
    velktest::DialogRecorder dialogs;
    // The secondary uses the primary's model and engine, so the primary is declared first and is
    // destroyed last.
    Console primary (false, nullptr);
    Console secondary (false, &primary);

    // Addresses are compared because equal contents would also pass with two separate copies.
    EXPECT_EQ (&secondary.model(), &primary.model());
    EXPECT_EQ (&secondary.getEngine(), &primary.getEngine());
    EXPECT_NE (primary.model().headAmp, nullptr);
    EXPECT_EQ (secondary.model().headAmp, primary.model().headAmp) << "only the primary's head amp is used";
    EXPECT_EQ (secondary.model().strips[5].name, "CH 06");

    secondary.setFader (5, 62.0f);
    EXPECT_EQ (primary.model().strips[5].fader, 62.0f);
    // Position 62 is -5 dB on the fader scale, a linear gain of about 0.562.
    EXPECT_FLOAT_EQ (primary.getEngine().inputFaderGain[5].load(), faderDbToGain (-5.0f));

    secondary.model().dcas[2].mute = true;
    // The mute is written straight into the shared model. applyDca is the step that carries a
    // DCA's state to the engine.
    secondary.applyDca (2);
    EXPECT_TRUE (primary.model().dcas[2].mute);
    EXPECT_TRUE (primary.getEngine().mixState.dcaMute[2].load());

    secondary.setSend (5, 8, {-10.0f, true, true});
    EXPECT_TRUE (primary.model().sends[5][8].on);
    // Send 8 is the first bus after the eight groups, so the engine keeps it under bus 0.
    EXPECT_TRUE (primary.getEngine().busSendPre[5][0].load());

    secondary.model().customPages[1][3] = 42;
    EXPECT_EQ (primary.model().customPages[1][3], 42);

    // The opposite direction: an edit on the primary has to be visible through the secondary.
    primary.setFader (48, 75.0f);
    EXPECT_EQ (secondary.model().strips[48].fader, 75.0f);

    // Layer, view and deck are each console's own.
    primary.selectLayer (4);
    secondary.setDeckView (Console::routingDeck);
    EXPECT_EQ (primary.getCurrentLayer(), 4);
    EXPECT_EQ (secondary.getCurrentLayer(), 0);
    EXPECT_EQ (primary.getDeckView(), Console::inputDeck);
    EXPECT_EQ (secondary.getDeckView(), Console::routingDeck);
}

TEST (SharedModel, aSecondaryConsolePushesNothingWhenConstructed)
{
    velktest::DialogRecorder dialogs;
    Console primary (false, nullptr);
    auto& engine = primary.getEngine();

    // Values only a fresh model push would overwrite.
    engine.engineHold.exchange (false);
    engine.inputFaderGain[3].exchange (0.5f);
    engine.masterFaderGain.exchange (0.25f);
    engine.mixState.inputToMaster[3].exchange (0.125f);
    engine.mixState.dcaLevel[0].exchange (0.75f);
    engine.mixState.groupLevel[0].exchange (0.5f);
    primary.model().strips[3].name = "KICK";

    {
        // The inner scope ends the secondary's life before the engine is checked, so the test
        // covers its destructor as well as its constructor.
        Console secondary (false, &primary);
        EXPECT_EQ (secondary.model().strips[3].name, "KICK");
    }

    EXPECT_FALSE (engine.engineHold.load()) << "a secondary console never holds or stops the shared engine";
    EXPECT_EQ (engine.inputFaderGain[3].load(), 0.5f);
    EXPECT_EQ (engine.masterFaderGain.load(), 0.25f);
    EXPECT_EQ (engine.mixState.inputToMaster[3].load(), 0.125f);
    EXPECT_EQ (engine.mixState.dcaLevel[0].load(), 0.75f);
    EXPECT_EQ (engine.mixState.groupLevel[0].load(), 0.5f);
    EXPECT_EQ (primary.model().strips[3].name, "KICK");
}

TEST (SharedModel, aChainOfHostsReachesThePrimarysStorage)
{
    velktest::DialogRecorder dialogs;
    Console primary (false, nullptr);
    Console second (false, &primary);
    // The third console's host is itself a secondary. Model and engine must be found through two
    // hops, not just in the direct host.
    Console third (false, &second);

    third.model().mixTitle = "SHOW";
    EXPECT_EQ (primary.model().mixTitle, "SHOW");
    EXPECT_EQ (&third.getEngine(), &primary.getEngine());
}
