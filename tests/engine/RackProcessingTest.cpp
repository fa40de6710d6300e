// Racks with a real plug-in: x42's stereo routing LV2 plug-in (Debian's
// x42-plugins), hosted through JUCE like any insert.

#include "EngineRig.h"
#include "PluginLoading.h"

using velktest::Block;
using velktest::expectBlock;
using velktest::scaled;
using velktest::silence;
using velktest::sum;

namespace
{
const Block x{0.5f, -0.25f, 0.125f, 1.0f};
const Block y{0.25f, 0.5f, -1.0f, 0.75f};

enum Routing
{
    swapChannels = 5,
    toMidSide = 7,
};

class RackProcessing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.neutral();
        rig.setInput (0, x);
        rig.setInput (1, y);
        engine().inputStereo[0] = true;
    }

    std::shared_ptr<juce::AudioPluginInstance> router (Routing routing)
    {
        juce::String error;
        std::shared_ptr<juce::AudioPluginInstance> instance =
            velktest::loadLv2 ("http://gareus.org/oss/lv2/stereoroute", 48000.0, velktest::EngineRig::blockSize, error);

        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return nullptr;
        }

        for (auto* parameter : instance->getParameters())
            if (parameter->getName (64) == "Channel Assignment")
                parameter->setValueNotifyingHost ((float)routing / 8.0f);

        return instance;
    }

    // Lets the plug-in settle on its routing before the block that is checked.
    void runSettled()
    {
        for (int block = 0; block < 200; ++block)
            rig.run();
    }

    ConsoleAudioEngine& engine() { return *rig.engine; }
    EngineMixState& mix() { return rig.engine->mixState; }

    velktest::EngineRig rig;
};
} // namespace

TEST_F (RackProcessing, stereoBusRackProcessesBothSidesAndBypassPassesThem)
{
    mix().busStereo[2] = true;
    engine().busSendGain[0][2] = 1.0f;
    rig.patch ("bus", 2, 4);
    rig.patch ("busR", 2, 5);
    engine().rackSlots[rackIndexForStrip ("bus", 2)][3] = router (swapChannels);

    runSettled();
    expectBlock (rig.output (4), y, "left after swap");
    expectBlock (rig.output (5), x, "right after swap");

    engine().rackSlotBypass[rackIndexForStrip ("bus", 2)][3] = true;
    rig.run();
    expectBlock (rig.output (4), x, "bypassed left");
    expectBlock (rig.output (5), y, "bypassed right");
}

TEST_F (RackProcessing, monoStripTakesTheAverageOfThePluginOutputs)
{
    // Mono bus: the rack sees the bus on both sides; mid/side gives
    // (bus, 0), written back as 0.5 x (mid + side).
    engine().busSendGain[0][3] = 1.0f;
    rig.patch ("bus", 3, 6);
    engine().rackSlots[rackIndexForStrip ("bus", 3)][0] = router (toMidSide);

    runSettled();
    expectBlock (rig.output (6), scaled (sum (x, y), 0.25f));
}

TEST_F (RackProcessing, channelRackRunsAfterTheInputStage)
{
    mix().inputToMaster[0] = 1.0f;
    mix().pan[0] = -1.0f; // master L takes only the left side
    rig.patch ("masterL", 0, 0);
    engine().channelSlots[0][7] = router (swapChannels);

    runSettled();
    expectBlock (rig.output (0), y);

    mix().channelSlotBypass[0][7] = true;
    rig.run();
    expectBlock (rig.output (0), x);
}

TEST_F (RackProcessing, emptyOrBypassedRacksLeaveTheSignalAlone)
{
    engine().busSendGain[0][0] = 1.0f;
    rig.patch ("bus", 0, 2);
    engine().rackSlots[rackIndexForStrip ("bus", 0)][0] = router (toMidSide);
    engine().rackSlotBypass[rackIndexForStrip ("bus", 0)][0] = true;
    rig.run();
    expectBlock (rig.output (2), scaled (sum (x, y), 0.5f));
    expectBlock (rig.output (3), silence);
}

// x42's test-signal generator makes a 1 kHz sine from nothing: a strip with
// nothing routed into it still runs its rack, and its level, meter and
// patched output carry what the rack made.
TEST_F (RackProcessing, aRackOnAStripWithNothingRoutedStillSounds)
{
    struct Case
    {
        const char* kind;
        int index;
        const char* patchSource;
        std::atomic<float>* meter;
    };

    const Case cases[]{
        {"bus", 5, "bus", &mix().busMeterL[5]},          {"group", 1, "group", &mix().groupMeterL[1]}, {"fx", 2, "fx", &mix().fxMeterL[2]},
        {"matrix", 3, "matrix", &mix().matrixMeterL[3]}, {"mono", 0, "mono", &mix().monoMeter},
    };

    for (const auto& c : cases)
    {
        juce::String error;
        std::shared_ptr<juce::AudioPluginInstance> generator =
            velktest::loadLv2 ("http://gareus.org/oss/lv2/testsignal", 48000.0, velktest::EngineRig::blockSize, error);
        ASSERT_NE (generator, nullptr) << error;

        const auto rack = rackIndexForStrip (c.kind, c.index);
        engine().rackSlots[rack][0] = generator;
        engine().clearOutputPatch (8);
        rig.patch (c.patchSource, c.index, 8);

        auto loudest = 0.0f;

        for (int block = 0; block < 24; ++block)
        {
            rig.run();

            for (const auto sample : rig.output (8))
                loudest = std::max (loudest, std::abs (sample));
        }

        EXPECT_GT (loudest, 0.01f) << c.kind;
        EXPECT_GT (c.meter->load(), 0.01f) << c.kind;
        engine().rackSlots[rack][0].store (nullptr);
    }
}
