/*
 * Exercises a 48-channel float ring that resamples its input while it is read. Playing starts once
 * 2112 frames are queued; from then on the fill above or below 2112 steers the read ratio, and a
 * 64-tap kernel computes the samples between frames. An underrun or an overflow empties the queue,
 * after which a full start fill is needed again. All tests but the kernel one go through a
 * Fixture, which owns the ring and the channel buffers, so pushes and reads run on a single thread
 * in a fixed order.
 */
#include "lan/LanReturnRing.h"

#include <AllocationCounter.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
// 48 planar channels of up to 2048 frames, and a ring on the heap (it is large).
struct Fixture
{
    std::unique_ptr<LanReturnRing> ring = std::make_unique<LanReturnRing>();
    std::vector<std::vector<float>> in = std::vector<std::vector<float>> (48, std::vector<float> (2048));
    std::vector<std::vector<float>> out = std::vector<std::vector<float>> (48, std::vector<float> (2048));
    // These point into the vectors above, so in and out must keep their sizes once the constructor
    // has run.
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;
    // Absolute number of the next frame to push. It advances only when the ring took the block, so
    // the marked pattern stays continuous across refused pushes.
    uint64_t written = 0;

    Fixture()
    {
        for (auto& c : in)
            inPtr.push_back (c.data());
        for (auto& c : out)
            outPtr.push_back (c.data());
    }

    // Steps by 0.0001 per frame and 0.001 per channel, so an output shifted by one frame or taken
    // from the neighbouring channel differs from the expected value. The largest value is below
    // 0.15.
    static float marked (int ch, uint64_t frame) { return (float)(ch + 1) * 0.001f + (float)(frame % 997) * 0.0001f; }

    // Pushes n frames; sample (ch, frame) = marked (ch, frame) unless constant.
    bool push (int n, int rate = 48000, bool constant = false)
    {
        // Overwrites the first n frames of every input channel. A test that needs its own samples
        // has to fill in and call ring->push directly.
        for (int ch = 0; ch < 48; ++ch)
            for (int i = 0; i < n; ++i)
                in[(size_t)ch][(size_t)i] = constant ? (float)(ch + 1) / 64.0f : marked (ch, written + (uint64_t)i);
        const bool ok = ring->push (inPtr.data(), n, rate);
        if (ok)
            written += (uint64_t)n;
        return ok;
    }

    bool read (int n) { return ring->read (outPtr.data(), n); }
};
} // namespace

TEST (LanReturnRing, KernelPhasesHaveUnitGainAndWholeFramePhasesAreImpulses)
{
    auto ring = std::make_unique<LanReturnRing>();
    for (int p = 0; p <= 1024; p += 64)
    {
        // Unit gain at each phase is what lets a constant signal pass unchanged while the fraction
        // moves. Every 64th of the 1024 phase steps is sampled.
        double sum = 0.0;
        for (int k = 0; k < 64; ++k)
            sum += ring->kernelAt (p, k);
        EXPECT_NEAR (sum, 1.0, 1e-6) << p;
    }
    for (int k = 0; k < 64; ++k)
    {
        // Phase 0 picks tap 31 alone and phase 1024 picks tap 32 alone: a full phase turn equals a
        // move by exactly one input frame.
        EXPECT_EQ (ring->kernelAt (0, k), k == 31 ? 1.0f : 0.0f) << k;
        EXPECT_EQ (ring->kernelAt (1024, k), k == 32 ? 1.0f : 0.0f) << k;
    }
    // Half a frame: symmetric about taps 31 and 32.
    EXPECT_NEAR (ring->kernelAt (512, 31), ring->kernelAt (512, 32), 1e-6);
}

TEST (LanReturnRing, WaitsFor2112FramesThenFirstReadIsBitExactWithItsFadeIn)
{
    Fixture f;
    ASSERT_TRUE (f.push (2048));
    // 2048 + 63 = 2111 frames, one short of the start fill. The read still succeeds, but it
    // delivers silence and consumes nothing.
    ASSERT_TRUE (f.push (63));
    ASSERT_TRUE (f.read (256));
    EXPECT_FALSE (f.ring->isPlaying());
    EXPECT_EQ (f.ring->getQueuedFrames(), 2111u); // not advanced
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (f.out[0][(size_t)i], 0.0f);

    ASSERT_TRUE (f.push (1));
    ASSERT_TRUE (f.read (256));
    EXPECT_TRUE (f.ring->isPlaying());
    EXPECT_EQ (f.ring->getRatio(), 1.0);
    EXPECT_EQ (f.ring->getFraction(), 1.0);
    // At ratio 1 and fraction 1 each output is input frame R + 31, faded in over 128 frames.
    for (int ch = 0; ch < 48; ++ch)
        for (int i = 0; i < 256; ++i)
        {
            // The gain climbs by 1/128 per frame: output 0 is scaled by 1/128, output 127 is the
            // first at full level. Exact comparison works because a whole-frame phase passes one
            // input sample through untouched.
            const float fade = std::min ((float)(i + 1) / 128.0f, 1.0f);
            ASSERT_EQ (f.out[(size_t)ch][(size_t)i], Fixture::marked (ch, (uint64_t)(31 + i)) * fade) << ch << " " << i;
        }
    EXPECT_EQ (f.ring->getQueuedFrames(), 2112u - 256u);
}

TEST (LanReturnRing, ConstantInputComesOutUnchangedWhileTheRatioSteers)
{
    Fixture f;
    f.push (2048, 48000, true);
    f.push (1024, 48000, true); // fill above target: the ratio moves off 1
    int reads = 0;
    for (int block = 0; block < 200; ++block)
    {
        // Topping up to 2600 before each read keeps the fill at least 488 above 2112, so the ratio
        // is always pulled upwards and no underrun can occur.
        while (f.ring->getQueuedFrames() < 2600)
            f.push (128, 48000, true);
        ASSERT_TRUE (f.read (256));
        ++reads;
        if (block < 1)
            continue; // fade-in
        for (int ch = 0; ch < 48; ++ch)
            for (int i = 0; i < 256; i += 17)
                ASSERT_NEAR (f.out[(size_t)ch][(size_t)i], (float)(ch + 1) / 64.0f, 2e-6f) << block;
    }
    EXPECT_GT (f.ring->getRatio(), 1.0);
    EXPECT_LE (f.ring->getRatio(), 1.002);
    EXPECT_EQ (f.ring->getUnderruns(), 0u);
}

TEST (LanReturnRing, RatioSteersTowardsTheFillTargetWithinTwoTenthsOfAPercent)
{
    struct Case
    {
        int fill;
        double target;
    };
    // The target is 1 + (fill - 2112) / 1024000, held within 0.002 of 1. A fill of 3136 is 1024
    // too many and gives 1.001; 8000 would give about 1.0057 and is cut to 1.002.
    const Case cases[] = {{2112, 1.0}, {3136, 1.001}, {4160, 1.002}, {8000, 1.002}};
    for (const auto& c : cases)
    {
        // A new ring per case, because the ratio is smoothed and has to start from 1.
        Fixture f;
        for (int left = c.fill; left > 0; left -= 2048)
            f.push (std::min (left, 2048));
        ASSERT_TRUE (f.read (2048));
        // One read moves the ratio by this share of the distance to its target, in proportion to
        // the block length: 4096 / 48000 is about 0.085, so a target of 1.001 yields about
        // 1.000085 after the first read.
        const double alpha = 2.0 * 2048 / 48000.0;
        EXPECT_NEAR (f.ring->getRatio(), 1.0 + (c.target - 1.0) * alpha, 1e-12) << c.fill;
    }

    // A fill of 64 aims at 0.998: at ratio 1 a 2048-frame read leaves exactly 64.
    Fixture f;
    f.push (2048);
    f.push (64);
    ASSERT_TRUE (f.read (2048));
    EXPECT_EQ (f.ring->getQueuedFrames(), 64u);
    // Exactly 64 queued frames still fill the kernel, so this single frame plays and the ring does
    // not count an underrun.
    ASSERT_TRUE (f.read (1));
    EXPECT_NEAR (f.ring->getRatio(), 1.0 - 0.002 * (2.0 / 48000.0), 1e-15);
    EXPECT_TRUE (f.ring->isPlaying());
}

TEST (LanReturnRing, UnderrunStopsPlayingAndLeavesADecayingTail)
{
    Fixture f;
    f.push (2048, 48000, true);
    f.push (64, 48000, true);
    ASSERT_TRUE (f.read (2048)); // leaves 64
    EXPECT_EQ (f.ring->getUnderruns(), 0u);
    ASSERT_TRUE (f.read (16)); // a frame or two later fewer than 64 are queued
    EXPECT_EQ (f.ring->getUnderruns(), 1u);
    EXPECT_FALSE (f.ring->isPlaying());
    EXPECT_EQ (f.ring->getQueuedFrames(), 0u);
    // The tail decays by 0.95 per frame from the last played output.
    const float played = 1.0f / 64.0f;
    size_t first = 0;
    // Counts the frames still played at full level: the first decayed one is 0.95 of it and so
    // falls under the 0.97 limit.
    while (first < 16 && f.out[0][first] > played * 0.97f)
        ++first;
    ASSERT_GE (first, 1u);
    ASSERT_LT (first, 4u);
    EXPECT_EQ (f.out[0][first], f.out[0][first - 1] * 0.95f);
    EXPECT_EQ (f.out[0][first + 1], f.out[0][first] * 0.95f);
    // From 1/64, a factor of 0.95 per frame passes 1e-20 after about 817 frames, well inside this
    // read.
    ASSERT_TRUE (f.read (2048));
    EXPECT_EQ (f.out[0][2047], 0.0f); // below 1e-20 becomes 0
}

TEST (LanReturnRing, OverflowDropsTheBlockAndTheReaderRestartsFromNewData)
{
    Fixture f;
    // 4 x 2048 = 8192 frames fill the ring completely, so even a single further frame is refused.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (f.push (2048));
    EXPECT_FALSE (f.push (1));
    EXPECT_EQ (f.ring->getOverflows(), 1u);
    // 8192 queued frames would be plenty to start, yet the read after an overflow discards them
    // all and stays silent.
    ASSERT_TRUE (f.read (64));
    EXPECT_FALSE (f.ring->isPlaying());
    EXPECT_EQ (f.ring->getQueuedFrames(), 0u);
    // After the drop it waits for a full start fill again.
    f.push (2048);
    f.push (64);
    ASSERT_TRUE (f.read (64));
    EXPECT_TRUE (f.ring->isPlaying());
}

TEST (LanReturnRing, RefusesBadArgumentsAndOtherRatesAndCleansNonFiniteSamples)
{
    Fixture f;
    EXPECT_FALSE (f.ring->push (nullptr, 16, 48000));
    EXPECT_FALSE (f.ring->push (f.inPtr.data(), 0, 48000));
    EXPECT_FALSE (f.ring->push (f.inPtr.data(), 2049, 48000));
    // Both foreign rates are refused, but of these two only 44100 raises the mismatch counter.
    EXPECT_FALSE (f.ring->push (f.inPtr.data(), 16, 32000));
    EXPECT_EQ (f.ring->getRateMismatches(), 0u);
    EXPECT_FALSE (f.ring->push (f.inPtr.data(), 16, 44100));
    EXPECT_EQ (f.ring->getRateMismatches(), 1u);
    // One null pointer among the 48 channels is enough to refuse the whole block.
    auto withNull = f.inPtr;
    withNull[47] = nullptr;
    EXPECT_FALSE (f.ring->push (withNull.data(), 16, 48000));
    EXPECT_FALSE (f.ring->read (nullptr, 16));
    EXPECT_FALSE (f.read (0));
    EXPECT_FALSE (f.read (2049));
    EXPECT_EQ (f.ring->getQueuedFrames(), 0u);

    for (int ch = 0; ch < 48; ++ch)
        std::fill (f.in[(size_t)ch].begin(), f.in[(size_t)ch].end(), 0.25f);
    // The first output is input frame 31 and the second is frame 32, so these two bad samples land
    // exactly on outputs 0 and 1, where they must have become 0.
    f.in[3][31] = std::numeric_limits<float>::quiet_NaN();
    f.in[4][32] = std::numeric_limits<float>::infinity();
    ASSERT_TRUE (f.ring->push (f.inPtr.data(), 2048, 48000));
    ASSERT_TRUE (f.ring->push (f.inPtr.data(), 64, 48000));
    ASSERT_TRUE (f.read (2));
    EXPECT_EQ (f.out[3][0], 0.0f);
    EXPECT_EQ (f.out[4][1], 0.0f);
    EXPECT_EQ (f.out[5][0], 0.25f / 128.0f);
}

TEST (LanReturnRing, BoundedInputStaysWithinPlusMinus64ThroughTheResampler)
{
    // Full-scale +-64 in random signs: between samples the windowed sinc
    // overshoots (up to 2.8 times for the worst sign pattern).
    Fixture f;
    std::mt19937 random (50);
    auto pushRandomSigns = [&] (int n)
    {
        for (auto& channel : f.in)
            for (int i = 0; i < n; ++i)
                channel[(size_t)i] = (random() & 1) != 0 ? 64.0f : -64.0f;
        return f.ring->push (f.inPtr.data(), n, 48000);
    };
    // A fill far above the target keeps the ratio off 1, so the phases sweep.
    ASSERT_TRUE (pushRandomSigns (2048));
    ASSERT_TRUE (pushRandomSigns (2048));

    float loudest = 0.0f;
    // Each round reads and pushes 256 frames, which holds the fill near 4096 and the target ratio
    // near 1.0019.
    for (int block = 0; block < 24; ++block)
    {
        ASSERT_TRUE (f.read (256));
        for (const auto& channel : f.out)
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_TRUE (std::isfinite (channel[(size_t)i]));
                loudest = std::max (loudest, std::abs (channel[(size_t)i]));
            }
        ASSERT_TRUE (pushRandomSigns (256));
    }
    // Still playing at the end, so the peak was measured on resampled input and not on a decaying
    // tail.
    ASSERT_TRUE (f.ring->isPlaying());
    EXPECT_EQ (loudest, 64.0f) << "at most the bound, and the overshoot did reach it";
}

TEST (LanReturnRing, ReadAndPushNeverAllocate)
{
    Fixture f;
    f.push (2048);
    f.push (64);
    // Counting starts after the Fixture and the start fill, so only the calls below count. 2112
    // queued frames put both reads on the playing path.
    velktest::ScopedAllocationCounter counter;
    f.read (512);
    f.ring->push (f.inPtr.data(), 512, 48000);
    f.read (512);
    EXPECT_EQ (counter.count(), 0u);
}
