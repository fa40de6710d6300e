#pragma once

// The PC's own playback as a stereo input pair.
// Placeholder until playback capture lands: off, reads silence.
class PlaybackLoopbackCapture
{
public:
    PlaybackLoopbackCapture();
    ~PlaybackLoopbackCapture();

    // Audio thread: fills numFrames samples of each side; never blocks.
    void read (float* left, float* right, int numFrames, double deviceRate) noexcept;
};
