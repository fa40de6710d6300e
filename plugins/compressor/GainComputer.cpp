#include "GainComputer.h"

#include <algorithm>
#include <array>

namespace velktorvik
{
namespace
{
constexpr std::array<double, 9> breakpointsDb{-50.0, -40.0, -35.0, -30.0, -25.0, -20.0, -15.0, -10.0, -5.0};

// Gain reduction in dB at the breakpoints; row = 3 x ratio index + set.
constexpr std::array<std::array<double, 9>, 9> referenceCurves{{
    {0.0915375, 2.38284, 4.35859, 6.64707, 9.16039, 11.8198, 14.6082, 17.4899, 20.435},
    {0, 0, 0.0136144, 0.74191, 2.18678, 4.01785, 6.08374, 8.2988, 10.6354},
    {0, 0, 0, 0, 0, 0.122105, 1.0865, 2.60642, 4.43353},
    {0, 0.280337, 2.74903, 5.83022, 9.13178, 12.5843, 16.109, 19.7056, 23.3599},
    {0, 0, 0, 0, 0.313883, 2.79399, 5.80211, 8.9952, 12.3059},
    {0, 0, 0, 0, 0, 0, 0, 0.81563, 3.50593},
    {0, 0, 0.801432, 4.88894, 9.12226, 13.431, 17.7556, 22.1229, 26.5105},
    {0, 0, 0, 0, 0, 1.36806, 5.42778, 9.59166, 13.8137},
    {0, 0, 0, 0, 0, 0, 0, 0, 2.31027},
}};
} // namespace

double GainComputer::referenceCurveGainReduction (int r, int s, double level) noexcept
{
    const auto& row = referenceCurves[(size_t)(3 * std::clamp (r, 0, 2) + std::clamp (s, 0, 2))];

    if (level <= breakpointsDb[0])
        return 0.0;

    // Above -40 dB the breakpoints are 5 dB apart, so the segment is found by
    // division rather than a search (the level moves every frame): the
    // smallest i with level <= breakpoint[i + 1], at most 7.
    size_t i = 0;

    if (level > breakpointsDb[1])
    {
        const auto q = std::min ((level - breakpointsDb[1]) / 5.0, 7.0);
        const auto k = static_cast<int> (q);
        i = (size_t)std::min (k + (k < q ? 1 : 0), 7);
    }

    const auto value = row[i] + (level - breakpointsDb[i]) / (breakpointsDb[i + 1] - breakpointsDb[i]) * (row[i + 1] - row[i]);
    return std::max (value, 0.0);
}

double GainComputer::referenceGainReduction (double threshold, double rmsLevel, int r) noexcept
{
    if (threshold < -10.0)
        return referenceCurveGainReduction (r, 0, rmsLevel + 1.5 * (-10.0 - threshold));

    if (threshold > 10.0)
        return referenceCurveGainReduction (r, 2, rmsLevel - 1.5 * (threshold - 10.0));

    const auto upper = threshold >= 0.0;
    const auto lowerSet = upper ? 1 : 0;
    const auto base = upper ? 0.0 : -10.0;
    const auto u = (threshold - base) / 10.0;

    return (1.0 - u) * referenceCurveGainReduction (r, lowerSet, rmsLevel - 15.0 * u) +
           u * referenceCurveGainReduction (r, lowerSet + 1, rmsLevel + 15.0 * (1.0 - u));
}
} // namespace velktorvik
