/*
 * Drives the wide band kernels through an overflow in one band's detector and checks that the
 * damage stays there. A fixture builds the detectors, input and output buffers and ties them
 * together in one run description. One test compares a kernel with a scalar model of each lane,
 * first by the soloed output and then by the final filter states. The other runs identical
 * fixtures at two widths and compares the raw bytes they leave. In both, the width limit must be
 * set before the kernels are chosen.
 */
#include "KernelWidth.h"
#include "VantorWideKernels.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace eqtest;

namespace
{
constexpr int numSamples = 16;
constexpr int numBands = VantorWideKernels::numBands;

// Six band-pass detectors in lanes, one of them (band 2) on the edge of
// overflow with a feedback that doubles it: its second output is infinite.
struct BlowUpRun
{
    std::array<RampedBiquadSection<2>, numBands> sections;
    VantorSectionLanes detectors;
    VantorWideKernels::BlockLanes block;
    VantorWideKernels::StateLanes state{};
    std::vector<VantorWideKernels::Frame> dry, side, soloSum;
    std::array<std::array<double, numSamples>, numBands> mixes{};
    std::array<double*, numBands> mixPointers{};
    // With band 2 alone soloed, soloSum can be compared directly with the model of that band's two
    // lanes.
    bool solo[numBands]{false, false, true, false, false, false};
    // Holds pointers into this object's own members, so the fixture must stay where it was built:
    // a copy would still point at the original.
    VantorWideKernels::BandRun run{};

    BlowUpRun()
    {
        RampedBiquadSection<2>* pointers[numBands];
        for (int b = 0; b < numBands; ++b)
        {
            sections[(size_t)b].setTarget (designBiquad (BiquadType::bandPass, 48000.0, 200.0 * (b + 1), 2.0, 0.0));
            pointers[b] = &sections[(size_t)b];
        }
        detectors.load (pointers, numBands, 8);
        // Band b takes lanes 2b and 2b + 1, so band 2 has lanes 4 and 5. The first output is about
        // 1.7e308, still below the largest double, near 1.797e308. Fed back with -2 it makes the
        // next s1 about 3.4e308, which is infinite, and so is the second output. These edits must
        // follow load, which fills the lanes.
        for (int c = 0; c < 2; ++c)
        {
            detectors.s1[4 + c] = 1.7e308;
            detectors.k[3][4 + c] = -2.0;
        }

        block.clear();
        for (int b = 0; b < numBands; ++b)
            block.set (b, VantorBandState::GainComputer::make (-30.0, 4.0, 6.0, -12.0), true, 0.9, 0.999, true, false);
        for (int b = 0; b < numBands; ++b)
            state.holdLength[b] = 5.0;

        juce::Random random (7);
        for (int n = 0; n < numSamples; ++n)
            dry.push_back ({0.5 * random.nextDouble() - 0.25, 0.5 * random.nextDouble() - 0.25});
        side = soloSum = std::vector<VantorWideKernels::Frame> ((size_t)numSamples);
        for (int b = 0; b < numBands; ++b)
            mixPointers[(size_t)b] = mixes[(size_t)b].data();

        run = {&block, &state, &detectors, dry.data(), side.data(), solo, true, true, soloSum.data(), mixPointers.data(), 1, 0.01, 0.2};
    }
};

// The section's arithmetic on one lane, with its blow-up rule.
struct LaneModel
{
    // k holds the feedforward terms b0, b1, b2 and then the feedback terms a1, a2.
    double k[5], s1, s2;

    double process (double x)
    {
        const auto y = k[0] * x + s1;
        if (!std::isfinite (y))
        {
            s1 = s2 = 0.0;
            return 0.0;
        }
        // Reached only with a finite y. On a blow-up the update is skipped, so that sample's input
        // leaves no trace in the state.
        s1 = k[1] * x - k[3] * y + s2;
        s2 = k[2] * x - k[4] * y;
        return y;
    }
};
} // namespace

// The wide band kernels check their detectors once per run and run again
// sample by sample when one blew up: the blown-up band gives one silent sample
// and starts afresh, the others go on untouched, and every width agrees.
class VantorBandKernelAtWidth : public testing::TestWithParam<Width>
{
};

TEST_P (VantorBandKernelAtWidth, ADetectorBlowingUpMidRunGivesSilenceAndAFreshStartOnItsLanesAlone)
{
    if (GetParam() == Width::sse2)
        GTEST_SKIP() << "the SSE2 pairs run RampedBiquadSection<2>, tested on its own";
    if (!VantorWideKernels::machineRuns (GetParam()))
        GTEST_SKIP() << "this machine has no " << VantorWideKernels::describe (GetParam());

    BlowUpRun fixture;
    // Copied before the kernels run, since they advance the detectors in place.
    std::array<LaneModel, 2 * numBands> model;
    for (int l = 0; l < 2 * numBands; ++l)
        model[(size_t)l] = {{fixture.detectors.k[0][l], fixture.detectors.k[1][l], fixture.detectors.k[2][l], fixture.detectors.k[3][l],
                             fixture.detectors.k[4][l]},
                            fixture.detectors.s1[l],
                            fixture.detectors.s2[l]};

    const WidthLimit limit (GetParam());
    const auto kernels = VantorWideKernels::choose();
    ASSERT_EQ (kernels.width, GetParam());
    // The blow-up at sample 1 falls in the first call; the second must carry on at sample 6 from
    // the states the first one left.
    kernels.bands (fixture.run, 0, 6);
    kernels.bands (fixture.run, 6, numSamples);

    for (int n = 0; n < numSamples; ++n)
    {
        double expected[2 * numBands];
        for (int l = 0; l < 2 * numBands; ++l)
            expected[l] = model[(size_t)l].process (fixture.dry[(size_t)n][(size_t)(l % 2)]);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (fixture.soloSum[(size_t)n][(size_t)c], expected[4 + c]) << "sample " << n << ", channel " << c;
        // Confirms that the fixture really overflows on the second sample; without that the
        // comparison could pass with no blow-up tested.
        if (n == 1)
        {
            EXPECT_EQ (expected[4], 0.0);
        }
    }

    // Lanes 4 and 5 were compared above; the final states cover the other lanes as well. A healthy
    // lane advanced twice by the repeated run would differ here.
    for (int l = 0; l < 2 * numBands; ++l)
    {
        EXPECT_EQ (fixture.detectors.s1[l], model[(size_t)l].s1) << "lane " << l;
        EXPECT_EQ (fixture.detectors.s2[l], model[(size_t)l].s2) << "lane " << l;
    }
    for (int b = 0; b < numBands; ++b)
    {
        EXPECT_TRUE (std::isfinite (fixture.state.envelope[b])) << "band " << b;
        EXPECT_TRUE (std::isfinite (fixture.state.changeDb[b])) << "band " << b;
    }
}

// The same run at AVX2 and AVX-512 leaves the same bits everywhere.
TEST (VantorBandKernel, BlownUpRunGivesTheSameBitsAtEveryWideWidth)
{
    if (!VantorWideKernels::machineRuns (Width::avx512))
        GTEST_SKIP() << "this machine has no AVX-512: nothing to compare AVX2 with";

    const auto runAt = [] (Width width)
    {
        // Ends with the lambda, so the next width starts without this limit. The fixture lives on
        // the heap, which keeps the pointers in its run valid after the return.
        const WidthLimit limit (width);
        auto fixture = std::make_unique<BlowUpRun>();
        VantorWideKernels::choose().bands (fixture->run, 0, numSamples);
        return fixture;
    };
    const auto a = runAt (Width::avx2);
    const auto b = runAt (Width::avx512);
    EXPECT_EQ (std::memcmp (&a->state, &b->state, sizeof a->state), 0);
    // The kernels' sixteen detector lanes (the rest of the lanes are never loaded).
    EXPECT_EQ (std::memcmp (a->detectors.s1, b->detectors.s1, 16 * sizeof (double)), 0);
    EXPECT_EQ (std::memcmp (a->detectors.s2, b->detectors.s2, 16 * sizeof (double)), 0);
    EXPECT_EQ (std::memcmp (a->soloSum.data(), b->soloSum.data(), sizeof (VantorWideKernels::Frame) * numSamples), 0);
    EXPECT_EQ (std::memcmp (a->mixes.data(), b->mixes.data(), sizeof a->mixes), 0);
}

INSTANTIATE_TEST_SUITE_P (Widths, VantorBandKernelAtWidth, allWidths, widthName);
