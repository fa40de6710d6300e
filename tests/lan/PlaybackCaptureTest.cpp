/*
 * Covers the path from captured bytes to device samples: the conversion of raw sample formats, the
 * stereo ring that resamples capture frames to the device rate, and the status text of the capture
 * object that joins the two. The ring tests write a ramp in which each sample equals its frame
 * number, so an output value directly shows which capture position was read. They run on one
 * thread and call write and read in a fixed order; only the status test starts a real capture
 * thread, held back by a gate.
 */
#include "capture/PlaybackCaptureRing.h"
#include "capture/PlaybackLoopbackCapture.h"

#include <AllocationCounter.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Format = LoopbackSource::Format;

// The last field is the size of a frame in bytes over all channels: 6 channels of 24 bits give 18.
Format pcm (int bits, int channels = 2)
{
    return {channels, 48000, false, bits, channels * bits / 8};
}

Format ieee (int bits, int channels = 2)
{
    return {channels, 48000, true, bits, channels * bits / 8};
}

// A ring holding frames whose value is their index (a ramp on both sides).
struct RampRing
{
    // Float holds these whole numbers exactly, since the largest one written here stays far below
    // 2^24.
    PlaybackCaptureRing ring;
    uint64_t written = 0;
    // Room for reads of up to 4096 frames.
    std::vector<float> left = std::vector<float> (4096), right = std::vector<float> (4096);

    void write (int n)
    {
        std::vector<float> l ((size_t)n), r ((size_t)n);
        for (int i = 0; i < n; ++i)
            l[(size_t)i] = r[(size_t)i] = (float)(written + (uint64_t)i);
        // A refused packet leaves the counter alone, so the next accepted one continues the ramp
        // without a gap.
        if (ring.write (l.data(), r.data(), n))
            written += (uint64_t)n;
    }

    void read (int n, double captureRate = 48000.0, double deviceRate = 48000.0, bool drop = false)
    {
        ring.read (left.data(), right.data(), n, captureRate, deviceRate, drop);
    }
};
} // namespace

TEST (PlaybackLoopbackCapture, ConvertsEachSampleFormatToFloat)
{
    struct Case
    {
        Format format;
        std::vector<uint8_t> bytes;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t nanBytes[4];
    std::memcpy (nanBytes, &nan, 4);
    // Bytes are little-endian: 00 40 is 0x4000, or 16384 / 32768 = 0.5. Three FF bytes check the
    // sign extension of 24 bits, which must give -1 and not 16777215. Not-a-number and infinity
    // have to come out as 0.
    const Case cases[] = {
        {pcm (16), {0x00, 0x80}, -1.0f},
        {pcm (16), {0xFF, 0x7F}, 32767.0f / 32768.0f},
        {pcm (16), {0x00, 0x40}, 0.5f},
        {pcm (24), {0x00, 0x00, 0x80}, -1.0f},
        {pcm (24), {0xFF, 0xFF, 0xFF}, -1.0f / 8388608.0f},
        {pcm (24), {0x00, 0x00, 0x40}, 0.5f},
        {pcm (32), {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {pcm (32), {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {ieee (32), {0x00, 0x00, 0x80, 0x3E}, 0.25f},
        {ieee (32), {nanBytes[0], nanBytes[1], nanBytes[2], nanBytes[3]}, 0.0f},
        {ieee (32), {0x00, 0x00, 0x80, 0x7F}, 0.0f}, // infinity
    };
    for (const auto& c : cases)
        EXPECT_EQ (PlaybackLoopbackCapture::convertSample (c.format, c.bytes.data()), c.expected)
            << c.format.bitsPerSample << (c.format.isFloat ? " float" : " pcm");
}

TEST (PlaybackLoopbackCapture, AcceptsOnlyFloat32AndPcm16To32)
{
    EXPECT_TRUE (PlaybackLoopbackCapture::isSupportedFormat (ieee (32)));
    EXPECT_TRUE (PlaybackLoopbackCapture::isSupportedFormat (pcm (16, 1)));
    EXPECT_TRUE (PlaybackLoopbackCapture::isSupportedFormat (pcm (24, 6)));
    EXPECT_TRUE (PlaybackLoopbackCapture::isSupportedFormat (pcm (32)));
    EXPECT_FALSE (PlaybackLoopbackCapture::isSupportedFormat (ieee (64)));
    EXPECT_FALSE (PlaybackLoopbackCapture::isSupportedFormat (pcm (8)));
    EXPECT_FALSE (PlaybackLoopbackCapture::isSupportedFormat (pcm (0)));
    EXPECT_FALSE (PlaybackLoopbackCapture::isSupportedFormat (pcm (16, 0)));
    // Two channels of 16 bits need 4 bytes per frame; with only 2, reading the second channel
    // would run into the next frame.
    EXPECT_FALSE (PlaybackLoopbackCapture::isSupportedFormat ({2, 48000, false, 16, 2})); // frame too short for its samples
}

TEST (PlaybackCaptureRing, ResamplesA44100CaptureForA48000Device)
{
    RampRing r;
    r.write (2048);
    r.read (480, 44100.0, 48000.0);
    // Queue at its 2048 target: no drift, 0.91875 capture frames per output frame.
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (r.left[(size_t)i], i * 0.91875, 1e-3) << i;
    EXPECT_EQ (r.left, r.right);
    // 480 x 0.91875 = 441 frames are used up. One frame of slack covers the fractional position
    // left over between reads.
    EXPECT_NEAR ((double)(2048 - r.ring.getQueuedFrames()), 441.0, 1.0);
}

TEST (PlaybackCaptureRing, DriftSpeedsUpAFullQueueAndSlowsAnEmptyOne)
{
    RampRing fast;
    fast.write (4096);
    fast.read (2000);
    // (4096 - 2048) / 2048000: 0.1 % faster.
    EXPECT_NEAR ((double)(4096 - fast.ring.getQueuedFrames()), 2002.0, 1.0);

    // The first read runs slightly fast, at (3072 - 2048) / 2048000 = 0.05 %, and takes about 2049
    // frames. That leaves about 1023: too few to prime, but a ring that is already primed keeps
    // playing.
    RampRing slow;
    slow.write (3072); // primed at 1024+ and read down to the 1024s
    slow.read (2048);
    const uint64_t before = slow.ring.getQueuedFrames();
    slow.read (1000);
    // With about 1023 queued the drift is roughly -0.0005, so 1000 output frames use about 999.5
    // capture frames.
    const double drift = ((double)before - 2048.0) / 2048000.0;
    EXPECT_NEAR ((double)(before - slow.ring.getQueuedFrames()), 1000.0 * (1.0 + drift), 1.0);
    EXPECT_LT ((double)(before - slow.ring.getQueuedFrames()), 1000.0);
}

TEST (PlaybackCaptureRing, WaitsForPrimingAndJumpsOverABacklog)
{
    RampRing r;
    // One frame short of the 1024 needed for priming.
    r.write (1023);
    r.read (64);
    EXPECT_EQ (r.ring.getQueuedFrames(), 1023u); // untouched while priming
    EXPECT_FALSE (r.ring.isPrimed());
    EXPECT_EQ (r.left[10], 0.0f);

    RampRing backlog;
    backlog.write (4096);
    backlog.write (4096);
    backlog.write (1808); // 10000 unread
    // The drift test shows that 4096 queued frames are simply played a little faster. At 10000 the
    // reader skips ahead instead, to frame 7952, and plays that one.
    backlog.read (1);
    EXPECT_TRUE (backlog.ring.isPrimed());
    EXPECT_EQ (backlog.left[0], (float)(10000 - 2048)); // the newest 2048, fraction 0
    EXPECT_EQ (backlog.ring.getQueuedFrames(), 2047u);
}

TEST (PlaybackCaptureRing, UnderrunSilencesTheRestOfTheBlockAndReprimes)
{
    RampRing r;
    r.write (1100);
    r.read (2000);
    // Slowed a little by the drift, the ramp plays until fewer than 2 frames are left.
    size_t played = 1;
    while (played < 2000 && r.left[played] > 0.0f)
        ++played;
    // The drift of (1100 - 2048) / 2048000 stretches the 1100 frames by less than one, so the
    // sound ends close to output 1100.
    EXPECT_NEAR ((double)played, 1100.0, 3.0);
    EXPECT_NEAR (r.left[played - 1], 1098.0f, 1.0f);
    for (size_t i = played; i < 2000; ++i)
        ASSERT_EQ (r.left[i], 0.0f) << i;
    // The ring has to collect 1024 frames again before it plays on.
    EXPECT_FALSE (r.ring.isPrimed());
}

TEST (PlaybackCaptureRing, ZeroDeviceRateOrDropDiscardsTheQueue)
{
    // First pass: a device rate of 0 without the drop flag. Second pass: a valid rate with the
    // flag. 3000 frames are enough to prime, so only the discard can explain the silence.
    for (bool useDrop : {false, true})
    {
        RampRing r;
        r.write (3000);
        r.read (64, 48000.0, useDrop ? 48000.0 : 0.0, useDrop);
        EXPECT_EQ (r.ring.getQueuedFrames(), 0u);
        EXPECT_EQ (r.left[5], 0.0f);
    }
}

TEST (PlaybackCaptureRing, APacketThatDoesNotFitIsDroppedWhole)
{
    RampRing r;
    for (int i = 0; i < 15; ++i)
        r.write (4096);
    r.write (4095); // 65535: the most it holds
    EXPECT_EQ (r.ring.getQueuedFrames(), 65535u);
    std::vector<float> one (1, 1.0f);
    EXPECT_FALSE (r.ring.write (one.data(), one.data(), 1));
    // An unchanged count shows that a refused packet leaves no partial data behind.
    EXPECT_EQ (r.ring.getQueuedFrames(), 65535u);
}

TEST (PlaybackCaptureRing, ReadNeverAllocates)
{
    RampRing r;
    r.write (4096);
    velktest::ScopedAllocationCounter counter;
    // The two reads take about 470 and 1024 of the 4096 frames, so both resample real data, once
    // below and once above one capture frame per output frame.
    r.read (512, 44100.0, 48000.0);
    r.read (512, 96000.0, 48000.0);
    EXPECT_EQ (counter.count(), 0u);
}

namespace
{
// Holds the capture thread in queryFormat until released, to see the STARTING state.
struct GatedSource final : LoopbackSource
{
    // Borrowed from the test. The factory must set all three before it hands the source over,
    // because the capture thread uses them in queryFormat.
    std::mutex* lock;
    std::condition_variable* wake;
    bool* open;

    bool queryFormat (Format&, uint32_t& errorCode) override
    {
        std::unique_lock<std::mutex> l (*lock);
        // The condition is checked under the lock before each wait, so opening the gate early or a
        // spurious wake-up does no harm.
        wake->wait (l, [this] { return *open; });
        // This number has to reappear in the status text.
        errorCode = 42;
        return false;
    }
    bool start (const Format&, uint32_t&) override { return false; }
    int read (uint8_t*, int, bool&, uint32_t&) override { return -1; }
    void stop() override {}
};
} // namespace

TEST (PlaybackLoopbackCapture, StatusGoesFromOffToStartingToTheErrorAndBackToOff)
{
    // These are declared before the capture object, so they outlive it and the source that points
    // at them.
    std::mutex lock;
    std::condition_variable wake;
    bool open = false;
    PlaybackLoopbackCapture capture (
        [&]
        {
            auto s = std::make_unique<GatedSource>();
            s->lock = &lock;
            s->wake = &wake;
            s->open = &open;
            return s;
        });
    EXPECT_EQ (capture.status(), "OFF");
    capture.start();
    // The closed gate makes this certain: without it the thread could already have moved on to the
    // error.
    EXPECT_EQ (capture.status(), "STARTING WINDOWS LOOPBACK");
    {
        std::lock_guard<std::mutex> l (lock);
        open = true;
    }
    wake.notify_all();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    while (capture.status() == "STARTING WINDOWS LOOPBACK" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    EXPECT_EQ (juce::String::fromUTF8 (capture.status().c_str()),
               juce::String::fromUTF8 ("WINDOWS PLAYBACK ERROR 42 \xc2\xb7 restart capture after changing Windows device"));
    // Filled with ones, so a zero afterwards proves that read wrote silence and did not just leave
    // the buffer alone.
    std::vector<float> l (64, 1.0f), r (64, 1.0f);
    capture.read (l.data(), r.data(), 64, 48000.0);
    EXPECT_EQ (l[0], 0.0f);
    capture.stop();
    // Stopping clears the error text as well.
    EXPECT_EQ (capture.status(), "OFF");
}
