#pragma once

#include "capture/LoopbackSource.h"
#include "capture/PlaybackCaptureRing.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The PC's own playback (what the default output plays) as the stereo input
// pair "PC L" / "PC R". A capture thread reads the LoopbackSource into a
// 65536-frame ring; the audio callback reads one block per callback through
// an adaptive resampler. Constructed stopped.
class PlaybackLoopbackCapture final
{
public:
    using SourceFactory = std::function<std::unique_ptr<LoopbackSource>()>;

    // Message thread. The factory makes the platform's source for each start.
    explicit PlaybackLoopbackCapture (SourceFactory factory = createDefaultLoopbackSource);
    // Message thread: stops the capture.
    ~PlaybackLoopbackCapture();

    // Message thread: (re)starts the capture.
    void start();
    // Message thread: stops the capture and waits for its thread.
    void stop();
    // Any thread but the audio thread.
    std::string status() const;

    // Audio thread: fills numFrames samples of each side; never blocks.
    void read (float* left, float* right, int numFrames, double deviceRate) noexcept;

    // Any thread: the capture's rate (48000 until a capture is online).
    double getCaptureRate() const noexcept { return captureRate.load(); }

    // Accepted sample formats: float 32, or integer 16, 24 or 32, at least one channel.
    static bool isSupportedFormat (const LoopbackSource::Format& format) noexcept;
    // One sample of that format as float; non-finite results become 0.
    static float convertSample (const LoopbackSource::Format& format, const uint8_t* bytes) noexcept;
    // Error code reported for an unsupported format (as the Windows form does).
    static constexpr uint32_t unsupportedFormatCode = 0x88890008u;

private:
    void setStatus (const juce::String& text);
    void captureThread();
    void fail (uint32_t code);

    SourceFactory makeSource;
    PlaybackCaptureRing ring;
    std::atomic<bool> running{false}, resetRequested{false};
    std::atomic<double> captureRate{48000.0};
    std::thread worker;
    mutable std::mutex statusLock;
    std::string statusText{"OFF"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackLoopbackCapture)
};
