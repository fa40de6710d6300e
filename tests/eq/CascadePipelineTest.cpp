#include "KernelWidth.h"
#include "VantorCascadePipeline.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <vector>

using namespace eqtest;

namespace
{
using Frame = VantorCascadePipeline::Frame;
using From = VantorCascadePipeline::From;

BiquadCoefficients designFor (int stage, int point)
{
    const int types[] = {BiquadType::highPass, BiquadType::peaking, BiquadType::lowShelf, BiquadType::lowPass};
    return designBiquad (types[stage % 4], 48000.0, 200.0 + 700.0 * stage + 90.0 * point, 0.7 + 0.1 * point, -6.0 + 2.5 * stage);
}

struct Chain
{
    std::array<RampedBiquadSection<2>, 4> sections;
};
} // namespace

// A high-pass end crossfading from the dry input, a band crossfading from its
// own input, a two-section low-pass carrying its input to its end: the
// pipeline must give exactly what the same sections give sample by sample,
// with new targets arriving mid-chunk and every mix moving, at each register
// width.
class VantorCascadePipelineAtWidth : public testing::TestWithParam<Width>
{
};

TEST_P (VantorCascadePipelineAtWidth, MatchesTheSamePerSampleChainBitForBit)
{
    if (!VantorWideKernels::machineRuns (GetParam()))
        GTEST_SKIP() << "this machine has no " << VantorWideKernels::describe (GetParam());
    const WidthLimit limit (GetParam());

    constexpr int numSamples = 100;
    const std::vector<int> designPoints{0, 13, 29, 45, 61, 77, 93};
    std::vector<Frame> dry ((size_t)numSamples), piped ((size_t)numSamples);
    std::vector<double> hpMix ((size_t)numSamples), bandMix ((size_t)numSamples), lpMix ((size_t)numSamples);
    juce::Random random (3);

    for (int n = 0; n < numSamples; ++n)
    {
        dry[(size_t)n] = {random.nextDouble() - 0.5, random.nextDouble() - 0.5};
        hpMix[(size_t)n] = n < 40 ? 1.0 : 0.5 + 0.004 * n;
        bandMix[(size_t)n] = n % 30 < 10 ? 0.0 : 1.0 - 0.01 * (n % 7);
        lpMix[(size_t)n] = n > 70 ? 1.0 : 0.3;
    }

    Chain reference, pipelined;
    VantorCascadePipeline pipeline;
    pipeline.useKernel (VantorWideKernels::choose().cascade);
    pipeline.addStage (pipelined.sections[0], From::dry, false);
    pipeline.addStage (pipelined.sections[1], From::input, false);
    pipeline.addStage (pipelined.sections[2], From::nothing, true);
    pipeline.addStage (pipelined.sections[3], From::carried, false);
    for (int n = 0; n < numSamples; ++n)
    {
        pipeline.mixesOf (0)[n * VantorCascadePipeline::mixStride] = hpMix[(size_t)n];
        pipeline.mixesOf (1)[n * VantorCascadePipeline::mixStride] = bandMix[(size_t)n];
        pipeline.mixesOf (3)[n * VantorCascadePipeline::mixStride] = lpMix[(size_t)n];
    }

    for (int k = 0; k < 4; ++k)
        for (size_t p = 0; p < designPoints.size(); ++p)
            pipeline.target (k, (int)p) = designFor (k, (int)p);

    pipeline.run (dry.data(), piped.data(), numSamples, designPoints.data(), (int)designPoints.size());

    size_t point = 0;
    for (int n = 0; n < numSamples; ++n)
    {
        if (point < designPoints.size() && designPoints[point] == n)
        {
            for (int k = 0; k < 4; ++k)
                reference.sections[(size_t)k].setTarget (designFor (k, (int)point));
            ++point;
        }

        const auto x = dry[(size_t)n];
        auto h = x;
        reference.sections[0].process (h.data());
        Frame m;
        VantorCascadePipeline::crossfade (m, x, h, hpMix[(size_t)n]);
        auto e = m;
        reference.sections[1].process (e.data());
        VantorCascadePipeline::crossfade (m, m, e, bandMix[(size_t)n]);
        auto l = m;
        reference.sections[2].process (l.data());
        reference.sections[3].process (l.data());
        VantorCascadePipeline::crossfade (m, m, l, lpMix[(size_t)n]);

        ASSERT_EQ (piped[(size_t)n], m) << "sample " << n;
    }

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (pipelined.sections[(size_t)k].getCurrent(), reference.sections[(size_t)k].getCurrent());
}

INSTANTIATE_TEST_SUITE_P (Widths, VantorCascadePipelineAtWidth, allWidths, widthName);
