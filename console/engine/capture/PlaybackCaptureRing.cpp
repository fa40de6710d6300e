/*
 * A lock-free ring for one writer and one reader. Both indices only count upwards and are reduced
 * modulo the capacity at each access, so their difference is the fill.
 */
#include "capture/PlaybackCaptureRing.h"

#include <algorithm>
#include <cmath>

PlaybackCaptureRing::PlaybackCaptureRing() : frames (new Frame[capacity]()) {}

bool PlaybackCaptureRing::write (const float* left, const float* right, int n) noexcept
{
    const uint64_t w = writeIndex.load (std::memory_order_relaxed);
    // At most 65535 frames may be queued: with 65000 waiting, 535 more fit and 536 are refused.
    if (n <= 0 || w + (uint64_t)n - readIndex.load (std::memory_order_acquire) >= (uint64_t)capacity)
        return false;
    for (int i = 0; i < n; ++i)
        frames[(w + (uint64_t)i) % capacity] = {left[i], right[i]};
    writeIndex.store (w + (uint64_t)n, std::memory_order_release);
    return true;
}

void PlaybackCaptureRing::read (float* left, float* right, int n, double captureRate, double deviceRate, bool drop) noexcept
{
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);

    const uint64_t W = writeIndex.load (std::memory_order_acquire);
    uint64_t R = readIndex.load (std::memory_order_relaxed);

    // The negated test also catches a NaN rate.
    if (drop || !(deviceRate > 0.0))
    {
        primed = false;
        fraction = 0.0;
        readIndex.store (W, std::memory_order_release);
        return;
    }

    const double step = captureRate / deviceRate;

    if (W - R > (uint64_t)maxBacklog)
    {
        // A backlog of 9000 skips 6952 frames and leaves 2048, enough to prime again in this same
        // call.
        R = W - targetFill;
        fraction = 0.0;
        primed = false;
    }

    if (!primed)
    {
        if (W - R < (uint64_t)primeFill)
        {
            readIndex.store (R, std::memory_order_release);
            return;
        }
        primed = true;
        fraction = 0.0;
    }

    // A fill of 4096 is 2048 too many and reads 0.1 % faster.
    const double drift = std::clamp (((double)(W - R) - targetFill) / 2048000.0, -0.002, 0.002);
    const double rate = step * (1.0 + drift);

    for (int i = 0; i < n; ++i)
    {
        // Interpolation needs two frames; the rest of the block stays silent.
        if (W - R < 2)
        {
            primed = false;
            fraction = 0.0;
            break;
        }
        const Frame a = frames[R % capacity];
        const Frame b = frames[(R + 1) % capacity];
        left[i] = (float)((double)a.left + ((double)b.left - (double)a.left) * fraction);
        right[i] = (float)((double)a.right + ((double)b.right - (double)a.right) * fraction);

        // At 44100 to 48000 without drift, a fraction of 0.5 gives 1.41875: one frame onward,
        // 0.41875 kept.
        const double s = rate + fraction;
        const double k = std::floor (s);
        R += std::min ((uint64_t)k, W - R);
        fraction = s - k;
    }
    readIndex.store (R, std::memory_order_release);
}
