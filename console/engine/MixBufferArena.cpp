#include "MixBufferArena.h"

#include <cstdint>

namespace
{
constexpr int lineFloats = 16; // one 64-byte cache line, and an AVX-512 vector
} // namespace

int MixBufferArena::strideFor (int numSamples) noexcept
{
    // An odd number of lines: consecutive channels then start on every set of
    // the cache in turn, whatever the block size.
    const auto lines = (juce::jmax (1, numSamples) + lineFloats - 1) / lineFloats + 1;
    return (lines % 2 == 0 ? lines + 1 : lines) * lineFloats;
}

void MixBufferArena::prepare (const std::vector<Use>& uses, int numSamples)
{
    const auto samples = juce::jmax (1, numSamples);
    const auto stride = (size_t)strideFor (samples);
    size_t channels = 0;

    for (const auto& use : uses)
        channels += (size_t)use.numChannels;

    // One line more, to start the first channel on a line.
    const auto needed = channels * stride + lineFloats;

    if (needed > allocated)
    {
        fallback.free();

        if (storage.allocate (needed * sizeof (float)) == nullptr)
            fallback.allocate (needed, false);

        allocated = needed;
    }

    auto* base = storage.get() != nullptr ? static_cast<float*> (storage.get()) : fallback.get();
    const auto misalignment = (reinterpret_cast<uintptr_t> (base) / sizeof (float)) % lineFloats;
    auto* next = base + (misalignment == 0 ? 0 : lineFloats - misalignment);

    for (const auto& use : uses)
    {
        pointers.resize ((size_t)use.numChannels);

        for (auto& channel : pointers)
        {
            channel = next;
            next += stride;
        }

        use.buffer->setDataToReferTo (pointers.data(), use.numChannels, samples);
        use.buffer->clear();
    }
}
