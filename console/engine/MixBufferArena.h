#pragma once

#include "platform/AudioMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The engine's mix buffers in one allocation whose channels lie an odd number
// of cache lines apart. The sums read a hundred and more channels at the same
// sample offset; with a power-of-two stride (2 KB at 512 samples) those reads
// all fall on a few sets of the L1 cache and push each other out, with this
// stride they spread over all sets. The memory is kept out of fork's
// copy-on-write and locked where allowed (AudioMemory).
//
// Threads: message thread, while no callback runs.
class MixBufferArena final
{
public:
    MixBufferArena() = default;

    struct Use
    {
        juce::AudioBuffer<float>* buffer;
        int numChannels;
    };

    // Points every buffer at numChannels channels of numSamples samples here,
    // all silent. The buffers refer to this memory until the next prepare.
    void prepare (const std::vector<Use>& uses, int numSamples);

    // Floats from one channel's start to the next's.
    static int strideFor (int numSamples) noexcept;

private:
    AudioMemory storage;
    juce::HeapBlock<float> fallback; // when no pages could be mapped
    size_t allocated = 0;
    std::vector<float*> pointers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixBufferArena)
};
