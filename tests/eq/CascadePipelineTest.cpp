#include "KernelWidth.h"
#include "VantorCascadePipeline.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstring>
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

using Design = BiquadCoefficients (*) (int stage, int point);

struct Outputs
{
    std::vector<Frame> piped, reference;
    std::vector<BiquadCoefficients> pipedEnd, referenceEnd;
    int silencedBlowUps = 0; // samples where the reference's second section restarted
};

// A high-pass end crossfading from the dry input, a band crossfading from its
// own input, a two-section low-pass carrying its input to its end, with new
// targets arriving mid-chunk and every mix moving: one chunk through the
// pipeline and through the same sections sample by sample.
Outputs runPipelineAndReference (Design design)
{
    constexpr int numSamples = 100;
    const std::vector<int> designPoints{0, 13, 29, 45, 61, 77, 93};
    std::vector<Frame> dry ((size_t)numSamples);
    std::vector<double> hpMix ((size_t)numSamples), bandMix ((size_t)numSamples), lpMix ((size_t)numSamples);
    juce::Random random (3);
    Outputs result;
    result.piped.resize ((size_t)numSamples);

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
            pipeline.target (k, (int)p) = design (k, (int)p);

    pipeline.run (dry.data(), result.piped.data(), numSamples, designPoints.data(), (int)designPoints.size());

    size_t point = 0;
    for (int n = 0; n < numSamples; ++n)
    {
        if (point < designPoints.size() && designPoints[point] == n)
        {
            for (int k = 0; k < 4; ++k)
                reference.sections[(size_t)k].setTarget (design (k, (int)point));
            ++point;
        }

        const auto x = dry[(size_t)n];
        auto h = x;
        reference.sections[0].process (h.data());
        Frame m;
        VantorCascadePipeline::crossfade (m, x, h, hpMix[(size_t)n]);
        auto e = m;
        reference.sections[1].process (e.data());
        result.silencedBlowUps += e[0] == 0.0 && m[0] != 0.0 ? 1 : 0;
        VantorCascadePipeline::crossfade (m, m, e, bandMix[(size_t)n]);
        auto l = m;
        reference.sections[2].process (l.data());
        reference.sections[3].process (l.data());
        VantorCascadePipeline::crossfade (m, m, l, lpMix[(size_t)n]);
        result.reference.push_back (m);
    }

    for (int k = 0; k < 4; ++k)
    {
        result.pipedEnd.push_back (pipelined.sections[(size_t)k].getCurrent());
        result.referenceEnd.push_back (reference.sections[(size_t)k].getCurrent());
    }
    return result;
}

void expectSameBits (const Outputs& o)
{
    for (size_t n = 0; n < o.reference.size(); ++n)
        ASSERT_EQ (std::memcmp (o.piped[n].data(), o.reference[n].data(), sizeof (Frame)), 0)
            << "sample " << n << ": " << o.piped[n][0] << " against " << o.reference[n][0];
    EXPECT_EQ (o.pipedEnd, o.referenceEnd);
}

// From the design point at sample 45 on, the band section gets a huge gain and
// a pole far outside the unit circle: its state overflows within a sample or
// two, over and over, in the middle of the chunk.
BiquadCoefficients blowsUpMidChunk (int stage, int point)
{
    if (stage == 1 && point >= 3)
        return {1.0e300, 0.0, 0.0, -1.0e10, 0.0};
    return designFor (stage, point);
}
} // namespace

// The pipeline must give exactly what the same sections give sample by
// sample, at each register width.
class VantorCascadePipelineAtWidth : public testing::TestWithParam<Width>
{
};

TEST_P (VantorCascadePipelineAtWidth, MatchesTheSamePerSampleChainBitForBit)
{
    if (!VantorWideKernels::machineRuns (GetParam()))
        GTEST_SKIP() << "this machine has no " << VantorWideKernels::describe (GetParam());
    const WidthLimit limit (GetParam());

    const auto o = runPipelineAndReference (designFor);
    EXPECT_EQ (o.silencedBlowUps, 0);
    expectSameBits (o);
}

// A section that blows up mid-chunk outputs silence and starts again on the
// very sample it would in the per-sample chain, and everything after it too.
TEST_P (VantorCascadePipelineAtWidth, SectionBlowingUpMidChunkIsSilencedOnTheSameSamples)
{
    if (!VantorWideKernels::machineRuns (GetParam()))
        GTEST_SKIP() << "this machine has no " << VantorWideKernels::describe (GetParam());
    const WidthLimit limit (GetParam());

    const auto o = runPipelineAndReference (blowsUpMidChunk);
    EXPECT_GT (o.silencedBlowUps, 5);
    expectSameBits (o);
}

INSTANTIATE_TEST_SUITE_P (Widths, VantorCascadePipelineAtWidth, allWidths, widthName);
