// Full racks of real test plug-ins never make the audio thread or the rack
// workers allocate.

#include "AllocationCounter.h"
#include "AudioRackWorkers.h"
#include "PluginLoading.h"
#include "RackRig.h"

#include <gtest/gtest.h>

#include <thread>

using racktest::RackRig;

TEST (RackAllocation, theCallbackNeverAllocatesWithEveryRackHoldingPlugins)
{
    RackRig rig (0);

    for (int i = 0; i < 48; ++i)
        rig.load ("VelkTestGain", "channel", i, 0);

    for (int s = 1; s < 8; ++s)
        rig.load (s % 2 == 0 ? "VelkTestMono" : "VelkTestNaN", "channel", 0, s);

    rig.load ("VelkTestGain", "master", 0, 0);

    const struct
    {
        const char* kind;
        int count;
    } families[] = {{"group", 8}, {"bus", 20}, {"matrix", 12}, {"fx", 8}, {"mono", 1}, {"monitor", 1}};

    for (const auto& f : families)
        for (int i = 0; i < f.count; ++i)
            rig.load ("VelkTestGain", f.kind, i, 0);

    for (int i = 0; i < 48; ++i)
    {
        rig.setInput (i, {0.5f, -0.25f, 0.125f, 1.0f});
        rig.engine->setBusSend (i, i % 20, 0.0f, false);
        rig.engine->mixState.inputToMaster[i] = 1.0f;
    }

    rig.run(); // first block outside the count

    velktest::ScopedAllocationCounter counter;

    for (int block = 0; block < 20; ++block)
        rig.run();

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    // The plug-ins' own (JUCE's VST3 wrapper) are seen, and charged to them.
    EXPECT_GT (counter.pluginCount(), 0u);
}

TEST (RackAllocation, rackWorkersNeverAllocateProcessingPlugins)
{
    constexpr int racks = 8;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::array<juce::AudioBuffer<float>, racks> buffers;

    for (int i = 0; i < racks; ++i)
    {
        juce::String error;
        instances.push_back (velktest::loadVst3 (racktest::testBundle ("VelkTestGain"), 48000.0, 512, error));
        ASSERT_NE (instances.back(), nullptr) << error;
        buffers[(size_t)i].setSize (2, 512);
        buffers[(size_t)i].clear();
    }

    AudioRackWorkers pool (2);
    ASSERT_EQ (pool.getNumStarted(), 2);

    // Arm every thread of the pool for good: each of the three jobs waits
    // for the others, so the caller and both workers take one each.
    struct Arming
    {
        std::atomic<int> arrived{0};

        static void run (void* data, int) noexcept
        {
            auto& self = *static_cast<Arming*> (data);
            new velktest::ScopedThreadArm(); // never destroyed: stays armed
            ++self.arrived;
            const auto until = juce::Time::getMillisecondCounterHiRes() + 5000.0;

            while (self.arrived < 3 && juce::Time::getMillisecondCounterHiRes() < until)
                std::this_thread::yield();
        }
    } arming;

    pool.dispatch (3, &Arming::run, &arming);
    ASSERT_EQ (arming.arrived.load(), 3);

    struct Work
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>>* instances;
        std::array<juce::AudioBuffer<float>, racks>* buffers;

        static void run (void* data, int k) noexcept
        {
            auto& self = *static_cast<Work*> (data);
            auto& instance = *(*self.instances)[(size_t)k];
            juce::MidiBuffer midi;
            const juce::ScopedLock sl (instance.getCallbackLock());
            processPluginBlock (instance, (*self.buffers)[(size_t)k], midi, 512);
        }
    } work{&instances, &buffers};

    pool.dispatch (racks, &Work::run, &work); // warm-up

    const auto before = velktest::countedAllocations();
    const auto freesBefore = velktest::countedFrees();
    const auto pluginBefore = velktest::countedPluginAllocations();

    for (int block = 0; block < 50; ++block)
        pool.dispatch (racks, &Work::run, &work);

    EXPECT_EQ (velktest::countedAllocations() - before, 0u);
    EXPECT_EQ (velktest::countedFrees() - freesBefore, 0u);
    // Every worker is armed: each plug-in call's wrapper copy is seen.
    EXPECT_EQ (velktest::countedPluginAllocations() - pluginBefore, 50u * racks);
}

TEST (RackAllocation, aFreshlyLoadedPluginsFirstBlockAllocatesNothing)
{
    RackRig rig (0);
    rig.run();
    rig.load ("VelkTestGain", "channel", 0, 0);
    rig.load ("VelkTestMono", "bus", 0, 0);
    rig.load ("VelkTestGain", "master", 0, 3);

    velktest::ScopedAllocationCounter counter;
    rig.run();
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}
