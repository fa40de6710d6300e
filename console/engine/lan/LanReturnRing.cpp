/*
 * Carries planar audio blocks from one producer thread to one consumer thread through an
 * interleaved ring and resamples them on the way out. push and read coordinate through atomics
 * alone: two running frame totals, whose difference is the fill, and an overflow count that makes
 * read drop its queue. read waits for a start fill, then plays at a ratio steered by the fill;
 * without enough data it lets the last output die away.
 */
#include "lan/LanReturnRing.h"

#include "lan/LanPackets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Row p holds a Blackman-windowed sinc centred at tap 31 + p / 1024, so p = 512 peaks midway
// between taps 31 and 32. The extra last row lets read blend rows m and m + 1 up to m = 1023.
LanReturnRing::LanReturnRing()
{
    std::memset (frames, 0, sizeof (frames));
    const double pi = 3.14159265358979323846;
    for (int p = 0; p <= numPhases; ++p)
    {
        double h[numTaps];
        double sum = 0.0;
        for (int k = 0; k < numTaps; ++k)
        {
            const double x = (double)(k - 31) - (double)p / (double)numPhases;
            double sinc = 1.0;
            if (std::abs (x) >= 1e-12)
                // At whole non-zero x the sinc is exactly 0; sin(pi x) would leave
                // a 1e-16 residue that makes the whole-frame phases inexact.
                sinc = (p == 0 || p == numPhases) ? 0.0 : std::sin (pi * x) / (pi * x);
            const double w = 0.42 + 0.5 * std::cos (pi * x / 32.0) + 0.08 * std::cos (2.0 * pi * x / 32.0);
            h[k] = w * sinc;
            sum += h[k];
        }
        // Dividing by the sum gives each phase unit gain for a constant input.
        for (int k = 0; k < numTaps; ++k)
            kernel[p][k] = (float)(h[k] / sum);
    }
    reset (48000);
}

void LanReturnRing::reset (int rate) noexcept
{
    sampleRate.store (rate);
    writeIndex.store (0);
    readIndex.store (0);
    overflows.store (0);
    underruns.store (0);
    rateMismatches.store (0);
    seenOverflows = 0;
    playing = false;
    fraction = 0.0;
    fade = 0.0f;
    ratio = 1.0;
    std::fill (std::begin (last), std::end (last), 0.0f);
}

bool LanReturnRing::push (const float* const* channels, int n, int rate) noexcept
{
    if (channels == nullptr || n < 1 || n > maxFrames || !isLanSampleRate (rate))
        return false;
    for (int ch = 0; ch < numChannels; ++ch)
        if (channels[ch] == nullptr)
            return false;

    if (rate != sampleRate.load (std::memory_order_relaxed))
    {
        rateMismatches.fetch_add (1);
        return false;
    }

    const uint64_t w = writeIndex.load (std::memory_order_relaxed);
    // With 7000 frames queued, 1192 more just fit and 1193 are refused whole, with nothing
    // written.
    if (w + (uint64_t)n - readIndex.load (std::memory_order_acquire) > (uint64_t)capacity)
    {
        overflows.fetch_add (1, std::memory_order_release);
        return false;
    }

    for (int i = 0; i < n; ++i)
    {
        float* row = frames[(w + (uint64_t)i) % capacity];
        for (int ch = 0; ch < numChannels; ++ch)
        {
            row[ch] = lan::boundedSample (channels[ch][i]);
        }
    }
    // Release publishes the rows before the total that covers them.
    writeIndex.store (w + (uint64_t)n, std::memory_order_release);
    return true;
}

bool LanReturnRing::read (float* const* out, int n) noexcept
{
    if (out == nullptr || n < 1 || n > maxFrames)
        return false;
    for (int ch = 0; ch < numChannels; ++ch)
        if (out[ch] == nullptr)
            return false;

    const uint64_t W = writeIndex.load (std::memory_order_acquire);
    uint64_t R = readIndex.load (std::memory_order_relaxed);

    // The worker dropped blocks: start over from the newest data.
    const uint64_t overflowCount = overflows.load (std::memory_order_acquire);
    if (overflowCount != seenOverflows)
    {
        seenOverflows = overflowCount;
        playing = false;
        fraction = 0.0;
        ratio = 1.0;
        R = W;
    }

    // 2112 is the largest read, 2048, plus the 64 taps, so a call starting at exactly this fill
    // doesn't run dry.
    if (!playing && W - R >= (uint64_t)startFill)
    {
        playing = true;
        fraction = 1.0;
        ratio = 1.0;
        fade = 0.0f;
    }

    if (playing)
    {
        const double fill = (double)(W - R);
        // A fill of 3136 is 1024 over, so the target is 1.001 and the queue slowly drains; the
        // limits are reached at 64 and 4160.
        const double target = 1.0 + std::clamp ((fill - startFill) / 2048.0 * 0.002, -0.002, 0.002);
        const double alpha = std::min (1.0, 2.0 * n / (double)sampleRate.load (std::memory_order_relaxed));
        ratio += (target - ratio) * alpha;
    }

    float coefficients[numTaps];
    float sums[numChannels];

    for (int i = 0; i < n; ++i)
    {
        // The filter spans 64 rows from R, so a smaller fill would reach rows not yet written. The
        // remainder is given up and playing waits for a new start fill.
        if (playing && W - R < (uint64_t)minFill)
        {
            playing = false;
            fraction = 0.0;
            ratio = 1.0;
            underruns.fetch_add (1, std::memory_order_relaxed);
            R = W;
        }

        if (playing)
        {
            fade = std::min (fade + 1.0f / 128.0f, 1.0f);
            // fraction runs from 1 up to 2: 1.25 gives phi 256, which is row 256 with no blend.
            const double phi = (fraction - 1.0) * numPhases;
            const int m = std::clamp ((int)phi, 0, numPhases - 1);
            const float t = (float)(phi - m);
            for (int k = 0; k < numTaps; ++k)
                coefficients[k] = kernel[m][k] + (kernel[m + 1][k] - kernel[m][k]) * t;

            std::fill (std::begin (sums), std::end (sums), 0.0f);
            for (int k = 0; k < numTaps; ++k)
            {
                const float c = coefficients[k];
                const float* row = frames[(R + (uint64_t)k) % capacity];
                for (int ch = 0; ch < numChannels; ++ch)
                    sums[ch] += c * row[ch];
            }
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Bounded input still overshoots between samples (up to 2.8 times
                // for the worst sign pattern): the output keeps the bound too.
                const float v = lan::boundedSample (sums[ch]) * fade;
                last[ch] = v;
                out[ch][i] = v;
            }

            // Whole frames move R and the rest stays in fraction: 1.9995 + 1.001 = 3.0005 steps
            // two and leaves 1.0005, while 1.0005 + 0.999 = 1.9995 steps none.
            const double s = fraction + ratio;
            const double step = std::floor (s) - 1.0;
            R += (uint64_t)step;
            fraction = s - step;
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float v = last[ch] * 0.95f;
                // Ends the decay at true zero before the floats turn denormal.
                if (std::abs (v) < 1e-20f)
                    v = 0.0f;
                last[ch] = v;
                out[ch][i] = v;
            }
        }
    }

    // Stored last, because push may overwrite the rows behind R once it sees this.
    readIndex.store (R, std::memory_order_release);
    return true;
}
