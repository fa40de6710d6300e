#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Pre/post sample pairs of channel 0 for the editor's analyser. Single
// producer (the audio thread: prepareToWrite, write, finishedWrite), single
// consumer (the editor's timer on the message thread: read). reset runs on the
// message thread while audio is stopped (prepareToPlay).
class AnalyserFifo final
{
public:
    static constexpr int capacity = 32768;

    AnalyserFifo();

    void reset() noexcept;

    // Room for up to wanted samples as two regions; the sizes may add up to less
    // when the reader is behind. Audio thread.
    void prepareToWrite (int wanted, int& start1, int& size1, int& start2, int& size2) const noexcept;
    void write (int index, float preSample, float postSample) noexcept
    {
        pre[(size_t)index] = preSample;
        post[(size_t)index] = postSample;
    }
    void finishedWrite (int count) noexcept;

    // Copies up to maxCount pairs out and frees their room; answers how many.
    // Message thread.
    int read (float* preDestination, float* postDestination, int maxCount) noexcept;

    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo{capacity};
    std::vector<float> pre, post;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyserFifo)
};
