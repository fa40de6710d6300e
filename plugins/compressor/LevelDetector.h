#pragma once

#include "CompressorTables.h"

#include <cmath>

namespace velktorvik
{
// Peak and RMS levels of the linked side-chain. Audio thread, except reset
// (message thread, from the processor's prepare).
class LevelDetector final
{
public:
    // Level of one rectified side-chain value in dBFS, floored at -120.
    static double peakLevelDb (double d) noexcept
    {
        // log (0) is -inf, which the floor turns into -120.
        constexpr double levelPerLog = 20.0 / 2.302585092994045684;
        return std::max (levelPerLog * std::log (d), levelFloorDb);
    }

    void setSampleRate (double sampleRate) noexcept { coefficient = onePoleCoefficient (rmsTimeConstantSeconds, sampleRate); }

    void reset() noexcept { meanSquare = 0.0; }

    // Feeds one side-chain value into the mean square.
    void push (double d) noexcept { meanSquare = (1.0 - coefficient) * d * d + coefficient * meanSquare; }

    // RMS level in dBFS, scaled so a sine reads its peak level.
    double rmsLevelDb() const noexcept
    {
        // 20 log10 (sqrt (2 ms)) without the square root.
        constexpr double levelPerLog = 10.0 / 2.302585092994045684;
        return meanSquare > 0.0 ? std::max (levelPerLog * std::log (2.0 * meanSquare), levelFloorDb) : levelFloorDb;
    }

    double getMeanSquare() const noexcept { return meanSquare; }

private:
    double coefficient = 0.0;
    double meanSquare = 0.0;
};
} // namespace velktorvik
