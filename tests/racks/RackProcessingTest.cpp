// Racks of real test plug-ins in the engine's signal path, serially and on
// rack workers, and one plug-in on one buffer.

#include "PluginLoading.h"
#include "RackRig.h"

#include <gtest/gtest.h>

#include <cmath>

using racktest::expectBlock;
using racktest::RackRig;
using Block = RackRig::Block;

namespace
{
Block times (const Block& b, float g)
{
    return {b[0] * g, b[1] * g, b[2] * g, b[3] * g};
}

std::unique_ptr<juce::AudioPluginInstance> loadDirect (const juce::String& bundle)
{
    juce::String error;
    auto instance = velktest::loadVst3 (racktest::testBundle (bundle), 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;

    // As the engine prepares it: the side-chain would otherwise count.
    if (instance != nullptr)
    {
        instance->releaseResources();
        instance->disableNonMainBuses();
        instance->prepareToPlay (48000.0, 512);
    }

    return instance;
}
} // namespace

TEST (PluginRacks, everyChannelRackRunsExactlyOncePerBlockOnAnyWorkerCount)
{
    for (int workers : {0, 1, 2, 4})
    {
        RackRig rig (workers);

        // Gain 0.5 on every input; input 7 gets a second one, input 9's is
        // bypassed and input 11's suspended.
        for (int i = 0; i < 48; ++i)
            rig.load ("VelkTestGain", "channel", i, 0);

        rig.load ("VelkTestGain", "channel", 7, 3);
        rig.engine->mixState.channelSlotBypass[9][0] = true;
        rig.engine->slotInstance ("channel", 11, 0)->suspendProcessing (true);

        for (int i = 0; i < 48; ++i)
        {
            rig.setInput (i, {1.0f + (float)i, -2.0f, 0.25f, 4.0f});
            rig.patch ("direct", i, i);
        }

        for (int block = 0; block < 3; ++block)
        {
            rig.run();

            for (int i = 0; i < 48; ++i)
            {
                const auto gain = i == 7 ? 0.25f : (i == 9 || i == 11) ? 1.0f : 0.5f;
                expectBlock (rig.output (i), times ({1.0f + (float)i, -2.0f, 0.25f, 4.0f}, gain),
                             juce::String (workers) + " workers, input " + juce::String (i));
            }
        }
    }
}

TEST (PluginRacks, aMonoPluginOnAStereoInputProcessesTheLeftAndFeedsBothSides)
{
    RackRig rig (2);
    rig.engine->inputStereo[0] = true; // ports 0 and 1
    rig.setInput (0, {1.0f, 2.0f, 3.0f, 4.0f});
    rig.setInput (1, {10.0f, 20.0f, 30.0f, 40.0f});
    rig.patch ("direct", 0, 5);

    rig.run();
    expectBlock (rig.output (5), {5.5f, 11.0f, 16.5f, 22.0f}, "no plug-in: the average of both sides");

    rig.load ("VelkTestMono", "channel", 0, 0);
    rig.run();
    expectBlock (rig.output (5), {0.5f, 1.0f, 1.5f, 2.0f}, "left x 0.5 on both sides");
}

TEST (PluginRacks, nonFiniteOutputIsCleanedToZero)
{
    RackRig rig (0);
    rig.load ("VelkTestNaN", "channel", 0, 0);
    rig.setInput (0, {1.0f, 2.0f, 3.0f, 4.0f});
    rig.patch ("direct", 0, 0);
    rig.engine->mixState.inputToMaster[0] = 1.0f;
    rig.patch ("masterL", 0, 1);

    rig.run();

    // Left: NaN, +inf, 3, 4; right: -inf, 2, 3, 4 -> average of the cleaned sides.
    expectBlock (rig.output (0), {0.0f, 1.0f, 3.0f, 4.0f}, "direct");

    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (std::isfinite (rig.output (1)[(size_t)k]));
}

TEST (PluginRacks, familyRacksFollowTheStereoAndMonoRules)
{
    for (int workers : {0, 3})
    {
        RackRig rig (workers);
        rig.engine->inputStereo[0] = true;
        rig.setInput (0, {1.0f, 2.0f, 3.0f, 4.0f});
        rig.setInput (1, {10.0f, 20.0f, 30.0f, 40.0f});
        rig.engine->mixState.busStereo[0] = true;
        rig.engine->mixState.busStereo[1] = false;

        for (int b : {0, 1, 2})
        {
            rig.engine->setBusSend (0, b, 0.0f, true);
            rig.patch ("bus", b, 2 * b);
        }

        rig.engine->mixState.busStereo[2] = true;
        rig.patch ("busR", 0, 1); // right side of bus 0
        rig.patch ("busR", 2, 5);

        rig.run();
        const auto dryLeft = rig.output (0), dryRight = rig.output (1), dryMono = rig.output (2);
        const auto dry2Left = rig.output (4), dry2Right = rig.output (5);

        rig.load ("VelkTestMono", "bus", 0, 0); // stereo bus: left x 0.5 on both sides
        rig.load ("VelkTestGain", "bus", 1, 4); // mono bus: 0.5 x (left + right) of the plug-in
        rig.load ("VelkTestGain", "bus", 2, 0);
        rig.engine->rackSlotBypass[rackIndexForStrip ("bus", 2)][0] = true; // inactive rack: untouched

        rig.run();
        const auto label = juce::String (workers) + " workers";
        expectBlock (rig.output (0), times (dryLeft, 0.5f), "stereo bus left " + label);
        expectBlock (rig.output (1), times (dryLeft, 0.5f), "stereo bus right " + label);
        expectBlock (rig.output (2), times (dryMono, 0.5f), "mono bus " + label);
        expectBlock (rig.output (4), dry2Left, "bypassed bus left " + label);
        expectBlock (rig.output (5), dry2Right, "bypassed bus right " + label);
        EXPECT_NE (dryLeft, dryRight);
    }
}

TEST (PluginBlock, oneInstanceOnATwoChannelBuffer)
{
    struct Case
    {
        const char* bundle;
        int samples;
        Block left, right;
        bool midiCleared;
    };

    const Block inL{1.0f, 2.0f, 3.0f, 4.0f}, inR{10.0f, 20.0f, 30.0f, 40.0f};
    const Case cases[] = {
        {"VelkTestSidechain", 4, {0.5f, 1.0f, 1.5f, 2.0f}, {5.0f, 10.0f, 15.0f, 20.0f}, false},
        {"VelkTestGain", 4, {0.5f, 1.0f, 1.5f, 2.0f}, {5.0f, 10.0f, 15.0f, 20.0f}, false},
        {"VelkTestMono", 4, {0.5f, 1.0f, 1.5f, 2.0f}, {0.5f, 1.0f, 1.5f, 2.0f}, false},
        {"VelkTestQuad", 4, {}, {}, true},     // needs 4 channels: silence
        {"VelkTestNoOutput", 4, {}, {}, true}, // nothing to hear: silence
        {"VelkTestGain", 5, {}, {}, true},     // longer than the buffer: silence
        {"VelkTestGain", -1, {}, {}, true},
        {"VelkTestGain", 0, inL, inR, false}, // nothing to do
        {"VelkTestNaN", 4, {0.0f, 0.0f, 3.0f, 4.0f}, {0.0f, 20.0f, 30.0f, 40.0f}, false},
    };

    for (const auto& c : cases)
    {
        auto instance = loadDirect (c.bundle);
        ASSERT_NE (instance, nullptr);

        juce::AudioBuffer<float> buffer (2, 4);
        buffer.copyFrom (0, 0, inL.data(), 4);
        buffer.copyFrom (1, 0, inR.data(), 4);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);

        processPluginBlock (*instance, buffer, midi, c.samples);

        const auto label = juce::String (c.bundle) + " " + juce::String (c.samples);
        Block left, right;
        std::copy_n (buffer.getReadPointer (0), 4, left.begin());
        std::copy_n (buffer.getReadPointer (1), 4, right.begin());
        expectBlock (left, c.left, label + " left");
        expectBlock (right, c.right, label + " right");

        if (c.midiCleared)
        {
            EXPECT_TRUE (midi.isEmpty()) << label;
        }
    }
}
