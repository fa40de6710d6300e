/*
 * Opens the engine's routing wide, runs it, and checks that those runs neither allocate nor free
 * memory. The routes are written straight into the engine's state, one run passes uncounted as a
 * warm-up, and a single counter then spans both normal running and the hold.
 */
#include "AllocationCounter.h"
#include "EngineRig.h"

namespace
{
// Every route on: all sends, assigns, returns, matrices, PFL, phones,
// talkback, DCAs, the whole output patch, LAN inputs and return patch.
void routeEverything (ConsoleAudioEngine& engine)
{
    auto& mix = engine.mixState;

    for (int i = 0; i < 48; ++i)
    {
        // Even channels are stereo and odd ones are not, so each run meets both kinds.
        engine.inputStereo[i] = i % 2 == 0;
        mix.inputToMaster[i] = 1.0f;
        mix.inputToMono[i] = 1.0f;
        mix.delayMs[i] = 1.5f;
        mix.pan[i] = 0.25f;

        for (auto& gain : engine.busSendGain[i])
            gain = 0.5f;

        for (auto& gain : engine.groupAssignGain[i])
            gain = 0.5f;

        for (auto& gain : mix.inputToFx[i])
            gain = 0.5f;

        for (auto& gain : engine.matrixSendDirect[i])
            gain = 0.5f;
    }

    for (int m = 0; m < 12; ++m)
    {
        engine.matrixSendMaster[m] = 1.0f;
        engine.matrixSendMono[m] = 1.0f;
        mix.matrixPfl[m] = true;
    }

    for (auto& row : engine.outputPatch)
        for (auto& flag : row)
            flag = true;

    for (auto& member : mix.dcaMember[0])
        member = true;

    mix.inputPfl[3] = true;
    mix.monitorOn = true;
    mix.monitorOutL = 10;
    mix.monitorOutR = 11;
    engine.talkChannel = 2;
    engine.talkActive = true;

    for (auto& on : engine.talkOutputs)
        on = true;

    for (int p = 0; p < 48; ++p)
    {
        engine.lanBridge.lanInput[p] = p % 3 == 0 ? 1 : 0;
        // Every fifth entry holds its own index, such as 10 at 10; the others hold -1.
        engine.lanBridge.returnPatch[p] = p % 5 == 0 ? p : -1;
    }
}
} // namespace

TEST (EngineAllocation, callbacksNeverAllocateOrFreeWithEverythingRouted)
{
    velktest::EngineRig rig;
    rig.neutral();
    routeEverything (*rig.engine);
    rig.engine->monitorRing.readPacket (16); // a listener takes the monitor stream
    rig.run();

    // Starts here so that allocations during setup and the first run don't count.
    velktest::ScopedAllocationCounter counter;

    for (int block = 0; block < 20; ++block)
        rig.run();

    // The same counter is still live, so going into the hold must not allocate either.
    rig.engine->engineHold = true;
    rig.run();
    rig.run (8);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}
