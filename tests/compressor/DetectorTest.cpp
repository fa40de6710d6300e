/*
 * Checks the side-chain filter and the level detector against closed formulas, one frame at a time
 * at 48 kHz. The filter is fed sines and DC to test its cutoff and its fade to the plain input
 * below 10 Hz. The detector is fed constants, a sine and nothing at all to test its time constant,
 * its scaling and its floor.
 */
#include "LevelDetector.h"
#include "SideChainFilter.h"

#include <gtest/gtest.h>

#include <cmath>

using velktorvik::LevelDetector;
using velktorvik::SideChainFilter;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Peak of the side-chain value over the last of `seconds` of a sine.
double sideChainPeak (double cutoffHz, double sineHz, double seconds = 1.0)
{
    SideChainFilter filter;
    const auto c = SideChainFilter::makeCoefficients (cutoffHz, rate);
    const auto total = (int)(seconds * rate);
    double peak = 0.0;

    for (int n = 0; n < total; ++n)
    {
        const auto d = filter.process (0, std::sin (2.0 * pi * sineHz * n / rate), c);

        // The first half is left out, so the filter's settling does not count towards the peak.
        if (n > total / 2)
            peak = std::max (peak, d);
    }

    return peak;
}

TEST (SideChainFilter, IsThreeDecibelsDownAtItsCutoff)
{
    for (double fc : {20.0, 100.0, 250.0})
        EXPECT_NEAR (sideChainPeak (fc, fc), std::sqrt (0.5), 1e-3) << fc << " Hz";

    EXPECT_NEAR (sideChainPeak (100.0, 5000.0), 1.0, 1e-3);
}

// The expected value is 1 - cutoff / 10, not below 0: at 2.5 Hz a quarter of the output is
// high-passed DC, which is 0, and 0.75 stays.
TEST (SideChainFilter, BlendsThePlainInputBelowTenHertz)
{
    // DC: the high-pass removes it, the plain path keeps it.
    for (auto [fc, expected] : {std::pair{0.0, 1.0}, {2.5, 0.75}, {5.0, 0.5}, {10.0, 0.0}, {80.0, 0.0}})
    {
        SideChainFilter filter;
        const auto c = SideChainFilter::makeCoefficients (fc, rate);
        double d = 0.0;

        for (int n = 0; n < 5 * (int)rate; ++n)
            d = filter.process (1, 1.0, c);

        EXPECT_NEAR (d, expected, 1e-6) << fc << " Hz";
    }
}

TEST (SideChainFilter, AtZeroHertzPassesThePlainRectifiedInput)
{
    SideChainFilter filter;
    const auto c = SideChainFilter::makeCoefficients (0.0, rate);

    for (int n = 0; n < 1000; ++n)
    {
        const auto x = std::sin (n * 0.37) * 0.8 - 0.1;
        // Exact equality: with the filter faded out, not even a rounding error may be left.
        EXPECT_EQ (filter.process (0, x, c), std::abs (x));
    }
}

TEST (LevelDetector, RmsFollowsAOneMillisecondOnePole)
{
    LevelDetector detector;
    detector.setSampleRate (rate);
    const auto a = std::exp (-1.0 / (0.001 * rate));

    for (int n = 1; n <= 480; ++n)
    {
        detector.push (0.5);
        // After n equal pushes the one-pole has covered 1 - a^n of the way to 0.5 squared.
        EXPECT_NEAR (detector.getMeanSquare(), 0.25 * (1.0 - std::pow (a, n)), 1e-12) << n;
    }

    // DC reads 3 dB above its peak level (the sine scaling).
    for (int n = 0; n < 4800; ++n)
        detector.push (0.5);

    EXPECT_NEAR (detector.rmsLevelDb(), 20.0 * std::log10 (0.5) + 10.0 * std::log10 (2.0), 1e-6);
}

TEST (LevelDetector, ASineReadsItsPeakLevel)
{
    LevelDetector detector;
    detector.setSampleRate (rate);
    double lowest = 0.0, highest = -200.0;

    for (int n = 0; n < 4800; ++n)
    {
        // 12 kHz is four frames per cycle, so the rectified input alternates between two values
        // and the reading keeps a small ripple, which the 0.06 dB allows for.
        detector.push (std::abs (0.25 * std::sin (2.0 * pi * 12000.0 * n / rate + 0.3)));

        if (n > 2400)
            lowest = std::min (lowest, detector.rmsLevelDb()), highest = std::max (highest, detector.rmsLevelDb());
    }

    EXPECT_NEAR (lowest, 20.0 * std::log10 (0.25), 0.06);
    EXPECT_NEAR (highest, 20.0 * std::log10 (0.25), 0.06);
}

TEST (LevelDetector, SilenceSitsOnTheFloor)
{
    LevelDetector detector;
    detector.setSampleRate (rate);
    EXPECT_EQ (detector.rmsLevelDb(), -120.0);
    EXPECT_EQ (LevelDetector::peakLevelDb (0.0), -120.0);
    // 1e-9 would be -180 dB and is held at the floor.
    EXPECT_EQ (LevelDetector::peakLevelDb (1e-9), -120.0);
    EXPECT_NEAR (LevelDetector::peakLevelDb (0.1), -20.0, 1e-12);
}
} // namespace
