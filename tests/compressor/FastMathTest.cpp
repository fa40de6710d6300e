#include "Ballistics.h"
#include "FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velktorvik;

// The inline forms stand in for libm in every level and gain: they must agree
// to the last few bits across the whole range the signal path feeds them,
// including the powers of two where the mantissa split changes.
TEST (FastMath, LogAndExpAgreeWithLibmAcrossTheirRanges)
{
    for (double db = -160.0; db <= 80.0; db += 0.0137)
    {
        const auto x = std::pow (10.0, db / 20.0);
        EXPECT_NEAR (fastmath::log (x), std::log (x), 4e-16 * std::max (1.0, std::abs (std::log (x)))) << x;
    }

    for (const double x : {1.0, 2.0, 0.5, 1.0 / 1024.0, 1.4142135623730951, 0.70710678118654757, 1e-7, 1e-14, 3.0e6})
        EXPECT_NEAR (fastmath::log (x), std::log (x), 4e-16 * std::max (1.0, std::abs (std::log (x)))) << x;

    for (double x = -700.0; x <= 700.0; x += 0.0731)
        EXPECT_NEAR (fastmath::exp (x), std::exp (x), 4e-16 * std::exp (x)) << x;

    for (const double x : {0.0, -0.0, 0.34657359027997264, -0.34657359027997264, -11.512925464970229})
        EXPECT_NEAR (fastmath::exp (x), std::exp (x), 4e-16 * std::exp (x)) << x;
}

// Steady blocks run the envelope over a whole run; it must give the same bits
// as frame-by-frame processing for every automatic-release amount, through
// attacks, releases and the floor.
TEST (Ballistics, RunMatchesFrameByFrameBitForBit)
{
    std::vector<double> targets;

    for (int n = 0; n < 4000; ++n)
        targets.push_back (n < 1500 ? 12.0 * std::abs (std::sin (n * 0.01)) : (n < 2500 ? 0.5 : 6.0 * (n % 7 == 0)));

    for (const double autoAmount : {0.0, 1.0, 0.37})
    {
        Ballistics single, run;
        single.setModel (referenceModel, 48000.0);
        run.setModel (referenceModel, 48000.0);
        const auto attack = onePoleCoefficient (0.003, 48000.0), release = onePoleCoefficient (0.1, 48000.0);
        std::vector<double> envelope (targets.size());

        for (size_t start = 0; start < targets.size(); start += 64)
            run.processRun (targets.data() + start, envelope.data() + start, (int)std::min<size_t> (64, targets.size() - start), attack,
                            release, autoAmount);

        for (size_t n = 0; n < targets.size(); ++n)
            ASSERT_EQ (envelope[n], single.process (targets[n], attack, release, autoAmount)) << autoAmount << " " << n;

        EXPECT_EQ (run.getSlowGainReductionDb(), single.getSlowGainReductionDb()) << autoAmount;
    }
}
