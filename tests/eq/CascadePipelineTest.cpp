#include "KernelWidth.h"
#include "VantorCascadePipeline.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstring>
#include <limits>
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

// The signal path's longest common layout: two high-pass sections (the last
// crossfading from the dry input), six bands crossfading from their inputs,
// two low-pass sections carrying their input to the last: three groups of
// wide lanes, the last with two idle stages.
struct TenStages
{
    static constexpr int numStages = 10;
    std::array<RampedBiquadSection<2>, numStages> sections;
    VantorCascadePipeline pipeline;

    explicit TenStages (VantorWideKernels::CascadeKernel kernel)
    {
        pipeline.useKernel (kernel);
        for (int k = 0; k < numStages; ++k)
        {
            const auto from = k == 1 ? From::dry : k < 2 ? From::nothing : k < 8 ? From::input : k == 9 ? From::carried : From::nothing;
            pipeline.addStage (sections[(size_t)k], from, k == 8);
        }
    }
};

// How the stages' targets move from one design point to the next.
struct TargetMoves
{
    const char* name;
    BiquadCoefficients (*design) (int stage, int point); // point counts on across chunks
    bool mixesMove;                                      // else every mix stays exactly 1
};

BiquadCoefficients bandDesign (int stage, int point, double gainDb)
{
    return designBiquad (BiquadType::peaking, 48000.0, 150.0 * (stage + 1), 0.8, gainDb);
}

const TargetMoves targetMoves[] = {
    {"settled targets", [] (int k, int) { return bandDesign (k, 0, 2.0 - k); }, false},
    {"every band's target moves at every point", [] (int k, int p) { return bandDesign (k, p, k >= 2 && k < 8 ? std::sin (0.7 * p + k) * 6.0 : 1.0); },
     false},
    {"every stage's target moves, mixes moving",
     [] (int k, int p) { return bandDesign (k, p, std::cos (0.3 * p + k) * 4.0); }, true},
    // Equal under ==, so no glide may start, though the bits differ.
    {"targets differing only in the sign of zero",
     [] (int k, int p)
     {
         auto c = bandDesign (k, 0, 3.0);
         c.b2 = p % 2 == 0 ? 0.0 : -0.0;
         return c;
     },
     false},
    // Never equal to itself: a glide starts again at every point; the band
    // outputs silence and restarts on every sample, as the sections do.
    {"a target holding a NaN",
     [] (int k, int p)
     {
         auto c = bandDesign (k, p, 2.0);
         if (k == 5 && p >= 3)
             c.a2 = std::numeric_limits<double>::quiet_NaN();
         return c;
     },
     false},
    // Some stages hold one target for a few points, then move: glides start
    // in one group while the others stand.
    {"stages moving at different points", [] (int k, int p) { return bandDesign (k, p, (p / (1 + k % 3)) % 2 == 0 ? 3.0 : -5.0); }, true},
};

// Chunks of odd sizes, design points every 16 samples of the run: glides run
// over chunk ends, and each chunk fills and drains its pipeline.
void runChunks (TenStages& chain, const TargetMoves& moves, std::vector<Frame>& out)
{
    juce::Random random (11);
    int sample = 0, point = 0;
    for (const int numSamples : {100, 37, 128, 1, 90})
    {
        std::vector<Frame> dry ((size_t)numSamples), wet ((size_t)numSamples);
        for (auto& f : dry)
            f = {random.nextDouble() - 0.5, random.nextDouble() - 0.5};

        std::vector<int> designPoints;
        for (int n = 0; n < numSamples; ++n)
            if ((sample + n) % 16 == 0)
            {
                for (int k = 0; k < TenStages::numStages; ++k)
                    chain.pipeline.target (k, (int)designPoints.size()) = moves.design (k, point);
                designPoints.push_back (n);
                ++point;
            }

        for (int k = 0; k < TenStages::numStages; ++k)
        {
            for (int n = 0; n < numSamples; ++n)
                chain.pipeline.mixesOf (k)[n * VantorCascadePipeline::mixStride] =
                    moves.mixesMove && (k == 1 || (k >= 2 && k < 8) || k == 9) ? 0.5 + 0.4 * std::sin (0.05 * (sample + n) + k) : 1.0;
            chain.pipeline.setMixesOne (k, !moves.mixesMove);
        }

        chain.pipeline.run (dry.data(), wet.data(), numSamples, designPoints.data(), (int)designPoints.size());
        out.insert (out.end(), wet.begin(), wet.end());
        sample += numSamples;
    }
}
} // namespace

// The wide kernel on three groups of lanes against the pipeline's own SSE2
// stages, over several chunks and every kind of target change: the same
// output bits, and every section left with the same coefficients, target
// and glide.
TEST (VantorCascadePipeline, WideKernelsMatchTheSse2StagesAcrossGroupsAndChunks)
{
    for (const auto width : {Width::avx2, Width::avx512})
    {
        if (!VantorWideKernels::machineRuns (width))
            continue;
        const WidthLimit limit (width);
        for (const auto& moves : targetMoves)
        {
            SCOPED_TRACE (testing::Message() << VantorWideKernels::describe (width) << ", " << moves.name);
            TenStages wide (VantorWideKernels::choose().cascade), plain (nullptr);
            ASSERT_NE (VantorWideKernels::choose().cascade, nullptr);
            std::vector<Frame> wideOut, plainOut;
            runChunks (wide, moves, wideOut);
            runChunks (plain, moves, plainOut);

            ASSERT_EQ (wideOut.size(), plainOut.size());
            for (size_t n = 0; n < wideOut.size(); ++n)
                ASSERT_EQ (std::memcmp (wideOut[n].data(), plainOut[n].data(), sizeof (Frame)), 0)
                    << "sample " << n << ": " << wideOut[n][0] << " against " << plainOut[n][0];
            for (size_t k = 0; k < wide.sections.size(); ++k)
            {
                const auto &a = wide.sections[k], &b = plain.sections[k];
                const auto ac = a.getCurrent(), bc = b.getCurrent();
                EXPECT_EQ (std::memcmp (&ac, &bc, sizeof ac), 0) << "section " << k << "'s coefficients";
                EXPECT_EQ (std::memcmp (&a.getTarget(), &b.getTarget(), sizeof (BiquadCoefficients)), 0) << "section " << k << "'s target";
                EXPECT_EQ (a.getRampRemaining(), b.getRampRemaining()) << "section " << k;
                EXPECT_EQ (a.isInitialised(), b.isInitialised()) << "section " << k;
            }
        }
    }
}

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
