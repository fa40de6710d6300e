// The console's surface feedback on virtual MIDI devices, read back as
// bytes: what an X-Touch in MCU mode is sent on each tick, how often, and
// what it is never sent (a touched fader, a closed output).

#include "MidiConsoleFixture.h"

#include "engine/ConsoleAudioEngine.h"

#include <cmath>

namespace
{
using velktest::contains;
using velktest::count;
using velktest::hexOf;
using velktest::XTouchConsoleTest;

class MidiFeedback : public XTouchConsoleTest
{
protected:
    void SetUp() override
    {
        XTouchConsoleTest::SetUp();
        ASSERT_TRUE (connect (false));
    }

    // Drives the engine's audio callback once with input port p at the level.
    void feedInput (int port, float level)
    {
        auto& engine = console.getEngine();
        engine.engineHold = false;
        // The engine holds and decays its peak: start each feed from silence.
        engine.mixState.inputMeterL[port] = 0.0f;
        engine.mixState.inputMeterR[port] = 0.0f;
        m.audioRunning = true;
        std::array<std::array<float, 4>, 48> in{};
        std::array<std::array<float, 4>, 48> out{};
        const float* inputs[48];
        float* outputs[48];

        for (int c = 0; c < 48; ++c)
        {
            in[(size_t)c].fill (c == port ? level : 0.0f);
            inputs[c] = in[(size_t)c].data();
            outputs[c] = out[(size_t)c].data();
        }

        juce::BigInteger all;
        all.setRange (0, 48, true);
        engine.prepareForDevice (48000.0, 4, all, all);
        engine.audioDeviceIOCallbackWithContext (inputs, 48, outputs, 48, 4, {});
    }

    static float dbfs (double db) { return (float)std::pow (10.0, db / 20.0); }
};
} // namespace

TEST_F (MidiFeedback, theFirstPassSendsTheExactBytesOfNamesColoursFadersAndMutes)
{
    const char* colours[] = {"ff146475", "ff922d35", "ff9b4f16", "ff847014", "ff216839", "ff215b99", "ff643c8d", "ff983c72"};

    for (int s = 0; s < 8; ++s)
    {
        m.strips[(size_t)s].nameColour = colours[s];
        m.strips[(size_t)s].name = "CH " + juce::String (s + 1);
    }

    m.strips[2].name = "Kick";
    m.strips[0].fader = 75.0f;
    m.strips[48].fader = 100.0f;
    m.strips[4].pan = 0.0f;
    m.strips[5].pan = -0.5f;
    // Input 1 belongs to muted DCA 1 and is not muted itself; input 2 is muted.
    m.dcas[0].mute = true;
    m.dcas[0].members[0] = true;
    m.strips[1].mute = true;

    ASSERT_FALSE (console.midi.xTouchDisplay);
    const auto sent = passAt (now);
    EXPECT_EQ (velktest::count (sent, 0xf0), 16 + 1) << "MCU mode drives LCD and colours with the option off";
    EXPECT_EQ (velktest::count (sent, 0xd0), 8 + 8) << "and the meters with their overload state";
    EXPECT_FALSE (console.midi.xTouchDisplay) << "the option itself is left as it was";

    for (const char* bytes : {"F0 00 00 66 14 12 46 4B 69 63 6B 20 20 20 F7", // "Kick" in lower cell 2
                              "F0 00 00 66 14 72 06 01 03 03 02 04 05 05 F7", // the eight colours
                              "E0 7F 5F",                                     // bank fader 1 at 75
                              "E8 7F 7F",                                     // master at 100
                              "B0 34 06",                                     // encoder 5 (CC 20) ring, pan centre
                              "B0 35 03",                                     // encoder 6 ring, pan -0.5
                              "90 10 01",                                     // MUTE 1: member of a muted DCA
                              "90 11 7F"})                                    // MUTE 2: muted
        EXPECT_TRUE (contains (sent, bytes)) << bytes;
}

TEST_F (MidiFeedback, metersComeFromTheEngineAndArePacedAtOneHundredMillisecondsNeverWithinForty)
{
    feedInput (3, dbfs (-57.0));
    auto sent = passAt (now);
    EXPECT_TRUE (contains (sent, "D0 31")) << "position 3 at -57 dBFS";
    EXPECT_TRUE (contains (sent, "D0 3F")) << "overload off";

    // Same level: nothing within 100 ms, the meter again at 100 ms.
    feedInput (3, dbfs (-57.0));
    EXPECT_EQ (count (passAt (now + 40.0), 0xd0), 0);
    EXPECT_EQ (count (passAt (now + 99.0 - 40.0), 0xd0), 0);
    sent = passAt (now + 100.0 - 99.0);
    EXPECT_TRUE (contains (sent, "D0 31"));
    EXPECT_FALSE (contains (sent, "D0 3F")) << "an unchanged overload state is not repeated";

    // A changed level still waits 40 ms after the last meter message.
    feedInput (3, 1.0f);
    EXPECT_EQ (count (passAt (now + 39.0), 0xd0), 0);
    sent = passAt (now + 1.0);
    EXPECT_TRUE (contains (sent, "D0 3C"));
    EXPECT_TRUE (contains (sent, "D0 3E"));

    feedInput (3, 0.999f);
    sent = passAt (now + 100.0);
    EXPECT_TRUE (contains (sent, "D0 3F"));
}

TEST_F (MidiFeedback, aRepeatPassSendsNothingAndTheDisplaysRepeatEveryTwoSeconds)
{
    passAt (now);
    // Meters (8 per 100 ms) aside, nothing changed: nothing at all.
    auto sent = passAt (now + 20.0);
    EXPECT_TRUE (sent.empty()) << hexOf (sent);

    sent = passAt (now + 1999.0 - 20.0);
    EXPECT_EQ (count (sent, 0xf0), 0);

    sent = passAt (now + 1.0);
    EXPECT_EQ (count (sent, 0xf0), 16 + 1) << "16 LCD cells and the colours at 2000 ms";
}

TEST_F (MidiFeedback, aTouchedFaderGetsNoMotorUntilItsTouchIsReleased)
{
    passAt (now);
    inject (juce::MidiMessage::noteOn (1, 104 + 2, (juce::uint8)127)); // touch fader 3
    drain();
    console.setFader (2, 40.0f);
    EXPECT_EQ (count (passAt (now + 20.0), 0xe2), 0);

    inject (juce::MidiMessage::noteOn (1, 104 + 2, (juce::uint8)0));
    drain();
    EXPECT_TRUE (contains (passAt (now + 20.0), "E2 19 33")) << "6553 = 40 % of 16383";
}

TEST_F (MidiFeedback, withNoOutputNothingIsSentAndTheCachesAreKept)
{
    m.strips[0].fader = 75.0f;
    passAt (now);
    auto& surface = console.getMidiSurface();
    auto keptOutput = std::move (surface.output);
    m.strips[0].fader = 10.0f;
    m.strips[0].name = "Renamed";
    const auto before = surface.feedback.lcdBottom;
    auto sent = passAt (now + 3000.0);
    EXPECT_TRUE (sent.empty());
    EXPECT_EQ (surface.feedback.lcdBottom, before);
    EXPECT_EQ (console.midi.xTouchMappings.rows[0].lastSent, 12287) << "the fader row still remembers 75";
    surface.output = std::move (keptOutput);
    sent = passAt (now + 20.0);
    EXPECT_TRUE (contains (sent, "E0 66 0C")) << "1638 = 10 % of 16383";
    EXPECT_TRUE (contains (sent, "F0 00 00 66 14 12 38 52 65 6E 61 6D 65 64 F7")) << "the new name";
}

TEST_F (MidiFeedback, genericModeDrivesTheDisplaysOnlyWithTheLcdOptionOrABankFaderRow)
{
    console.getMidiSurface().close();
    console.midi.midiGeneric = true;
    console.midi.xTouchDisplay = false;
    GenericMidiMapping mute;
    mute.type = 2;
    mute.number = 5;
    mute.target = 0;
    mute.action = 3;
    mute.feedback = 1;
    console.midi.genericMappings.rows = {mute};
    ASSERT_TRUE (connect (true));

    auto sent = passAt (now);
    EXPECT_EQ (count (sent, 0xf0), 0);
    EXPECT_EQ (count (sent, 0xd0), 0);
    EXPECT_TRUE (contains (sent, "90 05 00")) << "rows with feedback still are";

    console.midi.xTouchDisplay = true;
    sent = passAt (now + 20.0);
    EXPECT_EQ (count (sent, 0xf0), 16 + 1);
    EXPECT_EQ (count (sent, 0xd0), 8 + 8);
}
