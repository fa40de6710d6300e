/*
 * Converts between fader travel and dB by straight lines through one pair of tables, read in
 * either direction, and derives gains and meter positions from that.
 */
#include "FaderLaw.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numPoints = 9;
constexpr float positions[numPoints]{0.0f, 6.0f, 12.0f, 28.0f, 49.0f, 62.0f, 75.0f, 87.5f, 100.0f};
constexpr float decibels[numPoints]{-90.0f, -60.0f, -50.0f, -30.0f, -10.0f, -5.0f, 0.0f, 5.0f, 10.0f};

float interpolate (const float* from, const float* to, float value) noexcept
{
    // The source table must rise strictly, or this divides by zero. Position 20 lies between 12
    // and 28, giving -50 + 20 * 8 / 16 = -40 dB.
    for (int i = 1; i < numPoints; ++i)
        if (from[i] >= value)
            return to[i - 1] + (to[i] - to[i - 1]) * (value - from[i - 1]) / (from[i] - from[i - 1]);

    return to[numPoints - 1];
}
} // namespace

float faderPositionToDb (float position) noexcept
{
    // NaN would pass through the clamp, fail every comparison in interpolate and come out as +10
    // dB.
    if (std::isnan (position))
        position = 0.0f;

    return interpolate (positions, decibels, std::clamp (position, 0.0f, 100.0f));
}

float dbToFaderPosition (float db) noexcept
{
    if (std::isnan (db))
        db = -90.0f;

    return interpolate (decibels, positions, std::clamp (db, -90.0f, 10.0f));
}

float faderDbToGain (float db) noexcept
{
    return db > -90.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

float faderPositionToGain (float position) noexcept
{
    return faderDbToGain (faderPositionToDb (position));
}

float levelRuleGain (float db) noexcept
{
    // Negated so that NaN also gives silence.
    if (!(db > -90.0f))
        return 0.0f;

    return std::pow (10.0f, std::min (db, 10.0f) / 20.0f);
}

float faderMeterPosition (float level, bool referenceScale, float referenceOffsetDb) noexcept
{
    if (!(level > 0.0f))
        return 0.0f;

    const auto dbfs = std::max (20.0f * std::log10 (level), -120.0f);

    // The top 18 dB are squeezed into 10: -9 dBFS reads as +5 dB, position 87.5.
    if (referenceScale)
        return dbToFaderPosition (dbfs <= -18.0f ? dbfs + 18.0f : (dbfs + 18.0f) * 10.0f / 18.0f);

    return dbToFaderPosition (dbfs - referenceOffsetDb);
}
