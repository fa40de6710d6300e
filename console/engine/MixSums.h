#pragma once

#include "MixTile.h"

#include <juce_core/juce_core.h>

#include <vector>

// One stage of the console's sums, resolved once per block: every target
// channel is the sum of its taps (a source channel times a gain), added in
// the order they were given to what the target holds or to silence. The sums
// run in short tiles of the block, so every tap's source stays in the cache
// while all targets take from it, and each target sums its taps in registers.
// Each sample's arithmetic is exactly that of adding the taps one after the
// other with a multiply and an add.
//
// The tile sums run at the widest vector width the processor has, chosen when
// the sums are built.
//
// Threads: constructed on the message thread; everything else on the audio
// thread, which allocates nothing here.
class MixSums final
{
public:
    MixSums (int maxTargets, int maxTaps);

    // Forgets the previous stage's targets and taps.
    void clear() noexcept;

    // Starts the next target. accumulate: add to what the destination holds;
    // otherwise the sum replaces it (silence when no tap follows).
    void beginTarget (float* destination, bool accumulate) noexcept;

    // A tap of the current target. A zero gain adds nothing, not even a zero.
    void add (const float* source, float gain) noexcept;

    // Whether the current target has any tap yet.
    bool targetHasTaps() const noexcept;

    // Computes every target for samples 0 .. numSamples - 1.
    void run (int numSamples) const noexcept;

private:
    struct Target
    {
        float* destination;
        int firstTap;
        int numTaps;
        bool accumulate;
    };

    mixTile::Kernel sumTile;
    std::vector<MixTap> taps;
    std::vector<Target> targets;
    int numTaps = 0;
    int numTargets = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixSums)
};
