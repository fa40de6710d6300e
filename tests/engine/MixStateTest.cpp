/*
 * Checks the mix state that commands write and the audio callback's input stage reads. Commands
 * are arrays of a name and its arguments; applyCommand() answers them and stores limited values in
 * atomics. prepare() sizes the delay lines for a sample rate, after which processInputStage()
 * trims, delays and inverts one side of one input, keeping its history from block to block. The
 * page-fault test covers the memory behind those lines, and the InputStage tests compare the
 * output with delays worked out by hand or from the input's history.
 */
#include "MixState.h"
#include "ConsoleAudioEngine.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<EngineMixState> makeState()
{
    return std::make_unique<EngineMixState>();
}

// Builds a command in the form applyCommand() expects: an array with the name first and its
// arguments after it.
juce::var list (std::initializer_list<juce::var> items)
{
    return juce::var (juce::Array<juce::var> (items.begin(), (int)items.size()));
}

// The monitor command answers a bad pair with this text in place of false, and the test compares
// it word for word.
const juce::String phonesError ("Pilih dua output headphone yang berbeda.");
} // namespace

TEST (MixState, startsWithTheDocumentedDefaults)
{
    auto state = makeState();
    // Before any prepare() the lines are already sized for 48 kHz: 48000 / 2 + 2 = 24002.
    EXPECT_EQ (state->getDelayLineLength(), 24002);
    EXPECT_EQ (state->fxLevel[3].load(), 1.0f);
    EXPECT_EQ (state->groupLevel[7].load(), 1.0f);
    EXPECT_EQ (state->busLevel[19].load(), 1.0f);
    EXPECT_EQ (state->matrixLevel[11].load(), 1.0f);
    EXPECT_EQ (state->dcaLevel[0].load(), 1.0f);
    EXPECT_EQ (state->monoLevel.load(), 1.0f);
    EXPECT_EQ (state->monitorDb.load(), -24.0f);
    EXPECT_EQ (state->monitorOutL.load(), -1);
    EXPECT_EQ (state->monitorOutR.load(), -1);
    EXPECT_FALSE (state->monitorOn.load());
    EXPECT_EQ (state->inputToMaster[0].load(), 0.0f);
    EXPECT_EQ (state->groupToBus[7][19].load(), 0.0f);
    EXPECT_FALSE (state->dcaMember[7][63].load());
}

TEST (MixState, applyCommandAnswersAndStoresAsTheTableSays)
{
    // One state serves all cases in order, so later ones see what earlier ones stored. The bad
    // phones pair relies on this: it expects output 4 from the accepted monitor command before it.
    auto state = makeState();
    const auto plus10 = std::pow (10.0f, 0.5f);

    struct Case
    {
        juce::var command;
        juce::var answer;
        // Null for cases where only the answer is checked.
        std::function<bool (const EngineMixState&)> stored;
    };

    // Numbers outside a range are limited and accepted, while a wrong index, target, name or
    // argument count is refused with false. So trimDelay with 40 dB and -3 ms stores 24 dB and 0
    // ms, and 900 ms becomes 500. Levels arrive in dB and are stored as gains: 0 becomes 1 and -90
    // becomes 0. Groups can go to buses and the master but fx also to matrices, and bypass takes
    // -1 for the master's slots.
    const std::vector<Case> cases{
        {list ({}), false, nullptr},
        {juce::var ("trimDelay"), false, nullptr},
        {list ({"noSuchCommand", 1}), false, nullptr},
        {list ({"trimDelay", 5, 40, -3}), true, [] (auto& s) { return s.trimDb[5].load() == 24.0f && s.delayMs[5].load() == 0.0f; }},
        {list ({"trimDelay", 6, -30, 900}), true, [] (auto& s) { return s.trimDb[6].load() == -24.0f && s.delayMs[6].load() == 500.0f; }},
        {list ({"trimDelay", 48, 0, 0}), false, nullptr},
        {list ({"trimDelay", 1, 0}), false, nullptr},
        {list ({"polarity", 47, true}), true, [] (auto& s) { return s.polarity[47].load(); }},
        {list ({"groupRoute", 2, "bus", 19, 0}), true, [] (auto& s) { return s.groupToBus[2][19].load() == 1.0f; }},
        {list ({"groupRoute", 2, "master", 0, 0}), true, [] (auto& s) { return s.groupToMaster[2].load() == 1.0f; }},
        {list ({"groupRoute", 2, "master", 1, 0}), false, nullptr},
        {list ({"groupRoute", 2, "bus", 20, 0}), false, nullptr},
        {list ({"groupRoute", 8, "bus", 0, 0}), false, nullptr},
        {list ({"inputMaster", 0, -90}), true, [] (auto& s) { return s.inputToMaster[0].load() == 0.0f; }},
        {list ({"inputMono", 1, 0}), true, [] (auto& s) { return s.inputToMono[1].load() == 1.0f; }},
        {list ({"fxRoute", 7, "matrix", 11, 0}), true, [] (auto& s) { return s.fxToMatrix[7][11].load() == 1.0f; }},
        {list ({"fxRoute", 7, "bus", 3, 0}), true, [] (auto& s) { return s.fxToBus[7][3].load() == 1.0f; }},
        {list ({"fxRoute", 7, "master", 0, 0}), true, [] (auto& s) { return s.fxToMaster[7].load() == 1.0f; }},
        {list ({"fxRoute", 7, "matrix", 12, 0}), false, nullptr},
        {list ({"fxRoutePre", 0, 19, true}), true, [] (auto& s) { return s.fxToBusPre[0][19].load(); }},
        {list ({"fxRoutePre", 0, 20, true}), false, nullptr},
        {list ({"masterPan", 3}), true, [] (auto& s) { return s.masterPan.load() == 1.0f; }},
        {list ({"stereo", "matrix", 11, true}), true, [] (auto& s) { return s.matrixStereo[11].load(); }},
        {list ({"stereo", "fx", 0, true}), true, [] (auto& s) { return s.fxStereo[0].load(); }},
        {list ({"stereo", "monitor", 0, true}), false, nullptr},
        {list ({"stereo", "bus", 20, true}), false, nullptr},
        {list ({"pan", 3, -2}), true, [] (auto& s) { return s.pan[3].load() == -1.0f; }},
        {list ({"fxSend", 47, 7, 0}), true, [] (auto& s) { return s.inputToFx[47][7].load() == 1.0f; }},
        {list ({"fxSend", 47, 8, 0}), false, nullptr},
        {list ({"fx", 1, -90, true}), true, [] (auto& s) { return s.fxLevel[1].load() == 0.0f && s.fxMute[1].load(); }},
        {list ({"solo", 9, true}), true, [] (auto& s) { return s.inputPfl[9].load(); }},
        {list ({"bypass", -1, 3, true}), true, [] (auto& s) { return s.masterSlotBypass[3].load(); }},
        {list ({"bypass", 47, 7, true}), true, [] (auto& s) { return s.channelSlotBypass[47][7].load(); }},
        {list ({"bypass", -2, 3, true}), false, nullptr},
        {list ({"bypass", 0, 8, true}), false, nullptr},
        {list ({"group", 2, -90, false}), true, [] (auto& s) { return s.groupLevel[2].load() == 0.0f; }},
        {list ({"group", 2, 12, true}), true,
         [plus10] (auto& s) { return std::abs (s.groupLevel[2].load() - plus10) < 1e-5f && s.groupMute[2].load(); }},
        {list ({"group", 8, 0, false}), false, nullptr},
        {list ({"bus", 19, 0, true}), true, [] (auto& s) { return s.busLevel[19].load() == 1.0f && s.busMute[19]; }},
        {list ({"bus", 20, 0, true}), false, nullptr},
        {list ({"matrix", 11, -6, false}), true,
         [] (auto& s) { return std::abs (s.matrixLevel[11].load() - std::pow (10.0f, -0.3f)) < 1e-6f; }},
        {list ({"matrix", -1, 0, false}), false, nullptr},
        {list ({"dca", 7, 0, true}), true, [] (auto& s) { return s.dcaMute[7].load(); }},
        {list ({"dca", 8, 0, true}), false, nullptr},
        {list ({"dcaMember", 7, 63, true}), true, [] (auto& s) { return s.dcaMember[7][63].load(); }},
        {list ({"dcaMember", 7, 64, true}), false, nullptr},
        {list ({"masterMute", true}), true, [] (auto& s) { return s.masterMute.load(); }},
        {list ({"mono", -90, true}), true, [] (auto& s) { return s.monoLevel.load() == 0.0f && s.monoMute.load(); }},
        {list ({"monitor", true, 4, 5, 20, true}), true,
         [] (auto& s)
         {
             // Unlike the other levels, the monitor's stays in dB: 20 is limited and stored as 10,
             // not as a gain.
             return s.monitorOn.load() && s.monitorOutL.load() == 4 && s.monitorOutR.load() == 5 && s.monitorDb.load() == 10.0f &&
                    s.monitorDim.load();
         }},
        // An invalid phones pair switches the phones off even when they were on.
        {list ({"monitor", true, 3, 3, 0, false}), phonesError, [] (auto& s) { return !s.monitorOn.load() && s.monitorOutL.load() == 4; }},
        {list ({"monitor", true, 3, 48, 0, false}), phonesError, [] (auto& s) { return !s.monitorOn.load(); }},
        {list ({"monitor", true, 3, 4, 0}), false, nullptr},
    };

    for (const auto& c : cases)
    {
        const auto text = juce::JSON::toString (c.command, true);
        const auto answer = state->applyCommand (c.command);
        // The type must match as well, so a zero or an empty value cannot pass for false.
        EXPECT_TRUE (answer.equalsWithSameType (c.answer)) << text << " answered " << answer.toString();

        // Calling an empty std::function would throw, so cases without a check are skipped.
        if (c.stored)
        {
            EXPECT_TRUE (c.stored (*state)) << text;
        }
    }
}

TEST (MixState, failingCommandsWriteNothing)
{
    // Each command has one fault: a group past 7, a matrix as a group's target, a channel past 47.
    // The loop then looks at the cells where a wrongly redirected write could land: the valid
    // groups' mutes, their master sends and the master's slots.
    auto state = makeState();
    state->applyCommand (list ({"group", 8, 0, true}));
    state->applyCommand (list ({"groupRoute", 1, "matrix", 0, 0}));
    state->applyCommand (list ({"bypass", 48, 0, true}));

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_FALSE (state->groupMute[k].load());
        EXPECT_EQ (state->groupToMaster[k].load(), 0.0f);
        EXPECT_FALSE (state->masterSlotBypass[k].load());
    }
}

TEST (MixState, delayLinesFollowThePreparedRate)
{
    auto state = makeState();
    state->prepare (44100.0);
    // Half a second plus two samples at each rate: 22050 + 2 here and 48000 + 2 below.
    EXPECT_EQ (state->getDelayLineLength(), 22052);
    state->prepare (96000.0);
    EXPECT_EQ (state->getDelayLineLength(), 48002);
}

// The audio thread writes a new page of every delay line every other block:
// none of those writes may fault, neither on first touch nor after a fork
// elsewhere in the process (copy-on-write).
TEST (MixState, delayLinesTakeNoPageFaultsAfterPrepareOrAFork)
{
    // The warm state takes the one-time faults of code, stack and the shared vectors, so that the
    // faults counted later on the second state belong to its own delay lines.
    auto warm = makeState();
    auto state = makeState();
    std::vector<float> input (512, 0.25f), output (512);

    auto threadMinorFaults = []
    {
        rusage usage{};
        // Counts the calling thread alone; faults of other threads in the process would blur the
        // result.
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };

    // Half a second of blocks walks every line once round.
    auto runHalfASecond = [&] (EngineMixState& mix)
    {
        // 48 blocks of 512 are 24576 samples, more than the 24002 of a line, so each sample of
        // each line is written. Lines come in pairs: number 5 is input 2, side 1.
        for (int block = 0; block < 48; ++block)
            for (int line = 0; line < EngineMixState::numDelayLines; ++line)
                mix.processInputStage (line / 2, input.data(), output.data(), 512, line % 2);
    };

    runHalfASecond (*warm); // the code and the stack are touched here
    auto before = threadMinorFaults();
    // No processing has touched this state yet, so a single fault here means that prepared memory
    // was not yet backed by pages.
    runHalfASecond (*state);
    EXPECT_EQ (threadMinorFaults() - before, 0) << "first touch of the delay lines";

    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
        _exit (0);

    int status = 0;
    // Waiting does not hide the cost: pages shared by the fork stay write-protected in the parent
    // after the child is gone, so the first write to each would still fault.
    ASSERT_EQ (waitpid (child, &status, 0), child);
    // Only this thread's stack and the output vector may fault now, not
    // the 96 lines of 24002 samples (about 2300 pages).
    before = threadMinorFaults();
    runHalfASecond (*state);
    EXPECT_LE (threadMinorFaults() - before, 4) << "copy-on-write after a fork";
}

// At 1000 Hz one millisecond is one sample, so delays are exact.
class InputStage : public ::testing::Test
{
protected:
    // Also fixes the line length for these tests: 1000 / 2 + 2 = 502 samples.
    void SetUp() override { state->prepare (1000.0); }

    // Sends one block through side 0 of input 0. The state keeps its delay line between calls, so
    // consecutive runs form one continuous signal. With nullSource the input's values are ignored
    // and only its size counts, as the block length. The output starts at 99 so that a sample left
    // unwritten shows up.
    std::vector<float> run (const std::vector<float>& input, bool nullSource = false)
    {
        std::vector<float> output (input.size(), 99.0f);
        state->processInputStage (0, nullSource ? nullptr : input.data(), output.data(), (int)input.size(), 0);
        return output;
    }

    std::unique_ptr<EngineMixState> state = makeState();
};

TEST_F (InputStage, trimsDelaysAndInvertsAsConfigured)
{
    struct Case
    {
        float trimDb, delayMs;
        bool inverted;
        std::vector<float> expected;
    };

    const std::vector<float> input{1.0f, 0.5f, -0.25f, 0.0f, 0.0f};
    // Twice the level, computed by way of dB as the trim is, since 20 * log10(2) dB need not come
    // back as exactly 2 in float.
    const auto two = std::pow (10.0f, 20.0f * std::log10 (2.0f) / 20.0f);

    // A fractional delay mixes two neighbouring samples. For 1.25 ms, sample 2 is 0.75 * 0.5 +
    // 0.25 * 1.0 = 0.625, and the inverted polarity makes it -0.625.
    const Case cases[]{
        {0.0f, 0.0f, false, {1.0f, 0.5f, -0.25f, 0.0f, 0.0f}},
        {0.0f, 0.0f, true, {-1.0f, -0.5f, 0.25f, -0.0f, -0.0f}},
        {20.0f * std::log10 (2.0f), 0.0f, false, {two, 0.5f * two, -0.25f * two, 0.0f, 0.0f}},
        {0.0f, 2.0f, false, {0.0f, 0.0f, 1.0f, 0.5f, -0.25f}},
        // Half a sample: the average of the current and the previous sample.
        {0.0f, 0.5f, false, {0.5f, 0.75f, 0.125f, -0.125f, 0.0f}},
        {0.0f, 1.25f, true, {0.0f, -0.75f, -0.625f, 0.0625f, 0.0625f}},
        {-120.0f, 0.0f, false, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };

    for (const auto& c : cases)
    {
        state->prepare (1000.0);
        state->trimDb[0] = c.trimDb;
        state->delayMs[0] = c.delayMs;
        state->polarity[0] = c.inverted;
        const auto output = run (input);

        for (size_t k = 0; k < input.size(); ++k)
            EXPECT_NEAR (output[k], c.expected[k], 1.0e-6f) << "trim " << c.trimDb << " delay " << c.delayMs << " k " << k;
    }
}

TEST_F (InputStage, delayedTailCrossesBlocksAndPlaysOutOnSilence)
{
    // Longer than the block of 4, so the impulse at sample 0 is due at sample 6, which is index 2
    // of the second block.
    state->delayMs[0] = 6.0f;
    const auto first = run ({1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ (first, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));

    // The source goes away (null): the line keeps running on silence.
    const auto second = run ({0.0f, 0.0f, 0.0f, 0.0f}, true);
    EXPECT_EQ (second, (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
}

TEST_F (InputStage, longestDelayIsFiveHundredMilliseconds)
{
    state->delayMs[0] = 500.0f;
    // The block of 600 is longer than the line's 502 samples, so the line wraps within a single
    // call. The impulse at 10 must come out once, at 510, and nowhere else.
    std::vector<float> input (600, 0.0f);
    input[10] = 1.0f;
    const auto output = run (input);

    for (size_t k = 0; k < output.size(); ++k)
        EXPECT_EQ (output[k], k == 510 ? 1.0f : 0.0f) << k;
}

TEST_F (InputStage, nonFiniteDelayPassesTheSignalUndelayed)
{
    // NaN and infinity cannot be turned into a read position, so they count as no delay. The
    // second run would show the first run's samples if the line were still read at some offset.
    state->delayMs[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (run ({0.5f, 0.25f}), (std::vector<float>{0.5f, 0.25f}));
    state->delayMs[0] = std::numeric_limits<float>::infinity();
    EXPECT_EQ (run ({0.5f, 0.25f}), (std::vector<float>{0.5f, 0.25f}));
}

TEST_F (InputStage, sidesHaveTheirOwnLines)
{
    state->delayMs[0] = 1.0f;
    std::vector<float> left{1.0f, 0.0f}, right{0.5f, 0.0f}, outLeft (2), outRight (2);
    // Both sides share the delay setting but not the memory. In a common line the right side would
    // pick up samples the left side had just written; its first output must be 0 and its second
    // its own 0.5.
    state->processInputStage (0, left.data(), outLeft.data(), 2, 0);
    state->processInputStage (0, right.data(), outRight.data(), 2, 1);
    EXPECT_EQ (outLeft, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ (outRight, (std::vector<float>{0.0f, 0.5f}));
}

// The line is 502 samples at 1000 Hz: blocks of up to 600 samples wrap it and
// outrun the longest delays' read positions. Every output sample must equal
// the one computed straight from the input's history, bit for bit.
TEST_F (InputStage, matchesTheSampleBySampleDelayAcrossLineWrapsAndLongBlocks)
{
    // A fixed seed gives the same signal on each run, so a failure can be repeated.
    juce::Random random (9);
    std::vector<float> input (1500);

    for (auto& sample : input)
        sample = random.nextFloat() * 2.0f - 1.0f;

    // The sizes must add up to the input's 1500 samples, because start walks through input and
    // output by them: 7 + 300 + 600 + 1 + 592.
    const int blocks[]{7, 300, 600, 1, 592};
    const float delays[]{0.0f, 0.5f, 1.0f, 100.25f, 400.0f, 499.5f, 500.0f};

    for (const auto delayMs : delays)
    {
        // Prepared anew for each delay: the expected history before sample 0 is silence, so
        // nothing of the previous pass may remain in the line.
        state->prepare (1000.0);
        state->trimDb[0] = 6.0f;
        state->delayMs[0] = delayMs;
        state->polarity[0] = true;
        const auto t = std::pow (10.0f, 6.0f / 20.0f);
        // Splits the delay into whole samples and a remainder: 100.25 gives 100 and 0.25, so the
        // output mixes 0.75 of the sample 100 back with 0.25 of the one 101 back.
        const auto whole = (int)delayMs;
        const auto r = delayMs - (float)whole;
        auto trimmed = [&] (int k) { return k < 0 ? 0.0f : t * input[(size_t)k]; };

        std::vector<float> output (input.size());
        size_t start = 0;

        for (const auto n : blocks)
        {
            state->processInputStage (0, input.data() + start, output.data() + start, n, 0);
            start += (size_t)n;
        }

        for (int k = 0; k < (int)input.size(); ++k)
        {
            // The comparison is exact, so the order of operations is part of the contract: trim
            // first, then the mix of the two samples, then the sign. Another order could round
            // differently in the last bit.
            const auto expected =
                r == 0.0f ? trimmed (k - whole) * -1.0f : (r * trimmed (k - whole - 1) + (1.0f - r) * trimmed (k - whole)) * -1.0f;
            ASSERT_EQ (output[(size_t)k], expected) << "delay " << delayMs << " sample " << k;
        }
    }
}
