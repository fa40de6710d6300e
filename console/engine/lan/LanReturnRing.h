#pragma once

#include <atomic>
#include <cstdint>

// 8192-frame, 48-channel jitter buffer between the bridge receiver's worker
// (producer, push) and the audio thread (consumer, read). The reader
// resamples with a 64-tap windowed sinc at a ratio within +-0.002 of 1 that
// steers the fill towards 2112 frames, absorbing the clock drift between two PCs.
class alignas (64) LanReturnRing final
{
public:
    static constexpr int numChannels = 48;
    static constexpr int capacity = 8192;
    static constexpr int maxFrames = 2048;
    static constexpr int numTaps = 64;
    static constexpr int numPhases = 1024;
    static constexpr int startFill = 2112;
    static constexpr int minFill = 64;

    LanReturnRing();

    // Message thread, while neither the worker nor the audio thread uses the ring.
    void reset (int sampleRate) noexcept;

    // Receiver worker: appends n frames of 48 planar channels, each sample
    // bounded (lan::boundedSample). False (the block is gone) on bad
    // arguments, another rate, or no room.
    bool push (const float* const* channels, int numFrames, int sampleRate) noexcept;

    // Audio thread: writes n frames of 48 channels, finite and within the
    // bound. False (nothing written) on bad arguments; true otherwise, also
    // when the output is the fading tail.
    bool read (float* const* out, int numFrames) noexcept;

    // Any thread.
    uint64_t getOverflows() const noexcept { return overflows.load(); }
    uint64_t getUnderruns() const noexcept { return underruns.load(); }
    uint64_t getRateMismatches() const noexcept { return rateMismatches.load(); }
    int getSampleRate() const noexcept { return sampleRate.load(); }

    // Audio thread (and tests): the reader's state.
    bool isPlaying() const noexcept { return playing; }
    double getRatio() const noexcept { return ratio; }
    double getFraction() const noexcept { return fraction; }
    uint64_t getQueuedFrames() const noexcept { return writeIndex.load() - readIndex.load(); }

    // Coefficient of tap k in phase p (0 to 1024).
    float kernelAt (int phase, int tap) const noexcept { return kernel[phase][tap]; }

private:
    float frames[capacity][numChannels];
    float kernel[numPhases + 1][numTaps];
    std::atomic<uint64_t> writeIndex{0}, readIndex{0};
    std::atomic<uint64_t> overflows{0}, underruns{0}, rateMismatches{0};
    std::atomic<int> sampleRate{48000};

    // Audio thread only (reset aside).
    uint64_t seenOverflows = 0;
    bool playing = false;
    double fraction = 0.0;
    double ratio = 1.0;
    float fade = 0.0f;
    float last[numChannels]{};
};
