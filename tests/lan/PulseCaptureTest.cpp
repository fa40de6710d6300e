/*
 * Runs the loopback capture against a real PulseAudio daemon started for each test with a chosen
 * sample format. A test starts the capture, polls its status until it is online or has failed, and
 * where sound matters plays a tone into the default output, collects it with readFor and analyses
 * it with measureTone. The remaining tests kill or freeze the daemon to see how the capture ends.
 * The daemon has to be ready before the capture starts, since the capture looks for its output at
 * that point.
 */
#include "PulseDaemon.h"
#include "capture/PlaybackLoopbackCapture.h"

#include <AllocationCounter.h>
#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
using velktest::playTone;
using velktest::PulseDaemon;

bool waitForStatus (const PlaybackLoopbackCapture& capture, const std::string& prefix, int timeoutMs = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // rfind with position 0 can match only at the start, which makes this a prefix test. Callers
    // pass only the prefix where the rest, such as an error number, may vary.
    while (capture.status().rfind (prefix, 0) != 0)
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

struct Capture
{
    std::vector<float> left, right;
    // Sum over all read calls. It must stay 0, as read is meant for an audio callback.
    size_t allocations = 0;
};

double rms (const std::vector<float>& v, size_t from, size_t count);

// Reads like an audio callback: 480 frames at 48 kHz every 10 ms, until the
// last 0.25 s carried the left side at an RMS above untilRms, or time ran out.
// (A null sink's monitor starts delivering about a second late.)
Capture readFor (PlaybackLoopbackCapture& capture, int milliseconds, double untilRms)
{
    Capture c;
    std::vector<float> l (480), r (480);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until)
    {
        {
            // The extra scope ends the count before the vectors below grow, so only the read
            // itself is measured.
            velktest::ScopedAllocationCounter counter;
            capture.read (l.data(), r.data(), 480, 48000.0);
            c.allocations += counter.count();
        }
        c.left.insert (c.left.end(), l.begin(), l.end());
        c.right.insert (c.right.end(), r.begin(), r.end());
        // 12000 frames are 0.25 s at 48 kHz, so this takes at least 25 reads. A limit such as 99
        // can never be reached and makes the call run its full time.
        if (c.left.size() >= 12000 && rms (c.left, c.left.size() - 12000, 12000) > untilRms)
            break;
        // Steps from the planned time and not from now, so late wake-ups do not add up and the
        // average pace stays at 480 frames per 10 ms.
        next += std::chrono::milliseconds (10);
        std::this_thread::sleep_until (next);
    }
    return c;
}

double rms (const std::vector<float>& v, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += (double)v[i] * v[i];
    return std::sqrt (sum / (double)count);
}

// Takes a copy because it sorts. An even count yields the upper of the two middle values, an empty
// list 0.
double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// Per 10 ms block: the left and right RMS, and the samples between rising
// zero crossings. Medians over the blocks ignore a block that a loaded test
// machine may have left partly silent.
struct ToneMeasure
{
    // The period is in samples at 48 kHz: a 1000 Hz tone gives 48. All three are medians and stay
    // 0 when no block was loud enough; blocks counts those that were.
    double leftRms = 0.0, rightRms = 0.0, period = 0.0;
    int blocks = 0;
};

ToneMeasure measureTone (const Capture& c)
{
    std::vector<double> left, right, periods;
    for (size_t start = 0; start + 480 <= c.left.size(); start += 480)
    {
        const double l = rms (c.left, start, 480);
        // Only the left side decides. Its tone has an RMS of about 0.35, while the quieter right
        // side, at about 0.18, would never pass this limit.
        if (l < 0.2)
            continue;
        left.push_back (l);
        right.push_back (rms (c.right, start, 480));
        // Reset for each block, so no period spans a skipped block. At 1000 Hz a 480-sample block
        // still holds about ten cycles.
        double previous = -1.0;
        for (size_t i = start + 1; i < start + 480; ++i)
            if (c.left[i - 1] < 0.0f && c.left[i] >= 0.0f)
            {
                // Places the crossing between two samples by a straight line. From -0.1 to 0.3 it
                // lies at -0.1 / -0.4 = 0.25 past sample i - 1. The divisor cannot be 0, because
                // the first value is negative and the second is not.
                const double at = (double)(i - 1) + c.left[i - 1] / (double)(c.left[i - 1] - c.left[i]);
                if (previous >= 0.0)
                    periods.push_back (at - previous);
                previous = at;
            }
    }
    return {median (left), median (right), median (periods), (int)left.size()};
}

// The escaped bytes are the UTF-8 form of a middle dot. The space after them also ends the hex
// escape, which would otherwise swallow following hex digits.
const std::string online = "WINDOWS PLAYBACK ONLINE \xc2\xb7 default output \xc2\xb7 ";
const std::string errorPrefix = "WINDOWS PLAYBACK ERROR ";
const std::string errorSuffix = " \xc2\xb7 restart capture after changing Windows device";
} // namespace

TEST (PulseCapture, CapturesATonePlayedIntoTheDefaultOutput)
{
    PulseDaemon pulse ("format=s16le rate=44100 channels=2");
    ASSERT_TRUE (pulse.ready);
    PlaybackLoopbackCapture capture;
    capture.start();
    ASSERT_TRUE (waitForStatus (capture, online)) << capture.status();
    EXPECT_EQ (capture.status(), online + "44100 Hz");
    // The rate is that of the output, not the 48000 passed to read, so this run also goes through
    // the resampler.
    EXPECT_EQ (capture.getCaptureRate(), 44100.0);

    auto player = playTone (6.0);
    const auto arrival = readFor (capture, 6000, 0.3);
    ASSERT_GT (rms (arrival.left, arrival.left.size() - 12000, 12000), 0.3) << "the tone never arrived";
    // Then 0.4 s in which the tone is fully present.
    const auto got = readFor (capture, 400, 99.0);
    capture.stop();
    EXPECT_EQ (capture.status(), "OFF");
    EXPECT_EQ (arrival.allocations + got.allocations, 0u);

    const auto tone = measureTone (got);
    ASSERT_GE (tone.blocks, 10);
    // A sine of amplitude A has an RMS of A / sqrt(2): 0.5 gives about 0.354 on the left and 0.25
    // about 0.177 on the right.
    EXPECT_NEAR (tone.leftRms, 0.5 / std::sqrt (2.0), 0.02);
    EXPECT_NEAR (tone.rightRms, 0.25 / std::sqrt (2.0), 0.01);
    EXPECT_NEAR (48000.0 / tone.period, 1000.0, 10.0);
    // Has to come before the join, which would otherwise wait for the rest of the six-second tone.
    pulse.kill (SIGTERM); // ends the tone
    player.join();
}

TEST (PulseCapture, AMonoOutputGivesTheSameSamplesOnBothSides)
{
    PulseDaemon pulse ("format=float32le rate=48000 channels=1");
    ASSERT_TRUE (pulse.ready);
    PlaybackLoopbackCapture capture;
    capture.start();
    ASSERT_TRUE (waitForStatus (capture, online)) << capture.status();
    EXPECT_EQ (capture.status(), online + "48000 Hz");

    auto tone = playTone (6.0);
    // The limit is lower than in the stereo test, because one channel now carries both sides: an
    // average of amplitudes 0.5 and 0.25 has an RMS of only about 0.265.
    const auto got = readFor (capture, 6000, 0.2);
    pulse.kill (SIGTERM); // ends the tone
    tone.join();
    // Exact equality, as both sides have to come from the same single channel. Silence would pass
    // too, hence the block count below.
    EXPECT_EQ (got.left, got.right);
    EXPECT_GE (measureTone (got).blocks, 5); // the tone did arrive
}

TEST (PulseCapture, AnUnsupportedOutputFormatIsReported)
{
    PulseDaemon pulse ("format=u8 rate=48000 channels=2");
    ASSERT_TRUE (pulse.ready);
    PlaybackLoopbackCapture capture;
    capture.start();
    ASSERT_TRUE (waitForStatus (capture, errorPrefix)) << capture.status();
    EXPECT_EQ (capture.status(), errorPrefix + "2290679816" + errorSuffix);
}

TEST (PulseCapture, ALostSoundServerEndsTheCaptureWithAnErrorAndSilence)
{
    PulseDaemon pulse ("format=float32le rate=48000 channels=2");
    ASSERT_TRUE (pulse.ready);
    PlaybackLoopbackCapture capture;
    capture.start();
    ASSERT_TRUE (waitForStatus (capture, online)) << capture.status();

    // SIGKILL cannot be handled, so the daemon vanishes without closing its streams in an orderly
    // way.
    pulse.kill (SIGKILL);
    ASSERT_TRUE (waitForStatus (capture, errorPrefix)) << capture.status();
    // One copy, so that the length and the text compared belong to the same status. The error
    // number between prefix and suffix is left open.
    const auto status = capture.status();
    EXPECT_EQ (status.substr (status.size() - errorSuffix.size()), errorSuffix);
    std::vector<float> l (64, 1.0f), r (64, 1.0f);
    capture.read (l.data(), r.data(), 64, 48000.0);
    EXPECT_EQ (l[0], 0.0f);

    // Without any sound server the start itself fails.
    capture.start();
    ASSERT_TRUE (waitForStatus (capture, errorPrefix)) << capture.status();
}

TEST (PulseCapture, AStalledSoundServerNeverHoldsUpStop)
{
    PulseDaemon pulse ("format=float32le rate=48000 channels=2");
    ASSERT_TRUE (pulse.ready);
    PlaybackLoopbackCapture capture;
    capture.start();
    ASSERT_TRUE (waitForStatus (capture, online)) << capture.status();

    // A stopped process keeps its sockets open, so the capture sees no disconnect, only a server
    // that no longer answers.
    pulse.send (SIGSTOP);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    // On its own thread, so the test can give up waiting after five seconds when stop blocks.
    auto stopping = std::async (std::launch::async, [&] { capture.stop(); });
    const bool stopped = stopping.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    // Must come before the assertion. The future's destructor waits for stop to return, so leaving
    // early with a frozen server could hang the test for good.
    pulse.send (SIGCONT);
    ASSERT_TRUE (stopped) << "stop() waited on the frozen server";
    EXPECT_EQ (capture.status(), "OFF");
}
