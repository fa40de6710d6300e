#pragma once

#include <array>
#include <atomic>

// What the signal path publishes for the editor. Written once per block by the
// audio thread (meterSampleRate by prepareToPlay), read by the editor's timer
// with plain loads; values of different blocks may be seen side by side.
struct VantorMeters
{
    static constexpr int numBands = 6;

    VantorMeters()
    {
        for (auto& g : gainChangeDb)
            g.store (0.0f);
        for (auto& d : detectorLevelDb)
            d.store (-100.0f);
    }

    std::array<std::atomic<float>, numBands> gainChangeDb;
    std::array<std::atomic<float>, numBands> detectorLevelDb;
    std::atomic<double> meterSampleRate{48000.0};
    std::atomic<bool> sidechainConnected{false};
};
