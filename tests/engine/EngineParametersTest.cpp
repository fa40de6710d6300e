/*
 * Checks the engine's control side without an audio device: the values it starts with, what its
 * setters store in its atomics, which rows names and numbers lead to, and where levels land on the
 * meter scale. Engine tests each build their own engine, so no parameter carries over from one to
 * the next. Refused calls to setters that return nothing are judged by reading cells near the
 * target afterwards. The two known-plugin tests share plugins.xml in the data folder, so each
 * writes the file before it builds its engine.
 */
#include "ConsoleAudioEngine.h"
#include "DataFolder.h"
#include "FaderLaw.h"
#include "PatchNumbering.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::shared_ptr<ConsoleAudioEngine> makeEngine()
{
    return std::make_shared<ConsoleAudioEngine>();
}

juce::BigInteger bits (std::initializer_list<int> set)
{
    juce::BigInteger result;

    for (auto b : set)
        result.setBit (b);

    return result;
}

// Gives -1 for a row with no output, the output's number for exactly one, and -2 for more. Only -1
// can be replaced by a number, so once a second flag is met the result stays -2.
int patchedOutputOf (ConsoleAudioEngine& engine, int row)
{
    int found = -1;

    for (int o = 0; o < 48; ++o)
        if (engine.outputPatch[row][o].load())
            found = found == -1 ? o : -2;

    return found;
}
} // namespace

TEST (EngineDefaults, constructionSetsFadersSourcesMapsAndPatch)
{
    auto engine = makeEngine();
    // Faders start at -6 dB for inputs and -2.4 dB for the master: gain is 10^(dB / 20), so the
    // exponents are -0.3 and -0.12.
    EXPECT_FLOAT_EQ (engine->inputFaderGain[0].load(), std::pow (10.0f, -0.3f));
    EXPECT_FLOAT_EQ (engine->inputFaderGain[47].load(), std::pow (10.0f, -0.3f));
    EXPECT_FLOAT_EQ (engine->masterFaderGain.load(), std::pow (10.0f, -0.12f));
    EXPECT_FALSE (engine->engineHold.load());
    EXPECT_EQ (engine->sampleRate.load(), 48000.0);
    EXPECT_EQ (engine->blockSize.load(), 512);
    EXPECT_FALSE (engine->talkActive.load());
    EXPECT_EQ (engine->talkChannel.load(), -1);
    EXPECT_FLOAT_EQ (engine->talkGain.load(), 0.1f);
    EXPECT_FALSE (engine->isCallbackRegistered());
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine->getFormatManager().getNumFormats(), 1);
    EXPECT_FALSE (engine->getAliveToken().expired());

    for (int i = 0; i < 48; ++i)
    {
        EXPECT_EQ (engine->inputSource[i].load(), i);
        EXPECT_FALSE (engine->inputStereo[i].load());
        EXPECT_EQ (engine->deviceInputMap[i].load(), i);
        EXPECT_EQ (engine->deviceOutputMap[i].load(), i);
        EXPECT_FALSE (engine->talkOutputs[i].load());
    }

    EXPECT_EQ (patchedOutputOf (*engine, patchRows::masterL), 0);
    EXPECT_EQ (patchedOutputOf (*engine, patchRows::masterR), 1);

    for (int m = 0; m < 12; ++m)
        EXPECT_EQ (patchedOutputOf (*engine, patchRows::matrix + m), m + 2);

    // patchedOutputOf() sees one row at a time, so the whole table is counted as well: 2 master
    // sides and 12 matrices make 14, which leaves no room for a stray default route.
    int patched = 0;

    for (auto& row : engine->outputPatch)
        for (auto& flag : row)
            patched += flag.load() ? 1 : 0;

    EXPECT_EQ (patched, 14);
    EXPECT_EQ (engine->channelSlots[47][7].load(), nullptr);
    EXPECT_EQ (engine->rackSlots[49][7].load(), nullptr);
}

TEST (EngineDefaults, deviceMapsFollowTheActiveChannels)
{
    auto engine = makeEngine();
    // The device hands over buffers for its active channels only, packed in ascending order.
    // Active inputs 2, 3 and 5 therefore become buffers 0, 1 and 2, and inactive ports map to -1.
    // Output 60 lies beyond the 48 ports and gets no entry.
    engine->prepareForDevice (48000.0, 256, bits ({2, 3, 5}), bits ({0, 47, 60}));

    for (int p = 0; p < 48; ++p)
    {
        const int expected = p == 2 ? 0 : p == 3 ? 1 : p == 5 ? 2 : -1;
        EXPECT_EQ (engine->deviceInputMap[p].load(), expected) << p;
        EXPECT_EQ (engine->deviceOutputMap[p].load(), p == 0 ? 0 : p == 47 ? 1 : -1) << p;
    }

    EXPECT_EQ (engine->blockSize.load(), 256);
}

TEST (EngineDefaults, preparingTakesTheRateAndAtLeastOneSample)
{
    auto engine = makeEngine();

    for (auto size : {0, -5})
    {
        engine->prepareForDevice (44100.0, size, {}, {});
        EXPECT_EQ (engine->blockSize.load(), 1);
    }

    EXPECT_EQ (engine->sampleRate.load(), 44100.0);
    // The line holds half a second plus two samples: 44100 / 2 + 2 = 22052.
    EXPECT_EQ (engine->mixState.getDelayLineLength(), 22052);
}

TEST (EngineSetters, storeGainsByTheFaderLawAndTheLevelRule)
{
    auto engine = makeEngine();

    engine->setInputFader (3, 75.0f, true);
    // Position 75 is 0 dB and must give exactly 1, just as position 0 below must give exactly 0,
    // hence EXPECT_EQ instead of a tolerance.
    EXPECT_EQ (engine->inputFaderGain[3].load(), 1.0f);
    EXPECT_TRUE (engine->inputMute[3].load());
    engine->setInputFader (3, 0.0f, false);
    EXPECT_EQ (engine->inputFaderGain[3].load(), 0.0f);
    EXPECT_FALSE (engine->inputMute[3].load());
    // Inputs run from 0 to 47. Both neighbours of that range must be ignored; inputs 47 and 0 are
    // read at the end of the test to show that nothing spilled into them.
    engine->setInputFader (48, 75.0f, true);
    engine->setInputFader (-1, 75.0f, true);

    engine->setMasterFader (100.0f);
    EXPECT_NEAR (engine->masterFaderGain.load(), std::pow (10.0f, 0.5f), 1e-5f);

    engine->setGroupAssign (47, 7, 0.0f);
    EXPECT_EQ (engine->groupAssignGain[47][7].load(), 1.0f);
    engine->setGroupAssign (47, 8, 0.0f);
    engine->setGroupAssign (48, 0, 0.0f);

    // Sends are given in dB and limited to +10, so 20 is stored as 10^(10 / 20), about 3.16. At
    // -90 the send is fully off, and the pre flag is rewritten by each accepted call.
    engine->setBusSend (0, 19, 20.0f, true);
    EXPECT_NEAR (engine->busSendGain[0][19].load(), std::pow (10.0f, 0.5f), 1e-5f);
    EXPECT_TRUE (engine->busSendPre[0][19].load());
    engine->setBusSend (0, 19, -90.0f, false);
    EXPECT_EQ (engine->busSendGain[0][19].load(), 0.0f);
    EXPECT_FALSE (engine->busSendPre[0][19].load());
    engine->setBusSend (0, 20, 0.0f, true);

    EXPECT_FLOAT_EQ (engine->inputFaderGain[47].load(), std::pow (10.0f, -0.3f));
    EXPECT_FALSE (engine->inputMute[47].load());
    EXPECT_FALSE (engine->inputMute[0].load());
}

TEST (EngineSetters, matrixSendsGoToTheirKind)
{
    auto engine = makeEngine();
    struct Case
    {
        const char* kind;
        int index;
        // Points into the engine the test built, so the engine must outlive the cases.
        std::atomic<float>* target;
    };

    // Master and mono have one send per matrix, so their index is ignored: 99 and -4 are accepted
    // where the other kinds would refuse them.
    const Case cases[]{
        {"direct", 47, &engine->matrixSendDirect[47][11]}, {"group", 7, &engine->matrixSendGroup[7][11]},
        {"bus", 19, &engine->matrixSendBus[19][11]},       {"master", 99, &engine->matrixSendMaster[11]},
        {"mono", -4, &engine->matrixSendMono[11]},
    };

    for (const auto& c : cases)
    {
        engine->setMatrixSend (c.kind, c.index, 11, 0.0f);
        EXPECT_EQ (c.target->load(), 1.0f) << c.kind;
    }

    // Wrong kind, index or matrix: nothing written anywhere.
    engine->setMatrixSend ("direct", 48, 0, 0.0f);
    engine->setMatrixSend ("group", 8, 0, 0.0f);
    // Kinds are matched with their case, so "Bus" is not "bus".
    engine->setMatrixSend ("Bus", 0, 0, 0.0f);
    engine->setMatrixSend ("master", 0, 12, 0.0f);

    // Matrix 11 is left out because the accepted sends above have set it to unity.
    for (int m = 0; m < 11; ++m)
    {
        EXPECT_EQ (engine->matrixSendMaster[m].load(), 0.0f);
        EXPECT_EQ (engine->matrixSendBus[0][m].load(), 0.0f);
        EXPECT_EQ (engine->matrixSendGroup[7][m].load(), 0.0f);
    }
}

TEST (EngineSetters, outputPatchAndRackBypass)
{
    auto engine = makeEngine();
    // The right sides of the buses start at row 155, so bus 19 lands on 155 + 19 = 174.
    engine->setOutputPatch ("busR", 19, 47, true);
    EXPECT_TRUE (engine->outputPatch[174][47].load());
    engine->setOutputPatch ("nothing", 0, 47, true);
    engine->setOutputPatch ("mono", 0, 48, true);
    EXPECT_FALSE (engine->outputPatch[patchRows::mono][47].load());

    // Clearing works on one output across the rows: output 0 loses its default masterL and output
    // 47 loses busR 19, while masterR on output 1 stays.
    engine->clearOutputPatch (0);
    engine->clearOutputPatch (47);
    EXPECT_FALSE (engine->outputPatch[patchRows::masterL][0].load());
    EXPECT_FALSE (engine->outputPatch[174][47].load());
    EXPECT_TRUE (engine->outputPatch[patchRows::masterR][1].load());

    EXPECT_TRUE (engine->setRackSlotBypass ("headphone", 0, 7, true));
    EXPECT_TRUE (engine->rackSlotBypass[41][7].load());
    EXPECT_TRUE (engine->setRackSlotBypass ("fx", 7, 0, true));
    EXPECT_TRUE (engine->rackSlotBypass[49][0].load());
    // Refused in turn for a strip past the last fx, a slot past the last of 8, and a kind that has
    // no rack here. Bus 0 is rack 8, so the last check shows that its refused slot 8 did not end
    // up in slot 0.
    EXPECT_FALSE (engine->setRackSlotBypass ("fx", 8, 0, true));
    EXPECT_FALSE (engine->setRackSlotBypass ("bus", 0, 8, true));
    EXPECT_FALSE (engine->setRackSlotBypass ("channel", 0, 0, true));
    EXPECT_FALSE (engine->rackSlotBypass[8][0].load());
}

TEST (PatchNumbering, namesAndNumbersGiveTheirRows)
{
    // Name, number and expected row, with -1 for no such row. Groups start at 48, buses at 56,
    // matrices at 76, fx at 91, record at 99, and the right sides follow from 147. The master
    // sides and mono are single rows and ignore the number, so masterR 99 is still row 89.
    const std::tuple<const char*, int, int> patchCases[]{
        {"direct", 0, 0},   {"direct", 47, 47},  {"direct", 48, -1},  {"group", 7, 55},   {"bus", 0, 56},    {"bus", 19, 75},
        {"matrix", 11, 87}, {"masterL", 5, 88},  {"masterR", 99, 89}, {"mono", -1, 90},   {"fx", 0, 91},     {"fx", 8, -1},
        {"record", 0, 99},  {"record", 47, 146}, {"record", 48, -1},  {"groupR", 0, 147}, {"busR", 19, 174}, {"matrixR", 0, 175},
        {"fxR", 7, 194},    {"direct", -1, -1},  {"Direct", 0, -1},   {"", 0, -1},
    };

    for (auto [name, number, row] : patchCases)
        EXPECT_EQ (patchSourceIndex (name, number), row) << name << " " << number;

    // Racks are numbered apart from patch rows: group 0, bus 8, matrix 28, mono 40, fx 42 are the
    // first of their kinds. "monitor" and "headphone" are two names for rack 41. Unlike in the
    // patch, mono and headphone accept index 0 only.
    const std::tuple<const char*, int, int> rackCases[]{
        {"group", 0, 0}, {"group", 8, -1}, {"bus", 0, 8},      {"bus", 19, 27},      {"matrix", 11, 39},
        {"mono", 0, 40}, {"mono", 1, -1},  {"monitor", 0, 41}, {"headphone", 0, 41}, {"headphone", 1, -1},
        {"fx", 0, 42},   {"fx", 7, 49},    {"fx", -1, -1},     {"channel", 0, -1},   {"master", 0, -1},
    };

    for (auto [kind, index, rack] : rackCases)
        EXPECT_EQ (rackIndexForStrip (kind, index), rack) << kind << " " << index;
}

TEST (EngineKnownPlugins, readsPluginsXmlFromTheDataFolder)
{
    juce::KnownPluginList list;
    juce::PluginDescription description;
    description.name = "Test Plug";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/tmp/Test.vst3";
    description.uniqueId = 42;
    list.addType (description);
    ASSERT_TRUE (replaceFileAtomically (getDataFolder().getChildFile ("plugins.xml"), list.createXml()->toString()));

    auto engine = makeEngine();
    // Declared after the engine so that the lock is released before the engine it belongs to is
    // destroyed.
    const juce::ScopedLock lock (engine->getPluginListLock());
    ASSERT_EQ (engine->getKnownPlugins().getNumTypes(), 1);
    EXPECT_EQ (engine->getKnownPlugins().getTypes()[0].name, "Test Plug");
}

TEST (EngineKnownPlugins, corruptPluginsXmlLeavesTheListEmptyAndTheFileInPlace)
{
    const auto file = getDataFolder().getChildFile ("plugins.xml");
    ASSERT_TRUE (replaceFileAtomically (file, "<KNOWNPLUGINS><PLUGIN name="));

    auto engine = makeEngine();
    EXPECT_EQ (engine->getKnownPlugins().getNumTypes(), 0);
    // The damaged file must keep its exact text: an engine that starts with an empty list may not
    // save that list over it.
    EXPECT_EQ (file.loadFileAsString(), "<KNOWNPLUGINS><PLUGIN name=");
}

TEST (EngineDeviceSettings, nothingIsWrittenWithoutADeviceSetup)
{
    {
        // The inner scope destroys the engine before the check, so a write made during destruction
        // would be caught too.
        auto engine = makeEngine();
        engine->saveDeviceSettings();
    }

    EXPECT_FALSE (getDataFolder().getChildFile ("audio-device.xml").exists());
}

TEST (FaderMeterPosition, placesLevelsOnTheFaderScale)
{
    // Level, reference flag, offset in dB and expected position. A plain level goes through the
    // fader table after the offset is subtracted: 0.5 is -6.02 dB, and 49 + 3.98 / 5 * 13 =
    // 59.346. With the reference flag, -18 dB sits at 75 and the 18 dB above it spread evenly up
    // to 100, so 0.5 gives 100 - 6.02 * 25 / 18 = 91.638. Below that the level is shifted by 18
    // dB: -60 reads as -42, which is 18.4.
    const std::tuple<float, bool, float, float> cases[]{
        {1.0f, false, 0.0f, 75.0f},
        {0.5f, false, 0.0f, 59.346f},
        {0.0f, false, 0.0f, 0.0f},
        {-1.0f, true, 0.0f, 0.0f},
        {std::pow (10.0f, -0.5f), false, 0.0f, 49.0f},
        {1.0e-6f, false, 0.0f, 0.0f},
        {10.0f, false, 0.0f, 100.0f},
        {1.0f, false, -5.0f, 87.5f},
        {1.0f, true, 0.0f, 100.0f},
        {0.5f, true, 0.0f, 91.638f},
        {std::pow (10.0f, -18.0f / 20.0f), true, 0.0f, 75.0f},
        {std::pow (10.0f, -9.0f / 20.0f), true, 0.0f, 87.5f},
        {0.001f, true, 0.0f, 18.4f},
        {0.0f, true, 0.0f, 0.0f},
    };

    for (auto [level, reference, offset, position] : cases)
        EXPECT_NEAR (faderMeterPosition (level, reference, offset), position, 0.01f)
            << level << (reference ? " reference" : " plain") << " offset " << offset;
}
