/*
 * Checks filter design against known magnitudes, then the design cache, then the section that runs
 * the coefficients. The design tests evaluate the response at frequencies where the exact answer
 * is known, such as the centre, 0 Hz and half the sample rate. The cache test plants a false value
 * to tell a reused result from a new design. The section tests follow coefficients and output
 * sample by sample through glides, resets and non-finite input, ending with a stereo section held
 * against two mono ones.
 */
#include "EqTestSupport.h"
#include "RampedBiquad.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <limits>

using namespace eqtest;

namespace
{
struct BellCase
{
    double fs, f0, q, gainDb;
};

constexpr BellCase bellCases[] = {
    {48000, 1000, 1.0, 9.0},    {48000, 80, 0.3, -12.0},   {48000, 11000, 4.0, 18.0},
    {44100, 2500, 0.707, -6.0}, {96000, 18000, 12.0, 3.0}, {48000, 220, 18.0, -18.0},
};
} // namespace

TEST (BiquadDesign, BellReadsItsGainAtTheCentreAndHalfItAtTheAnalyticEdges)
{
    for (const auto& c : bellCases)
    {
        SCOPED_TRACE (testing::Message() << c.f0 << " Hz Q " << c.q << " " << c.gainDb << " dB at " << c.fs);
        const auto k = designBiquad (BiquadType::peaking, c.fs, c.f0, c.q, c.gainDb);
        EXPECT_NEAR (dB (magnitude (k, c.fs, c.f0)), c.gainDb, 1e-9);

        // Half the gain is meant in decibels: the 9 dB bell must read 4.5 dB at both edges, and
        // the -12 dB cut -6 dB.
        const auto [low, high] = bellHalfGainEdges (c.fs, c.f0, c.q);
        EXPECT_LT (low, c.f0);
        EXPECT_GT (high, c.f0);
        EXPECT_NEAR (dB (magnitude (k, c.fs, low)), c.gainDb / 2.0, 1e-9);
        EXPECT_NEAR (dB (magnitude (k, c.fs, high)), c.gainDb / 2.0, 1e-9);

        // Far from the band the bell is flat.
        EXPECT_NEAR (dB (magnitude (k, c.fs, 0.0)), 0.0, 1e-9);
    }
}

TEST (BiquadDesign, ShelvesReadFullHalfAndNoGainWhereTheyMust)
{
    // A shelf reads half its decibels at f0 whatever its Q, which is why the low and high shelves
    // use different Qs: 18 dB gives 9 dB at f0 in both. 24000 Hz is half the sample rate, the top
    // end of the response.
    for (const double gainDb : {-15.0, -3.0, 6.0, 18.0})
        for (const double f0 : {60.0, 1000.0, 9000.0})
        {
            SCOPED_TRACE (testing::Message() << f0 << " Hz " << gainDb << " dB");
            const auto low = designBiquad (BiquadType::lowShelf, 48000, f0, 0.707, gainDb);
            EXPECT_NEAR (dB (magnitude (low, 48000, 0.0)), gainDb, 1e-9);
            EXPECT_NEAR (dB (magnitude (low, 48000, f0)), gainDb / 2.0, 1e-9);
            EXPECT_NEAR (dB (magnitude (low, 48000, 24000.0)), 0.0, 1e-9);

            const auto high = designBiquad (BiquadType::highShelf, 48000, f0, 1.3, gainDb);
            EXPECT_NEAR (dB (magnitude (high, 48000, 0.0)), 0.0, 1e-9);
            EXPECT_NEAR (dB (magnitude (high, 48000, f0)), gainDb / 2.0, 1e-9);
            EXPECT_NEAR (dB (magnitude (high, 48000, 24000.0)), gainDb, 1e-9);
        }
}

TEST (BiquadDesign, CascadesMatchTheButterworthMagnitudeForOneToFourSections)
{
    const double fs = 48000;

    for (int n = 1; n <= 4; ++n)
        for (const bool highPass : {true, false})
            for (const double f0 : {40.0, 700.0, 12000.0})
            {
                SCOPED_TRACE (testing::Message() << n << " sections, " << (highPass ? "high" : "low") << "-pass at " << f0);
                for (const double f : {f0 / 8, f0 / 2, f0 / 1.2, f0, f0 * 1.2, f0 * 2, f0 * 8})
                {
                    // Skips points above 21600 Hz. With f0 at 12000 this drops 24000, half the
                    // sample rate, and 96000, which lies beyond it, but keeps 14400.
                    if (f > 0.45 * fs)
                        continue;

                    double product = 1.0;
                    // Sections in series multiply their magnitudes. Each has its own Q, and it is
                    // the set of n Qs together that gives the Butterworth curve.
                    for (int j = 0; j < n; ++j)
                        product *= magnitude (
                            designBiquad (highPass ? BiquadType::highPass : BiquadType::lowPass, fs, f0, butterworthQ (n, j), 0.0), fs, f);

                    const auto expected = butterworthMagnitude (highPass, n, fs, f0, f);
                    // The error is relative because the stop band is tiny. Four high-pass sections
                    // at f0 / 8 leave about 8 to the power -8, or 6e-8, so an absolute tolerance
                    // of 1e-7 would accept even zero.
                    EXPECT_NEAR (product / expected, 1.0, 1e-7) << "at " << f;
                }
            }
}

TEST (BiquadDesign, ButterworthQsAreTheTabledValues)
{
    const std::vector<std::vector<double>> table{{0.7071}, {0.5412, 1.3066}, {0.5176, 0.7071, 1.9319}, {0.5098, 0.6013, 0.9000, 2.5629}};
    // Row n - 1 holds the Qs for n sections, lowest first. The tolerance is half a unit in the
    // fourth decimal, the rounding of the table itself.
    for (int n = 1; n <= 4; ++n)
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR (butterworthQ (n, j), table[(size_t)n - 1][(size_t)j], 5e-5) << n << "/" << j;
}

TEST (BiquadDesign, BandPassReadsZeroDecibelsAtItsCentreWhateverItsQ)
{
    for (const double q : {0.1, 0.707, 1.0, 5.0, 18.0})
        for (const double f0 : {30.0, 650.0, 15000.0})
        {
            const auto k = designBiquad (BiquadType::bandPass, 48000, f0, q, 0.0);
            EXPECT_NEAR (dB (magnitude (k, 48000, f0)), 0.0, 1e-9) << f0 << " Q " << q;
            // Compared as a plain magnitude, since the expected zero has no finite value in
            // decibels.
            EXPECT_NEAR (magnitude (k, 48000, 0.0), 0.0, 1e-12);
        }
}

TEST (BiquadDesign, FrequencyAndQAreLimitedAndUnknownTypesPassThrough)
{
    const auto same = [] (const BiquadCoefficients& a, const BiquadCoefficients& b) { return a == b; };

    // 23520 is 0.49 times 48000, the highest frequency the design accepts here. The next three
    // lines pin the lower limit of 10 Hz and the Q limits of 0.1 and 18.
    EXPECT_TRUE (same (designBiquad (0, 48000, 25000, 1, 6), designBiquad (0, 48000, 23520, 1, 6)));
    EXPECT_TRUE (same (designBiquad (3, 48000, 5, 0.7, 0), designBiquad (3, 48000, 10, 0.7, 0)));
    EXPECT_TRUE (same (designBiquad (0, 48000, 1000, 0.05, 6), designBiquad (0, 48000, 1000, 0.1, 6)));
    EXPECT_TRUE (same (designBiquad (0, 48000, 1000, 40, 6), designBiquad (0, 48000, 1000, 18, 6)));
    // Shows that 17.9 is not limited yet, and that the comparison can tell two close designs
    // apart.
    EXPECT_FALSE (same (designBiquad (0, 48000, 1000, 17.9, 6), designBiquad (0, 48000, 1000, 18, 6)));

    EXPECT_TRUE (same (designBiquad (9, 48000, 1000, 1, 6), BiquadCoefficients{}));
    EXPECT_TRUE (same (designBiquad (-1, 48000, 1000, 1, 6), BiquadCoefficients{1, 0, 0, 0, 0}));

    // A 0 dB bell is exactly unity: numerator equals denominator.
    const auto flat = designBiquad (0, 48000, 1234, 2.5, 0.0);
    EXPECT_EQ (flat.b0, 1.0);
    EXPECT_EQ (flat.b1, flat.a1);
    EXPECT_EQ (flat.b2, flat.a2);
}

TEST (BiquadDesign, AmplitudeIsThePowerOfTenWithinEightUnitsInTheLastPlace)
{
    for (double gainDb = -60.0; gainDb <= 60.0; gainDb += 0.0137)
    {
        // The divisor is 40 because this is the square root of the linear gain. For 12 dB it is
        // about 1.995, whose square, 3.98, is the gain itself.
        const auto exact = std::pow (10.0, gainDb / 40.0);
        // The bracket is the gap from exact to the next double above it; the second argument of
        // nextafter only sets the direction.
        ASSERT_LE (std::abs (amplitudeOf (gainDb) - exact), 8.0 * (std::nextafter (exact, 2.0 * exact) - exact)) << gainDb;
    }
    // Checked apart and without tolerance, as the sweep's steps from -60 do not land on 0.
    EXPECT_EQ (amplitudeOf (0.0), 1.0);
}

TEST (BiquadDesign, CacheReusesOnlyBitIdenticalArguments)
{
    BiquadDesignCache cache;
    EXPECT_FALSE (cache.valid);

    const auto first = designCached (cache, 0, 48000, 1000, 1, 3);
    EXPECT_TRUE (cache.valid);
    EXPECT_EQ (first, designBiquad (0, 48000, 1000, 1, 3));

    // Tamper with the stored result: a hit answers the stored set untouched.
    cache.coefficients.b0 = 42.0;
    EXPECT_EQ (designCached (cache, 0, 48000, 1000, 1, 3).b0, 42.0);

    // Any change, however small, redesigns.
    const auto nudged = std::nextafter (1000.0, 2000.0);
    EXPECT_EQ (designCached (cache, 0, 48000, nudged, 1, 3), designBiquad (0, 48000, nudged, 1, 3));
    EXPECT_EQ (cache.frequency, nudged);

    for (const auto& change : {std::make_tuple (1, 48000.0, 1.0, 3.0), std::make_tuple (0, 96000.0, 1.0, 3.0),
                               std::make_tuple (0, 48000.0, 2.0, 3.0), std::make_tuple (0, 48000.0, 1.0, 3.5)})
    {
        const auto [type, fs, q, g] = change;
        // The false value is planted again before each call, so a set reused by mistake would show
        // up as 42.
        cache.coefficients.b0 = 42.0;
        EXPECT_EQ (designCached (cache, type, fs, nudged, q, g), designBiquad (type, fs, nudged, q, g));
    }
}

TEST (RampedBiquad, FirstTargetAppliesAtOnceAndLaterOnesGlideOverSixteenSamples)
{
    const auto a = designBiquad (0, 48000, 1000, 1, 12);
    const auto b = designBiquad (0, 48000, 3000, 2, -12);

    RampedBiquad section;
    section.setTarget (a);
    EXPECT_EQ (section.getCurrent(), a);
    EXPECT_EQ (section.getRampRemaining(), 0);

    section.setTarget (b);
    EXPECT_EQ (section.getRampRemaining(), 16);

    // First sample already uses 1/16 of the change (zero state: y = b0 x).
    const auto y0 = section.processSample (1.0);
    // The glide must step before the output is computed; otherwise the first sample would still
    // give a.b0.
    EXPECT_NEAR (y0, a.b0 + (b.b0 - a.b0) / 16.0, 1e-15);

    // These fourteen samples and the one above make fifteen, so the glide must still be short of
    // its target.
    for (int i = 1; i < 15; ++i)
    {
        section.processSample (0.0);
        EXPECT_NE (section.getCurrent(), b);
    }

    section.processSample (0.0);
    // Sixteen rounded steps need not add up to the target, so exact equality requires the glide to
    // end on the target itself.
    EXPECT_EQ (section.getCurrent(), b); // exactly, on the 16th sample
    EXPECT_EQ (section.getRampRemaining(), 0);

    // The same target again starts nothing.
    section.setTarget (b);
    EXPECT_EQ (section.getRampRemaining(), 0);
}

TEST (RampedBiquad, AGlideCutShortContinuesFromWhereItIs)
{
    const auto a = designBiquad (0, 48000, 1000, 1, 12);
    const auto b = designBiquad (0, 48000, 3000, 2, -12);
    const auto c = designBiquad (1, 48000, 200, 0.7, 6);

    RampedBiquad section;
    section.setTarget (a);
    section.setTarget (b);
    // Eight of sixteen steps leave the coefficients about halfway from a to b. The new target must
    // start a full sixteen-step glide from there, not from either end.
    for (int i = 0; i < 8; ++i)
        section.processSample (0.0);

    const auto midway = section.getCurrent();
    section.setTarget (c);
    section.processSample (0.0);
    EXPECT_NEAR (section.getCurrent().b0, midway.b0 + (c.b0 - midway.b0) / 16.0, 1e-15);
}

TEST (RampedBiquad, ResetMakesTheNextTargetImmediateAndClearsState)
{
    RampedBiquad section;
    section.setTarget (designBiquad (4, 48000, 500, 0.7, 0));
    // A steady input fills the filter's state, so that leftovers after the reset would show in the
    // last check.
    for (int i = 0; i < 100; ++i)
        section.processSample (1.0);

    section.reset();
    const auto next = designBiquad (3, 48000, 100, 0.7, 0);
    section.setTarget (next);
    EXPECT_EQ (section.getCurrent(), next);
    EXPECT_EQ (section.getRampRemaining(), 0);
    EXPECT_DOUBLE_EQ (section.processSample (1.0), next.b0); // no state left over
}

TEST (RampedBiquad, NonFiniteOutputGivesSilenceAndAFreshStart)
{
    const auto k = designBiquad (0, 48000, 1000, 1, 6);
    RampedBiquad section;
    section.setTarget (k);

    // Gives the section a non-zero state first, so that the clearing after a bad sample can be
    // seen.
    for (int i = 0; i < 10; ++i)
        section.processSample (0.5);

    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    {
        EXPECT_EQ (section.processSample (bad), 0.0);
        EXPECT_DOUBLE_EQ (section.processSample (1.0), k.b0); // state was cleared, not spoiled
        EXPECT_TRUE (std::isfinite (section.processSample (0.0)));
    }
}

TEST (RampedBiquad, TwoChannelSectionMatchesTwoSingleSectionsLaneByLaneEvenWhenOneBlowsUp)
{
    RampedBiquadSection<2> pair;
    RampedBiquad left, right;
    juce::Random random (9);

    for (int n = 0; n < 2000; ++n)
    {
        // A glide lasts sixteen samples, so from sample 16 on each one ends just as the next
        // target arrives and the coefficients keep moving.
        if (n % 16 == 0)
        {
            const auto k = designBiquad (n % 32 == 0 ? BiquadType::peaking : BiquadType::lowShelf, 48000,
                                         100.0 + random.nextDouble() * 5000.0, 0.5 + random.nextDouble(), 6.0);
            pair.setTarget (k);
            left.setTarget (k);
            right.setTarget (k);
        }

        double x[2] = {random.nextDouble() - 0.5, random.nextDouble() - 0.5};
        // 700 is 12 past a new target and 1300 is 4 past one, so both blow-ups fall inside a
        // glide. The other channel must go on untouched each time.
        if (n == 700)
            x[0] = std::numeric_limits<double>::quiet_NaN();
        if (n == 1300)
            x[1] = std::numeric_limits<double>::infinity();

        // The single sections must run first, because the pair overwrites x with its output.
        const auto l = left.processSample (x[0]);
        const auto r = right.processSample (x[1]);
        pair.process (x);
        ASSERT_EQ (x[0], l) << n;
        ASSERT_EQ (x[1], r) << n;
    }
}
