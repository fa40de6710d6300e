#pragma once

#include "CompressorTables.h"
#include "FastMath.h"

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
        // Clamped 20 dB under the floor, so 0 reaches the floor without a branch.
        constexpr double levelPerLog = 20.0 / 2.302585092994045684;
        return std::max (levelPerLog * fastmath::log (std::max (d, 1e-7)), levelFloorDb);
    }

    // RMS level in dBFS of a mean square, scaled so a sine reads its peak level.
    static double rmsLevelDbOf (double meanSquare) noexcept
    {
        // 20 log10 (sqrt (2 ms)) without the square root; clamped as above.
        constexpr double levelPerLog = 10.0 / 2.302585092994045684;
        return std::max (levelPerLog * fastmath::log (std::max (2.0 * meanSquare, 1e-14)), levelFloorDb);
    }

    void setSampleRate (double sampleRate) noexcept { coefficient = onePoleCoefficient (rmsTimeConstantSeconds, sampleRate); }

    void reset() noexcept { meanSquare = 0.0; }

    // Feeds one side-chain value into the mean square.
    void push (double d) noexcept { meanSquare = (1.0 - coefficient) * d * d + coefficient * meanSquare; }

    // RMS level in dBFS, scaled so a sine reads its peak level.
    double rmsLevelDb() const noexcept { return rmsLevelDbOf (meanSquare); }

    double getMeanSquare() const noexcept { return meanSquare; }

private:
    double coefficient = 0.0;
    double meanSquare = 0.0;
};
} // namespace velktorvik
