// The block loops at every vector width this processor runs against the SSE2
// baseline: every output bit equal, across sizes and offsets that leave every
// kind of tail, and the peak's answer equal wherever a NaN sits.

#include "BlockOps.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
constexpr int maxSamples = 1100;
const float quietNaN = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

struct Size
{
    int samples, offset;
};

const Size sizes[] = {{0, 0},   {1, 0},    {3, 1},   {7, 0},   {8, 3},   {15, 0},  {16, 1},   {17, 0},
                      {31, 2},  {32, 0},   {33, 5},  {63, 0},  {64, 7},  {65, 0},  {100, 3},  {127, 1},
                      {128, 0}, {129, 11}, {511, 0}, {512, 0}, {512, 1}, {513, 0}, {1024, 0}, {1037, 3}};

// Ordinary, tiny (subnormal), huge, infinite and signed-zero samples.
std::vector<float> signal (int seed)
{
    juce::Random random (seed);
    std::vector<float> data (maxSamples);

    for (auto& sample : data)
        sample = random.nextFloat() * 2.0f - 1.0f;

    data[5] = 1.0e-40f;
    data[70] = 3.0e38f;
    data[130] = -infinity;
    data[10] = -0.0f;
    return data;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

// Every loop of one kernel set over one size; the outputs in one list.
std::vector<float> runAll (const blockOps::Kernels& kernels, const Size& size)
{
    const auto a = signal (1), b = signal (2);
    const auto* x = a.data() + size.offset;
    const auto* y = b.data() + size.offset;
    std::vector<float> out;

    const auto take = [&] (auto&& loop)
    {
        std::vector<float> destination ((size_t)size.samples + 1, 7.0f); // the sample after the block stays
        loop (destination.data());
        out.insert (out.end(), destination.begin(), destination.end());
    };

    take ([&] (float* d) { kernels.scale (d, x, 0.3f, size.samples); });
    take ([&] (float* d) { kernels.scale (d, x, -1.0f, size.samples); });
    take ([&] (float* d) { kernels.average (d, x, y, size.samples); });
    take ([&] (float* d) { kernels.interpolate (d, x, x + 1, 0.37f, 1.0f, size.samples); });
    take ([&] (float* d) { kernels.interpolate (d, x, y, 0.9f, -1.0f, size.samples); });

    std::vector<float> inPlace (x, x + size.samples);
    kernels.scale (inPlace.data(), inPlace.data(), 1.7f, size.samples);
    out.insert (out.end(), inPlace.begin(), inPlace.end());
    out.push_back (kernels.peak (x, size.samples));
    return out;
}

template <typename Check> void forEachWiderWidth (Check&& check)
{
    const auto widest = vectorWidth::supported();

    if (widest == VectorWidth::sse2)
        GTEST_SKIP() << "this processor has neither AVX2 nor AVX-512: only the baseline runs here";

    for (const auto width : {VectorWidth::avx2, VectorWidth::avx512})
    {
        if ((int)width > (int)widest)
        {
            std::cout << "AVX-512 not on this processor: its half is not run\n";
            continue;
        }

        check (width, width == VectorWidth::avx2 ? "AVX2" : "AVX-512");
    }
}
} // namespace

TEST (BlockOps, baselineDoesThePlainArithmeticOfEachSample)
{
    const auto& base = blockOps::forWidth (VectorWidth::sse2);
    const auto a = signal (1), b = signal (2);
    std::vector<float> out (maxSamples);

    base.interpolate (out.data(), a.data(), b.data(), 0.37f, -1.0f, 1037);

    for (int k = 0; k < 1037; ++k)
        ASSERT_EQ (bitsOf (out[(size_t)k]), bitsOf ((0.37f * a[(size_t)k] + (1.0f - 0.37f) * b[(size_t)k]) * -1.0f)) << k;

    EXPECT_EQ (base.peak (a.data(), 1037), infinity);
    EXPECT_EQ (base.peak (a.data() + 200, 800),
               [&]
               {
                   auto top = 0.0f;
                   for (int k = 200; k < 1000; ++k)
                       top = std::max (top, std::abs (a[(size_t)k]));
                   return top;
               }());
    EXPECT_EQ (base.peak (a.data(), 0), 0.0f);
}

TEST (BlockOps, everyWiderVectorSetGivesTheBaselineBits)
{
    const auto& base = blockOps::forWidth (VectorWidth::sse2);

    forEachWiderWidth (
        [&] (VectorWidth width, const char* name)
        {
            for (const auto& size : sizes)
                EXPECT_TRUE (sameBits (runAll (blockOps::forWidth (width), size), runAll (base, size)))
                    << name << ", " << size.samples << " samples from " << size.offset;
        });
}

// With a NaN in the block the SSE2 peak's answer depends on which of its
// sixteen lanes the NaN falls in and what follows it: the wide peaks must give
// that same answer wherever the NaN sits.
TEST (BlockOps, peakWithNaNsAnswersLikeTheBaselineAtEveryWidth)
{
    const auto& base = blockOps::forWidth (VectorWidth::sse2);
    const int positions[][3] = {{0, -1, -1},  {5, -1, -1},   {15, -1, -1},  {16, -1, -1},  {31, -1, -1}, {40, -1, -1}, {63, -1, -1},
                                {64, -1, -1}, {100, -1, -1}, {500, -1, -1}, {511, -1, -1}, {3, 19, -1},  {17, 33, 34}, {1, 2, 507}};

    forEachWiderWidth (
        [&] (VectorWidth width, const char* name)
        {
            for (const auto& nans : positions)
                for (const auto samples : {17, 100, 129, 512, 517})
                {
                    auto data = signal (3);
                    data[300] = 50.0f; // a peak the NaN may hide in the baseline

                    for (const auto at : nans)
                        if (at >= 0)
                            data[(size_t)at] = at % 2 == 0 ? quietNaN : -quietNaN;

                    EXPECT_EQ (bitsOf (blockOps::forWidth (width).peak (data.data(), samples)), bitsOf (base.peak (data.data(), samples)))
                        << name << ", " << samples << " samples, NaN at " << nans[0] << " " << nans[1] << " " << nans[2];
                }
        });
}
