/*
 * Runs the engine over short blocks, four samples long but for one overlong case, and compares
 * output ports and meters with values worked out by hand from fixed inputs. A test sets gains and
 * switches on the engine or its mix state, patches strips to outputs, runs the rig and reads the
 * outputs back. Settings, delay line, talk ramp and input meters carry over from run to run inside
 * a test, so the order of steps matters. Between them the tests follow the signal from the input
 * stage through the strips and master to phones and talkback, then turn to hold, port mapping,
 * load figures and strips that lose their feed.
 */
#include "EngineRig.h"

#include <cmath>
#include <functional>

using velktest::Block;
using velktest::expectBlock;
using velktest::scaled;
using velktest::silence;
using velktest::sum;

namespace
{
// x, y and z each peak at a magnitude of 1, so a peak meter fed by one of them alone reads the
// gain of its path directly. The samples are multiples of 1/16, which keeps products with gains
// such as 0.5 or 0.125 exact in float.
const Block x{0.5f, -0.25f, 0.125f, 1.0f};
const Block y{0.25f, 0.5f, -1.0f, 0.75f};
const Block z{1.0f, -1.0f, 0.5f, -0.5f};
const Block w{-0.5f, 0.75f, 0.25f, -0.125f};
const Block v{0.0625f, 0.125f, -0.25f, 0.5f};

// Builds the array form that applyCommand takes: the command's name first, then its arguments in
// order.
juce::var list (std::initializer_list<juce::var> items)
{
    return juce::var (juce::Array<juce::var> (items.begin(), (int)items.size()));
}

// The rig is a plain member and GoogleTest builds a new fixture for each test, so settings never
// leak from one test into the next.
class SignalPath : public ::testing::Test
{
protected:
    // Neutral settings come first, then the signals. Tests that leave a fader or level alone count
    // on it being at unity from here. Port 47 gets a signal because it is the last one, with no
    // right-hand neighbour.
    void SetUp() override
    {
        rig.neutral();
        rig.setInput (0, x);
        rig.setInput (1, y);
        rig.setInput (2, z);
        rig.setInput (3, w);
        rig.setInput (47, v);
    }

    // Takes outputs 0 and 1 for master. Rows patched to the same output add up, so tests that call
    // this put their other strips on higher outputs.
    void patchMaster()
    {
        rig.patch ("masterL", 0, 0);
        rig.patch ("masterR", 0, 1);
    }

    ConsoleAudioEngine& engine() { return *rig.engine; }
    EngineMixState& mix() { return rig.engine->mixState; }

    velktest::EngineRig rig;
};
} // namespace

// A stereo channel's direct signal is the average of its port and the next one: for ports 0 and 1
// the first sample is (0.5 + 0.25) / 2 = 0.375.
TEST_F (SignalPath, inputSourcesFeedTheDirectSignal)
{
    struct Case
    {
        // Ports count from 0 to 47; -1 and 48 lie outside that range and must give silence.
        int source;
        bool stereo;
        Block expected;
    };

    const Case cases[]{
        {0, false, x},        {0, true, scaled (sum (x, y), 0.5f)},
        {47, true, v},                             // the last port serves both sides
        {-1, false, silence}, {48, true, silence}, // PC playback reads silence while capture is off
    };

    rig.patch ("direct", 5, 9);

    for (const auto& c : cases)
    {
        engine().inputSource[5] = c.source;
        engine().inputStereo[5] = c.stereo;
        rig.run();
        expectBlock (rig.output (9), c.expected, "direct 5");
    }
}

TEST_F (SignalPath, inputStageTrimsDelaysAndInvertsBeforeTheMix)
{
    // About -6.02 dB, written this way so that the linear gain comes out as 0.5.
    mix().trimDb[0] = 20.0f * std::log10 (0.5f);
    mix().delayMs[0] = 2.0f / 48.0f; // two samples at 48 kHz
    mix().polarity[0] = true;
    rig.patch ("direct", 0, 4);
    rig.patch ("record", 0, 5);
    rig.run();
    // The delay line starts empty, so two zeros come out before x[0] and x[1], halved by the trim
    // and turned over by the polarity switch.
    expectBlock (rig.output (4), {0.0f, 0.0f, -0.5f * x[0], -0.5f * x[1]}, "first block");
    expectBlock (rig.output (5), x, "the record row stays raw");
    rig.run();
    // The delay line carries the last two samples of one block into the next: x[2] and x[3] of the
    // first run come out ahead of x[0] and x[1] of the second.
    expectBlock (rig.output (4), {-0.5f * x[2], -0.5f * x[3], -0.5f * x[0], -0.5f * x[1]}, "second block");
}

// The pan works as a balance: the side panned towards stays at unity and the other falls as 1 -
// |pan|, so the centre leaves both at 1. Pan 0.5 with fader 0.5 gives 0.5 x 0.5 = 0.25 on the left
// and 0.5 on the right.
TEST_F (SignalPath, panLawAndFaderFeedMaster)
{
    struct Case
    {
        float pan, fader;
        float left, right;
    };

    const Case cases[]{
        {-1.0f, 1.0f, 1.0f, 0.0f}, {-0.5f, 1.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.5f, 1.0f},
        {1.0f, 1.0f, 0.0f, 1.0f},  {0.5f, 0.5f, 0.25f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f},
    };

    patchMaster();
    mix().inputToMaster[0] = 1.0f;

    for (const auto& c : cases)
    {
        mix().pan[0] = c.pan;
        engine().inputFaderGain[0] = c.fader;
        rig.run();
        expectBlock (rig.output (0), scaled (x, c.left), "master L");
        expectBlock (rig.output (1), scaled (x, c.right), "master R");
    }
}

// A pre-fader send ignores the fader, so it still sounds with the fader at 0, while a post-fader
// send is multiplied by it.
TEST_F (SignalPath, busSendsArePreOrPostFader)
{
    struct Case
    {
        float fader;
        bool pre;
        // 0 dB is unity. At -90 dB the send is expected to be off altogether, not merely scaled to
        // about 0.00003.
        float sendDb;
        float expected;
    };

    const Case cases[]{
        {0.5f, false, 0.0f, 0.5f}, {0.5f, true, 0.0f, 1.0f},    {0.0f, true, 0.0f, 1.0f},
        {0.0f, false, 0.0f, 0.0f}, {1.0f, false, -90.0f, 0.0f}, {1.0f, true, -120.0f, 0.0f},
    };

    rig.patch ("bus", 4, 6);

    for (const auto& c : cases)
    {
        engine().inputFaderGain[0] = c.fader;
        engine().setBusSend (0, 4, c.sendDb, c.pre);
        rig.run();
        expectBlock (rig.output (6), scaled (x, c.expected), c.pre ? "pre" : "post");
    }
}

TEST_F (SignalPath, stereoBusTakesPannedSidesAndMonoBusTheAverage)
{
    engine().inputStereo[0] = true;
    mix().pan[0] = 0.5f;
    mix().busStereo[2] = true;
    engine().busSendGain[0][2] = 0.5f;
    engine().busSendGain[0][3] = 0.5f;
    rig.patch ("bus", 2, 4);
    rig.patch ("busR", 2, 5);
    rig.patch ("bus", 3, 6);
    rig.patch ("busR", 3, 7); // a mono bus's right row carries its left
    rig.run();

    expectBlock (rig.output (4), scaled (x, 0.25f));
    expectBlock (rig.output (5), scaled (y, 0.5f));
    expectBlock (rig.output (6), scaled (sum (x, y), 0.25f));
    expectBlock (rig.output (7), scaled (sum (x, y), 0.25f));
    // x and y both peak at 1, so the bus meters read the side gains themselves.
    EXPECT_FLOAT_EQ (mix().busMeterL[2].load(), 0.25f);
    EXPECT_FLOAT_EQ (mix().busMeterR[2].load(), 0.5f);
}

// Fader, assign gain and group level multiply: 0.5 x 0.5 x 0.5 = 0.125. The bus send then halves
// that again to 0.0625.
TEST_F (SignalPath, groupsFollowFaderLevelAndFeedBusesAndMaster)
{
    patchMaster();
    engine().inputFaderGain[0] = 0.5f;
    engine().groupAssignGain[0][0] = 0.5f;
    mix().groupLevel[0] = 0.5f;
    mix().groupToMaster[0] = 1.0f;
    mix().groupToBus[0][1] = 0.5f;
    rig.patch ("group", 0, 4);
    rig.patch ("bus", 1, 5);
    rig.run();

    const auto group = scaled (x, 0.125f);
    expectBlock (rig.output (4), group, "group");
    expectBlock (rig.output (0), group, "master L from a mono group");
    expectBlock (rig.output (1), group, "master R from a mono group");
    expectBlock (rig.output (5), scaled (group, 0.5f), "bus from group");
    EXPECT_FLOAT_EQ (mix().groupMeterL[0].load(), 0.125f);

    // A group in a DCA: the DCA scales only its master feed.
    mix().dcaMember[2][56] = true;
    // Member column 56 stands for group 0, as the halved master feed shows. Master falls from
    // 0.125 to 0.0625, while the bus was at 0.0625 already and must stay there.
    mix().dcaLevel[2] = 0.5f;
    rig.run();
    expectBlock (rig.output (0), scaled (group, 0.5f), "master via DCA");
    expectBlock (rig.output (5), scaled (group, 0.5f), "bus unaffected by DCA");

    // The mute works ahead of everything the group feeds: its own row, the bus and both sides of
    // master.
    mix().groupMute[0] = true;
    rig.run();

    for (int o : {0, 1, 4, 5})
        expectBlock (rig.output (o), silence, "muted group");
}

// A mono input panned hard left must reach a stereo group on the left side alone, so the group
// keeps the panned sides instead of averaging them.
TEST_F (SignalPath, stereoGroupKeepsThePannedSides)
{
    mix().groupStereo[1] = true;
    mix().pan[0] = -1.0f;
    engine().groupAssignGain[0][1] = 1.0f;
    rig.patch ("group", 1, 4);
    rig.patch ("groupR", 1, 5);
    rig.run();
    expectBlock (rig.output (4), x);
    expectBlock (rig.output (5), silence);
}

// The FX strip receives 0.5 x through the input fader. Its level makes that 0.25 for its own row
// and bus 0, bus 1 taps it before the level at 0.5, and the DCA halves the master feed to 0.125.
TEST_F (SignalPath, fxSendsAndReturnsWithPreAndPostLevel)
{
    patchMaster();
    engine().inputFaderGain[0] = 0.5f;
    mix().inputToFx[0][0] = 1.0f;
    mix().fxLevel[0] = 0.5f;
    mix().fxToBus[0][0] = 1.0f;
    mix().fxToBus[0][1] = 1.0f;
    mix().fxToBusPre[0][1] = true;
    mix().fxToMaster[0] = 1.0f;
    // Member column 48 stands for FX 0; the inputs start at column 0.
    mix().dcaMember[0][48] = true;
    mix().dcaLevel[0] = 0.5f;
    rig.patch ("fx", 0, 4);
    rig.patch ("bus", 0, 5);
    rig.patch ("bus", 1, 6);
    rig.run();

    expectBlock (rig.output (4), scaled (x, 0.25f), "FX return");
    expectBlock (rig.output (5), scaled (x, 0.25f), "bus after FX level");
    expectBlock (rig.output (6), scaled (x, 0.5f), "bus before FX level");
    expectBlock (rig.output (0), scaled (x, 0.125f), "master through DCA");
    EXPECT_FLOAT_EQ (mix().fxMeterL[0].load(), 0.25f);
    EXPECT_FLOAT_EQ (mix().fxMeterR[0].load(), 0.25f);

    // The mute also silences the pre-level send to bus 1: that send skips the level but not the
    // mute.
    mix().fxMute[0] = true;
    rig.run();

    for (int o : {0, 4, 5, 6})
        expectBlock (rig.output (o), silence, "muted FX");
}

// The factors of all DCAs a channel belongs to multiply: 0.5 x 0.25 = 0.125. One muted DCA makes
// the product 0, whatever the others say. Bus and mono sends must carry x unchanged in each case.
TEST_F (SignalPath, dcaFactorsScaleOnlyTheMasterFeed)
{
    struct Case
    {
        bool inFirst, inSecond, secondMuted;
        float masterGain;
    };

    const Case cases[]{
        {false, false, false, 1.0f}, {true, false, false, 0.5f}, {true, true, false, 0.125f},
        {true, true, true, 0.0f},    {false, true, true, 0.0f},
    };

    patchMaster();
    mix().inputToMaster[0] = 1.0f;
    mix().inputToMono[0] = 1.0f;
    engine().busSendGain[0][0] = 1.0f;
    mix().dcaLevel[0] = 0.5f;
    mix().dcaLevel[5] = 0.25f;
    rig.patch ("bus", 0, 4);
    rig.patch ("mono", 0, 5);

    for (const auto& c : cases)
    {
        mix().dcaMember[0][0] = c.inFirst;
        mix().dcaMember[5][0] = c.inSecond;
        mix().dcaMute[5] = c.secondMuted;
        rig.run();
        expectBlock (rig.output (0), scaled (x, c.masterGain), "master");
        expectBlock (rig.output (4), x, "bus send");
        expectBlock (rig.output (5), x, "mono");
    }
}

// Balance follows the same rule as the channel pan and multiplies with the fader: fader 0.5 and
// balance 0.5 give 0.25 on the left and 0.5 on the right. The meters are taken after fader,
// balance and mute, so with x peaking at 1 they equal the expected gains.
TEST_F (SignalPath, masterFaderMuteAndBalance)
{
    struct Case
    {
        float fader, balance;
        bool muted;
        float left, right;
    };

    const Case cases[]{
        {0.5f, 0.0f, false, 0.5f, 0.5f},    {0.5f, 0.5f, false, 0.25f, 0.5f}, {1.0f, -1.0f, false, 1.0f, 0.0f},
        {1.0f, -0.25f, false, 1.0f, 0.75f}, {1.0f, 0.0f, true, 0.0f, 0.0f},
    };

    patchMaster();
    mix().inputToMaster[0] = 1.0f;

    for (const auto& c : cases)
    {
        engine().masterFaderGain = c.fader;
        mix().masterPan = c.balance;
        mix().masterMute = c.muted;
        rig.run();
        expectBlock (rig.output (0), scaled (x, c.left), "L");
        expectBlock (rig.output (1), scaled (x, c.right), "R");
        EXPECT_FLOAT_EQ (mix().masterMeterL.load(), c.left);
        EXPECT_FLOAT_EQ (mix().masterMeterR.load(), c.right);
    }
}

TEST_F (SignalPath, monoTakesTheDirectSignalAfterTheFader)
{
    engine().inputStereo[0] = true;
    engine().inputFaderGain[0] = 0.5f;
    mix().inputToMono[0] = 0.5f;
    mix().monoLevel = 0.5f;
    rig.patch ("mono", 0, 3);
    rig.run();
    // The average, the fader, the send and the mono level each contribute a factor of 0.5, and 0.5
    // to the fourth power is 0.0625.
    const auto expected = scaled (sum (x, y), 0.0625f);
    expectBlock (rig.output (3), expected);
    // x + y peaks at its last sample, 1.0 + 0.75 = 1.75, which the same gain scales.
    EXPECT_FLOAT_EQ (mix().monoMeter.load(), 0.0625f * 1.75f);

    mix().monoMute = true;
    rig.run();
    expectBlock (rig.output (3), silence);
}

// DIM takes off 20 dB. There are two cut-offs: a level setting of -90 dB is off by itself, and
// level and DIM together are off from -100 dB down. That is why -79 dB with DIM still sounds and
// -80 dB with DIM does not.
TEST_F (SignalPath, phonesCarryMasterAtTheirLevel)
{
    struct Case
    {
        float db;
        bool dim;
        float gain;
    };

    const Case cases[]{
        {0.0f, false, 1.0f},
        {-20.0f, false, 0.1f},
        {0.0f, true, 0.1f},
        {10.0f, false, std::pow (10.0f, 0.5f)},
        {-89.0f, false, std::pow (10.0f, -4.45f)}, // above -90 dB it sounds,
        {-90.0f, false, 0.0f},                     // -90 dB is off,
        {-79.0f, true, std::pow (10.0f, -4.95f)},  // -99 dB with DIM sounds;
        {-80.0f, true, 0.0f},                      // at or below -100 dB: silent
        {-90.0f, true, 0.0f},
    };

    mix().inputToMaster[0] = 1.0f;
    engine().masterFaderGain = 0.5f;
    rig.patch ("direct", 1, 10); // replaced by the phones

    for (const auto& c : cases)
    {
        // The arguments are on/off, left output, right output, level in dB and DIM.
        ASSERT_TRUE ((bool)mix().applyCommand (list ({"monitor", true, 10, 11, c.db, c.dim})));
        rig.run();
        expectBlock (rig.output (10), scaled (x, 0.5f * c.gain), "phones L");
        expectBlock (rig.output (11), scaled (x, 0.5f * c.gain), "phones R");
        // The quietest sounding case expects about 0.0000056, so this tolerance still tells it
        // apart from a meter stuck at zero.
        EXPECT_NEAR (mix().monitorMeterL.load(), 0.5f * c.gain, 1e-6f);
    }

    // Switching the phones off must bring back the direct row they covered on output 10. Output 11
    // has no row of its own and falls silent.
    mix().monitorOn = false;
    rig.run();
    expectBlock (rig.output (10), y, "phones off: the patch again");
    expectBlock (rig.output (11), silence);
}

// The fader is at 0 and the mute is on, so the PFL must tap the channel ahead of both. The direct,
// mono and matrix rows stay silent.
TEST_F (SignalPath, mutedInputFeedsOnlyItsPfl)
{
    mix().inputToMaster[0] = 1.0f;
    mix().inputToMono[0] = 1.0f;
    engine().matrixSendDirect[0][0] = 1.0f;
    engine().inputFaderGain[0] = 0.0f;
    engine().inputMute[0] = true;
    mix().inputPfl[0] = true;
    ASSERT_TRUE ((bool)mix().applyCommand (list ({"monitor", true, 10, 11, 0, false})));
    rig.patch ("direct", 0, 4);
    rig.patch ("mono", 0, 5);
    rig.patch ("matrix", 0, 6);
    rig.run();

    expectBlock (rig.output (10), x, "PFL L");
    expectBlock (rig.output (11), x, "PFL R");

    for (int o : {4, 5, 6})
        expectBlock (rig.output (o), silence, "muted input");
}

TEST_F (SignalPath, pflReplacesMasterOnThePhones)
{
    // Input 1 keeps feeding y to master throughout, so master leaking past a solo would show on
    // the phones.
    mix().inputToMaster[1] = 1.0f;
    ASSERT_TRUE ((bool)mix().applyCommand (list ({"monitor", true, 10, 11, 0, false})));

    // A linked pair: the even input on the left, the odd input on the right.
    engine().inputSource[2] = 0;
    engine().inputSource[3] = 1;
    // Pair 1 is made up of channels 2 and 3.
    mix().pairLinked[1] = true;
    mix().inputPfl[2] = true;
    mix().inputPfl[3] = true;
    rig.run();
    expectBlock (rig.output (10), x, "even input");
    expectBlock (rig.output (11), y, "odd input");

    // Group, bus and matrix solo listen after level and mute.
    mix().inputPfl[2] = false;
    mix().inputPfl[3] = false;
    engine().groupAssignGain[0][4] = 1.0f;
    mix().groupLevel[4] = 0.5f;
    mix().groupPfl[4] = true;
    engine().busSendGain[0][7] = 1.0f;
    mix().busLevel[7] = 0.25f;
    mix().busPfl[7] = true;
    rig.run();
    // Solos that are on together add up on the phones: x arrives at 0.5 from the group and 0.25
    // from the bus.
    const auto expected = sum (scaled (x, 0.5f), scaled (x, 0.25f));
    expectBlock (rig.output (10), expected, "group and bus solo");
    expectBlock (rig.output (11), expected, "group and bus solo");

    mix().groupPfl[4] = false;
    mix().busPfl[7] = false;
    engine().matrixSendDirect[1][3] = 1.0f;
    mix().matrixPfl[3] = true;
    // A solo on a muted strip still replaces master: the phones must be silent here, not fall back
    // to y.
    mix().matrixMute[3] = true;
    rig.run();
    expectBlock (rig.output (10), silence, "muted matrix solo");
}

// Matrix 0 is stereo, so its sides differ by master's: x on the left, nothing on the right. Matrix
// 1 is mono and averages master to (x + 0) / 2 = 0.5 x, which both of its rows carry.
TEST_F (SignalPath, matricesSumTheirSourcesByTheStereoRule)
{
    patchMaster();
    mix().pan[0] = -1.0f;
    mix().inputToMaster[0] = 1.0f; // master L = x, R = 0
    engine().matrixSendDirect[1][0] = 0.25f;
    mix().inputToFx[2][0] = 1.0f;
    mix().fxToMatrix[0][0] = 0.5f;
    engine().matrixSendMaster[0] = 1.0f;
    engine().matrixSendMaster[1] = 1.0f;
    mix().matrixStereo[0] = true;
    mix().matrixLevel[0] = 0.5f;
    rig.patch ("matrix", 0, 2);
    rig.patch ("matrixR", 0, 3);
    rig.patch ("matrix", 1, 4);
    rig.patch ("matrixR", 1, 5);
    rig.run();

    Block left, right;

    for (size_t k = 0; k < 4; ++k)
    {
        // FX 0 brings z at 0.5, the direct send y at 0.25, and master x; the matrix level halves
        // the sum. For the first sample: (0.5 + 0.0625 + 0.5) x 0.5 = 0.53125 on the left and
        // 0.28125 on the right.
        left[k] = ((z[k] * 0.5f + y[k] * 0.25f) + x[k]) * 0.5f;
        right[k] = (z[k] * 0.5f + y[k] * 0.25f) * 0.5f;
    }

    expectBlock (rig.output (2), left, "stereo matrix L");
    expectBlock (rig.output (3), right, "stereo matrix R");
    expectBlock (rig.output (4), scaled (x, 0.5f), "mono matrix from stereo master");
    expectBlock (rig.output (5), scaled (x, 0.5f), "mono matrix right row");
    EXPECT_FLOAT_EQ (mix().matrixMeterL[1].load(), 0.5f);

    mix().matrixMute[0] = true;
    rig.run();
    expectBlock (rig.output (2), silence);
}

// Output 6 shows the order of the stages. The phones overwrite the direct row with master, here z,
// and talkback is added afterwards; in the reverse order the phones would wipe the talkback out.
// First sample: 1.0 + 0.25 x 0.5 = 1.125.
TEST_F (SignalPath, outputSumsThenPhonesReplaceThenTalkbackAdds)
{
    engine().mixState.trimDb[3] = 12.0f; // the record rows are the raw ports
    rig.patch ("direct", 0, 5);
    rig.patch ("direct", 1, 5);
    rig.patch ("record", 3, 5);
    rig.patch ("direct", 0, 6);
    mix().inputToMaster[2] = 1.0f;
    ASSERT_TRUE ((bool)mix().applyCommand (list ({"monitor", true, 6, 7, 0, false})));
    engine().talkChannel = 1;
    engine().talkGain = 0.5f;
    engine().talkOutputs[6] = true;
    engine().talkActive = true;
    rig.run();
    rig.run(); // the talk ramp has reached its gain

    Block five;

    for (size_t k = 0; k < 4; ++k)
        five[k] = (w[k] + x[k]) + y[k];

    expectBlock (rig.output (5), five, "record + direct 0 + direct 1");
    expectBlock (rig.output (6), sum (z, scaled (y, 0.5f)), "phones replace, talkback adds");
    expectBlock (rig.output (7), z, "phones R");
}

TEST_F (SignalPath, talkbackRampsOverOneBlockAndSkipsNonFiniteSamples)
{
    engine().talkChannel = 2;
    engine().talkGain = 0.5f;
    engine().talkOutputs[9] = true;
    engine().talkActive = true;
    rig.run();
    expectBlock (rig.output (9), {z[0] * 0.125f, z[1] * 0.25f, z[2] * 0.375f, z[3] * 0.5f}, "rising");
    expectBlock (rig.output (8), silence, "output without talkback");

    rig.run();
    expectBlock (rig.output (9), scaled (z, 0.5f), "steady");

    rig.inputs[2][1] = std::numeric_limits<float>::quiet_NaN();
    rig.inputs[2][2] = std::numeric_limits<float>::infinity();
    engine().talkActive = false;
    rig.run();
    // The gain falls through 0.375, 0.25, 0.125 and 0. The two middle samples are non-finite and
    // add nothing, and the last one is multiplied by 0.
    expectBlock (rig.output (9), {z[0] * 0.375f, 0.0f, 0.0f, 0.0f}, "falling, non-finite skipped");

    // Hold resets the ramp: the next talk starts from silence again.
    engine().talkActive = true;
    engine().engineHold = true;
    // Talk is already on during the held block. Had that block advanced the ramp, the next one
    // would start at the full 0.5 instead of 0.125.
    rig.run();
    engine().engineHold = false;
    rig.setInput (2, z);
    rig.run();
    expectBlock (rig.output (9), {z[0] * 0.125f, z[1] * 0.25f, z[2] * 0.375f, z[3] * 0.5f}, "after hold");
}

TEST_F (SignalPath, holdAndOverlongBlocksAreSilentWithMetersAtZero)
{
    patchMaster();
    mix().inputToMaster[0] = 1.0f;
    rig.patch ("record", 0, 4);
    rig.run();
    // Both meters must be above zero first, or the checks for zero below would prove nothing.
    ASSERT_GT (mix().inputMeterL[0].load(), 0.0f);
    ASSERT_GT (mix().masterMeterL.load(), 0.0f);

    // Looks at all 48 outputs, patched or not. The input meter must drop to exactly zero at once
    // rather than fall at its usual rate.
    auto expectSilentAndZeroed = [this] (const char* what, int numSamples)
    {
        for (int o = 0; o < 48; ++o)
            for (int k = 0; k < numSamples; ++k)
                EXPECT_EQ (rig.outputs[(size_t)o][(size_t)k], 0.0f) << what << " output " << o;

        EXPECT_EQ (mix().inputMeterL[0].load(), 0.0f) << what;
        EXPECT_EQ (mix().masterMeterL.load(), 0.0f) << what;
        EXPECT_EQ (mix().monitorMeterL.load(), 0.0f) << what;
    };

    engine().engineHold = true;
    rig.run();
    expectSilentAndZeroed ("held", 4);

    engine().engineHold = false;
    // A normal block in between lifts the meters again, so the overlong block has something to
    // clear.
    rig.run();
    ASSERT_GT (mix().inputMeterL[0].load(), 0.0f);
    rig.run (8);
    expectSilentAndZeroed ("longer than prepared", 8);
}

TEST_F (SignalPath, inputMetersFallTwentyFourDbPerSecondOthersShowTheBlockPeak)
{
    mix().inputToMaster[0] = 1.0f;
    rig.run();
    EXPECT_FLOAT_EQ (mix().inputMeterL[0].load(), 1.0f);
    EXPECT_FLOAT_EQ (mix().inputMeterR[0].load(), 1.0f);
    EXPECT_FLOAT_EQ (mix().masterMeterL.load(), 1.0f);

    rig.setInput (0, silence);
    rig.run();
    // Four samples at 48 kHz cost 24 x 4 / 48000 = 0.002 dB, a factor of about 0.99977 per block.
    const auto fall = (float)std::pow (10.0, -24.0 * 4 / (20.0 * 48000.0));
    EXPECT_FLOAT_EQ (mix().inputMeterL[0].load(), fall);
    EXPECT_EQ (mix().masterMeterL.load(), 0.0f);

    rig.setInput (0, {0.0f, 0.0f, 0.0f, 0.5f});
    rig.run();
    // The new peak of 0.5 lies below the falling reading, so the input meter goes on falling by
    // one more step. The master meter takes the block's own peak.
    EXPECT_FLOAT_EQ (mix().inputMeterL[0].load(), fall * fall);
    EXPECT_FLOAT_EQ (mix().masterMeterL.load(), 0.5f);
}

TEST_F (SignalPath, portsMapToTheDevicesActiveChannels)
{
    juce::BigInteger inputs, outputs;
    inputs.setBit (0);
    inputs.setBit (2);
    outputs.setBit (1);
    outputs.setBit (3);
    // The device's buffers are packed: input buffers 0 and 1 belong to ports 0 and 2, and output
    // buffers 0 and 1 to ports 1 and 3. Patches still name ports, while the rig's inputs and
    // outputs below are counted as buffers.
    engine().prepareForDevice (48000.0, 4, inputs, outputs);

    // The device hands over its two active inputs: ports 0 and 2.
    rig.setInput (0, x);
    rig.setInput (1, z);
    rig.patch ("direct", 2, 3);
    rig.patch ("direct", 1, 1);
    rig.patch ("direct", 0, 1);
    // Four samples, with two input and two output buffers.
    rig.run (4, 2, 2);

    expectBlock (rig.output (0), x, "port 1 <- inputs 0 + 1 (port 1 inactive)");
    expectBlock (rig.output (1), z, "port 3 <- input 2");
}

TEST_F (SignalPath, loadStatsReportAndResetThePeak)
{
    rig.run();
    auto stats = engine().loadStats();
    EXPECT_GT ((double)stats["peak"], 0.0);
    EXPECT_GT ((double)stats["peakMax"], 0.0);
    EXPECT_EQ ((int)stats["driverXruns"], -1);
    // Two physical cores are left out and the rest limited to 4: eight cores give 4 workers, four
    // give 2, and two or fewer give 0.
    EXPECT_EQ ((int)stats["workers"], juce::jlimit (0, 4, juce::SystemStats::getNumPhysicalCpus() - 2)); // the automatic count
    EXPECT_TRUE ((bool)stats["parallel"]);
    // A 4-sample block lasts 83 us, so a cold first block may overrun: it
    // counts exactly when the block's load went past 100 %.
    EXPECT_EQ ((juce::int64)stats["overruns"], (double)stats["peak"] > 100.0 ? 1 : 0);

    // Reading the figures clears the peak. No block has run since the first reading, so it must be
    // 0 now, while peakMax survives.
    stats = engine().loadStats();
    EXPECT_EQ ((double)stats["peak"], 0.0);
    EXPECT_GT ((double)stats["peakMax"], 0.0);
}

// A strip whose feed goes away must leave nothing behind: its patch rows, its
// sends onward, its solo and its meters carry silence from the next block on,
// not what its buffer held before.
TEST_F (SignalPath, aStripThatFallsSilentLeavesNothingBehind)
{
    struct Case
    {
        const char* kind;
        int index;
        // Sets the gain from input 0 into the strip, so the loop can start and stop the feed
        // without knowing the kind of strip.
        std::function<void (float)> feed;
        std::atomic<float>* meter;
        // Null for FX, which has no solo in this table; the loop checks before using it.
        std::atomic<bool>* solo;
    };

    const Case cases[]{
        {"bus", 3, [&] (float g) { engine().busSendGain[0][3] = g; }, &mix().busMeterL[3], &mix().busPfl[3]},
        {"group", 1, [&] (float g) { engine().groupAssignGain[0][1] = g; }, &mix().groupMeterL[1], &mix().groupPfl[1]},
        {"fx", 2, [&] (float g) { mix().inputToFx[0][2] = g; }, &mix().fxMeterL[2], nullptr},
        {"matrix", 4, [&] (float g) { engine().matrixSendDirect[0][4] = g; }, &mix().matrixMeterL[4], &mix().matrixPfl[4]},
    };

    for (const auto stereo : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.kind) + (stereo ? " stereo" : " mono"));
            ASSERT_EQ (mix().applyCommand (list ({"stereo", c.kind, c.index, stereo})), juce::var (true));

            // Onward: the strip feeds bus 9 (or, for a matrix, nothing but its
            // rows), and bus 9 and the strip's rows are patched.
            if (juce::String (c.kind) == "group")
                mix().groupToBus[1][9] = 1.0f;
            else if (juce::String (c.kind) == "fx")
                mix().fxToBus[2][9] = 1.0f;

            // Removes the rows of the previous case, whose strip would otherwise share these
            // outputs.
            for (int o = 0; o < 48; ++o)
                engine().clearOutputPatch (o);

            rig.patch (c.kind, c.index, 4);
            rig.patch ((juce::String (c.kind) + "R").toRawUTF8(), c.index, 5);
            rig.patch ("bus", 9, 6);
            rig.patch ("mono", 0, 7);
            // Bus 9 goes on into matrix 0, so a group or FX that falls silent must also silence
            // two further strips, on outputs 6 and 8.
            engine().matrixSendBus[9][0] = 1.0f;
            rig.patch ("matrix", 0, 8);
            mix().inputToMono[0] = 0.0f;

            if (c.solo != nullptr)
                *c.solo = true;

            mix().monitorOn = true;
            mix().monitorOutL = 10;
            mix().monitorOutR = 11;
            mix().monitorDb = 0.0f;

            c.feed (1.0f);
            rig.run();
            // Proves that the path works; without it the silence below could come from a strip
            // that was never connected.
            EXPECT_NE (rig.output (4), silence) << "sounds while fed";
            EXPECT_GT (c.meter->load(), 0.0f);

            c.feed (0.0f);
            rig.run();

            for (const auto o : {4, 5, 6, 8, 10, 11})
                EXPECT_EQ (rig.output (o), silence) << "output " << o;

            // Strip meters show the peak of the current block, so one silent block must bring them
            // to exactly zero.
            EXPECT_EQ (c.meter->load(), 0.0f);

            // The phones of the next case must carry its own solo and not this one as well.
            if (c.solo != nullptr)
                *c.solo = false;
        }
    }

    // Mono, fed by the inputs only.
    for (int o = 0; o < 48; ++o)
        engine().clearOutputPatch (o);

    rig.patch ("mono", 0, 7);
    // Matrix 2 listens to mono, so the silence has to travel one strip further here too.
    engine().matrixSendMono[2] = 1.0f;
    rig.patch ("matrix", 2, 9);
    mix().inputToMono[0] = 1.0f;
    rig.run();
    EXPECT_NE (rig.output (7), silence);
    EXPECT_NE (rig.output (9), silence);
    mix().inputToMono[0] = 0.0f;
    rig.run();
    EXPECT_EQ (rig.output (7), silence);
    EXPECT_EQ (rig.output (9), silence);
    EXPECT_EQ (mix().monoMeter.load(), 0.0f);
}
