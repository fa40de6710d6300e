#include "MixSums.h"

#include <cstring>

namespace
{
// Samples per tile: the sources of a stage's taps for one tile fit in L1.
constexpr int tileSize = 64;
} // namespace

MixSums::MixSums (int maxTargets, int maxTaps)
    : sumTile (mixTile::forWidth (vectorWidth::current())), taps ((size_t)maxTaps), targets ((size_t)maxTargets)
{
}

void MixSums::clear() noexcept
{
    numTaps = 0;
    numTargets = 0;
}

void MixSums::beginTarget (float* destination, bool accumulate) noexcept
{
    if (numTargets == (int)targets.size())
    {
        jassertfalse; // sized for every target of the largest stage
        return;
    }

    targets[(size_t)numTargets++] = {destination, numTaps, 0, accumulate};
}

void MixSums::add (const float* source, float gain) noexcept
{
    if (gain == 0.0f || numTargets == 0)
        return;

    if (numTaps == (int)taps.size())
    {
        jassertfalse; // sized for every tap of the largest stage
        return;
    }

    taps[(size_t)numTaps++] = {source, gain};
    ++targets[(size_t)numTargets - 1].numTaps;
}

bool MixSums::targetHasTaps() const noexcept
{
    return numTargets > 0 && targets[(size_t)numTargets - 1].numTaps > 0;
}

void MixSums::run (int numSamples) const noexcept
{
    // Targets that become silence are filled at once rather than tile by tile.
    for (int t = 0; t < numTargets; ++t)
        if (const auto& target = targets[(size_t)t]; target.numTaps == 0 && !target.accumulate)
            std::memset (target.destination, 0, sizeof (float) * (size_t)juce::jmax (0, numSamples));

    for (int start = 0; start < numSamples; start += tileSize)
    {
        const auto end = juce::jmin (numSamples, start + tileSize);

        for (int t = 0; t < numTargets; ++t)
            if (const auto& target = targets[(size_t)t]; target.numTaps > 0)
                sumTile (target.destination, target.accumulate, taps.data() + target.firstTap, target.numTaps, start, end);
    }
}
