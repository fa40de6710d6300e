#include "capture/PlaybackLoopbackCapture.h"

#include <algorithm>

PlaybackLoopbackCapture::PlaybackLoopbackCapture() = default;
PlaybackLoopbackCapture::~PlaybackLoopbackCapture() = default;

void PlaybackLoopbackCapture::read (float* left, float* right, int numFrames, double) noexcept
{
    std::fill (left, left + numFrames, 0.0f);
    std::fill (right, right + numFrames, 0.0f);
}
