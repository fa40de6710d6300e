#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace velktorvik
{
// Choice tables of the stepped controls, indexed by the choice parameters.
inline constexpr std::array<double, 6> attackMilliseconds{0.1, 0.3, 1.0, 3.0, 10.0, 30.0};
inline constexpr std::array<double, 4> releaseSeconds{0.1, 0.3, 0.6, 1.2};
inline constexpr std::array<double, 3> ratios{2.0, 4.0, 10.0};
inline constexpr std::array<double, 3> kneeWidthsDb{12.0, 6.0, 2.0};

inline constexpr int maxAttackIndex = 5;
inline constexpr int maxReleaseIndex = 4; // 4 is "Auto"
inline constexpr int autoReleaseIndex = 4;
inline constexpr int maxRatioIndex = 2;

// A choice value as stored in the tree: truncated towards zero and clamped,
// so a damaged state cannot index outside a table. NaN counts as the first
// entry because converting it to int is undefined.
inline int choiceIndex (float value, int maxIndex) noexcept
{
    if (!(value >= 0.0f))
        return 0;

    if (value >= static_cast<float> (maxIndex))
        return maxIndex;

    return static_cast<int> (value);
}

// dB to linear gain with a hard floor: -100 dB and below is silence.
inline double dbToGain (double db) noexcept
{
    return db > -100.0 ? std::pow (10.0, 0.05 * db) : 0.0;
}

// Constants that differ between the measured reference mode and the original
// model; one of the two is chosen per block.
struct CompressorModel
{
    double slowRiseSeconds;
    double slowFallSeconds;
    double fastReleaseSeconds;
    double floorFactor;
    std::array<double, 5> releaseTimeScale;
    bool appliesProgramFactors;
    std::array<double, 5> releaseFactor;
    std::array<double, 6> attackFactor;
};

inline constexpr CompressorModel referenceModel{0.7,
                                                5.1,
                                                0.03,
                                                0.9,
                                                {0.84, 0.4233, 0.4383, 0.4692, 0.4692},
                                                true,
                                                {1.0, 1.0586, 1.1361, 1.1887, 1.1395},
                                                {1.234, 1.221, 1.189, 1.117, 0.985, 0.748}};

inline constexpr CompressorModel originalModel{
    0.6, 12.0, 0.1, 0.35, {1.0, 1.0, 1.0, 1.0, 1.0}, false, {1.0, 1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}};

inline constexpr double rmsTimeConstantSeconds = 0.001;
inline constexpr double levelFloorDb = -120.0;

// One-pole smoothing coefficient for a time constant in seconds.
inline double onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return std::exp (-1.0 / (seconds * sampleRate));
}
} // namespace velktorvik
