// The sums at every vector width this processor runs against the SSE2
// baseline and the plain one-tap-after-another loop: every output bit equal,
// across block sizes that leave every kind of tail.

#include "MixSums.h"
#include "io/VectorWidth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr int numSources = 40;
constexpr int maxSamples = 1100;

// Sources with ordinary, tiny (subnormal), huge and non-finite samples, and
// the targets of one stage: replacing and accumulating ones, long and short
// tap lists, zero gains and a target with no tap at all.
struct Stage
{
    Stage()
    {
        juce::Random random (17);

        for (auto& source : sources)
        {
            source.resize (maxSamples);

            for (auto& sample : source)
                sample = random.nextFloat() * 2.0f - 1.0f;
        }

        sources[3][5] = 1.0e-40f;
        sources[4][70] = 3.0e38f;
        sources[5][130] = std::numeric_limits<float>::infinity();
        sources[6][200] = std::numeric_limits<float>::quiet_NaN();
        sources[7][10] = -0.0f;

        for (int t = 0; t < numTargets; ++t)
            for (int k = 0; k < maxSamples; ++k)
                initial[t].push_back (random.nextFloat() - 0.5f);

        for (int t = 0; t < numTargets; ++t)
        {
            auto& list = taps[t];
            const auto count = t == 2 ? 0 : t == 3 ? 1 : 1 + random.nextInt (numSources);

            for (int i = 0; i < count; ++i)
                list.push_back ({random.nextInt (numSources), i % 7 == 3 ? 0.0f : random.nextFloat() * 1.7f});
        }
    }

    // Runs the stage on fresh targets with kernels no wider than width.
    std::vector<std::vector<float>> run (VectorWidth width, int numSamples, int offset) const
    {
        vectorWidth::limitTo (width);
        auto sums = std::make_unique<MixSums> (numTargets, numTargets * numSources);
        vectorWidth::limitTo (VectorWidth::avx512);

        auto out = initial;
        sums->clear();

        for (int t = 0; t < numTargets; ++t)
        {
            sums->beginTarget (out[(size_t)t].data() + offset, t % 2 == 1);

            for (const auto& tap : taps[t])
                sums->add (sources[(size_t)tap.source].data() + offset, tap.gain);
        }

        sums->run (numSamples);
        return out;
    }

    // Each sample as the taps add one after the other.
    std::vector<std::vector<float>> plain (int numSamples, int offset) const
    {
        auto out = initial;

        for (int t = 0; t < numTargets; ++t)
            for (int k = offset; k < offset + numSamples; ++k)
            {
                auto sum = t % 2 == 1 ? out[(size_t)t][(size_t)k] : 0.0f;

                for (const auto& tap : taps[t])
                    if (tap.gain != 0.0f)
                        sum += sources[(size_t)tap.source][(size_t)k] * tap.gain;

                out[(size_t)t][(size_t)k] = sum;
            }

        return out;
    }

    struct Tap
    {
        int source;
        float gain;
    };

    static constexpr int numTargets = 9;
    std::vector<float> sources[numSources];
    std::vector<std::vector<float>> initial = std::vector<std::vector<float>> ((size_t)numTargets);
    std::vector<Tap> taps[numTargets];
};

bool sameBits (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    for (size_t t = 0; t < a.size(); ++t)
        if (std::memcmp (a[t].data(), b[t].data(), sizeof (float) * a[t].size()) != 0)
            return false;

    return true;
}

// Block sizes around every vector and tile edge, some from an odd address.
struct Size
{
    int samples;
    int offset;
};

const Size sizes[]{{1, 0},  {3, 1},   {4, 0},   {7, 0},   {15, 3},  {16, 0},  {17, 0},  {31, 0},  {33, 1},  {63, 0},   {64, 0},
                   {65, 2}, {100, 0}, {127, 5}, {128, 0}, {129, 0}, {200, 7}, {511, 0}, {512, 0}, {512, 1}, {1024, 0}, {1037, 3}};
} // namespace

TEST (MixSums, baselineAddsEveryTapInOrderLikeThePlainLoop)
{
    const Stage stage;

    for (const auto size : sizes)
        EXPECT_TRUE (sameBits (stage.run (VectorWidth::sse2, size.samples, size.offset), stage.plain (size.samples, size.offset)))
            << size.samples << " samples from " << size.offset;
}

TEST (MixSums, everyWiderVectorSetGivesTheBaselineBits)
{
    const auto widest = vectorWidth::supported();

    if (widest == VectorWidth::sse2)
        GTEST_SKIP() << "this processor has neither AVX2 nor AVX-512: only the baseline runs here";

    const Stage stage;

    for (const auto width : {VectorWidth::avx2, VectorWidth::avx512})
    {
        if ((int)width > (int)widest)
        {
            std::cout << "AVX-512 not on this processor: its half is not run\n";
            continue;
        }

        for (const auto size : sizes)
            EXPECT_TRUE (sameBits (stage.run (width, size.samples, size.offset), stage.run (VectorWidth::sse2, size.samples, size.offset)))
                << (width == VectorWidth::avx2 ? "AVX2, " : "AVX-512, ") << size.samples << " samples from " << size.offset;
    }
}

TEST (MixSums, silentTargetsAreFilledAndAccumulatingTargetsWithoutTapsKeepTheirSamples)
{
    std::vector<float> silent (100, 7.0f), kept (100, 7.0f);
    MixSums sums (2, 4);
    sums.clear();
    sums.beginTarget (silent.data(), false);
    sums.beginTarget (kept.data(), true);
    sums.add (silent.data(), 0.0f);
    EXPECT_FALSE (sums.targetHasTaps());
    sums.run (99);

    for (int k = 0; k < 99; ++k)
    {
        EXPECT_EQ (silent[(size_t)k], 0.0f);
        EXPECT_EQ (kept[(size_t)k], 7.0f);
    }

    EXPECT_EQ (silent[99], 7.0f); // past the block: untouched
}
