#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// 65536-frame stereo ring between the playback capture thread (producer,
// write) and the audio thread (consumer, read). The reader resamples linearly
// from the capture rate to the device rate and steers the fill towards 2048
// frames (within +-0.2 %), absorbing the drift between the two clocks.
class PlaybackCaptureRing final
{
public:
    static constexpr int capacity = 65536;
    static constexpr int targetFill = 2048;
    static constexpr int primeFill = 1024;
    static constexpr int maxBacklog = 8192;

    PlaybackCaptureRing();

    // Capture thread: appends a whole packet or, when it does not fit, drops it.
    bool write (const float* left, const float* right, int numFrames) noexcept;

    // Audio thread: fills n frames of each side (silence where nothing can be
    // read). With drop set the ring's contents are discarded instead.
    void read (float* left, float* right, int numFrames, double captureRate, double deviceRate, bool drop) noexcept;

    // Any thread (tests, status).
    uint64_t getQueuedFrames() const noexcept { return writeIndex.load() - readIndex.load(); }
    bool isPrimed() const noexcept { return primed; }
    double getFraction() const noexcept { return fraction; }

private:
    struct Frame
    {
        float left, right;
    };

    std::unique_ptr<Frame[]> frames;
    std::atomic<uint64_t> writeIndex{0}, readIndex{0};
    double fraction = 0.0; // audio thread
    bool primed = false;   // audio thread
};
