/*
 * Moves pre and post samples through two parallel ring buffers that share one index keeper, so
 * both sides of a pair have the same position.
 */
#include "AnalyserFifo.h"

#include <algorithm>

AnalyserFifo::AnalyserFifo() : pre ((size_t)capacity, 0.0f), post ((size_t)capacity, 0.0f) {}

void AnalyserFifo::reset() noexcept
{
    fifo.reset();
}

void AnalyserFifo::prepareToWrite (int wanted, int& start1, int& size1, int& start2, int& size2) const noexcept
{
    fifo.prepareToWrite (wanted, start1, size1, start2, size2);
}

void AnalyserFifo::finishedWrite (int count) noexcept
{
    fifo.finishedWrite (count);
}

int AnalyserFifo::read (float* preDestination, float* postDestination, int maxCount) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (std::max (0, maxCount), start1, size1, start2, size2);

    // A read that crosses the end comes in two regions: 1000 pairs from index 32000 are 768 there
    // and 232 from index 0.
    std::copy_n (pre.data() + start1, size1, preDestination);
    std::copy_n (post.data() + start1, size1, postDestination);
    std::copy_n (pre.data() + start2, size2, preDestination + size1);
    std::copy_n (post.data() + start2, size2, postDestination + size1);

    // Frees the room only after the copies, or the writer could overwrite samples still being
    // read.
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}
