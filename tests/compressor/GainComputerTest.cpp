#include "GainComputer.h"

#include <gtest/gtest.h>

#include <cmath>

using velktorvik::GainComputer;

namespace
{
struct CurvePoint
{
    int r, s;
    double level, expected;
};

// Breakpoint values, interpolated points, the floor at -50 dBFS and the
// straight continuation above -5 dBFS.
constexpr CurvePoint curvePoints[] = {
    {0, 0, -40.0, 2.38284},
    {1, 1, -20.0, 2.79399},
    {2, 2, -5.0, 2.31027},
    {1, 0, -37.5, 1.5146835},
    {0, 1, -27.5, 1.464345},
    {0, 0, -50.0, 0.0},
    {0, 0, -80.0, 0.0},
    {0, 0, -49.0, 0.0915375 + 0.1 * (2.38284 - 0.0915375)},
    {1, 1, 0.0, 12.3059 + (12.3059 - 8.9952)},
    {2, 2, 5.0, 3.0 * 2.31027},
    {1, 2, -7.5, 0.81563 + 0.5 * (3.50593 - 0.81563)},
};

TEST (ReferenceCurves, LookUpInterpolateAndExtrapolateTheMeasuredPoints)
{
    for (const auto& p : curvePoints)
        EXPECT_NEAR (GainComputer::referenceCurveGainReduction (p.r, p.s, p.level), p.expected, 1e-9)
            << "ratio " << p.r << " set " << p.s << " level " << p.level;
}

TEST (ReferenceCurves, ClampTheRatioIndex)
{
    EXPECT_DOUBLE_EQ (GainComputer::referenceCurveGainReduction (7, 1, -20.0), 1.36806);
    EXPECT_DOUBLE_EQ (GainComputer::referenceCurveGainReduction (-3, 0, -40.0), 2.38284);
}

struct BlendCase
{
    double threshold, rms;
    int r;
    double expected;
};

// Anchors at -10, 0 and +10 dB; 1.5 dB of level per dB of threshold between
// and beyond them.
constexpr BlendCase blendCases[] = {
    {0.0, -12.0, 1, 7.717964}, // set 1 as measured
    {5.0, -12.0, 1, 3.434881}, // average of set 1 at R - 7.5 and set 2 at R + 7.5
    {5.0, -3.0, 0, 7.9911665}, {-5.0, -22.0, 2, 5.57822}, {2.5, -17.5, 1, 2.3388111875}, {-10.0, -33.0, 2, 2.4364352}, // set 0 as measured
    {10.0, -7.0, 0, 3.702686},                                                                                         // set 2 as measured
    {-20.0, -30.0, 1, 16.109}, // set 0 shifted up by 15 dB
    {15.0, -2.0, 2, 0.231027}, // set 2 shifted down by 7.5 dB
};

TEST (ReferenceCurves, BlendBetweenThresholdAnchors)
{
    for (const auto& c : blendCases)
        EXPECT_NEAR (GainComputer::referenceGainReduction (c.threshold, c.rms, c.r), c.expected, 1e-9)
            << "threshold " << c.threshold << " rms " << c.rms << " ratio " << c.r;
}

TEST (ReferenceCurves, AreContinuousAcrossTheAnchors)
{
    for (int r = 0; r < 3; ++r)
        for (double anchor : {-10.0, 0.0, 10.0})
            for (double rms = -45.0; rms <= 0.0; rms += 2.5)
                EXPECT_NEAR (GainComputer::referenceGainReduction (anchor - 1e-9, rms, r),
                             GainComputer::referenceGainReduction (anchor + 1e-9, rms, r), 1e-6)
                    << "ratio " << r << " anchor " << anchor << " rms " << rms;
}
} // namespace
