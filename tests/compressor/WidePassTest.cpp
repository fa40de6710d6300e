// The AVX2 forms of the targets' and gains' passes against the SSE2
// baseline, bit for bit: the kernels alone over every setup, and the whole
// core with each.
#include "GainPass.h"
#include "TargetPass.h"
#include "TorvikCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace velktorvik;

namespace
{
// Resets the forced baseline whatever a test does.
struct BaselineGuard
{
    // The switch is static and outlives the test. A failed ASSERT returns from the test at once,
    // so only a destructor is sure to put it back for the tests that follow.
    ~BaselineGuard() { TargetPass::forceBaseline (false); }
};

// Stricter than ==, which takes 0.0 and -0.0 as equal, and also able to match two NaNs of the same
// pattern, which == never does.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

TEST (TargetPass, WideKernelGivesTheBaselineBitsForEveryCurveSetup)
{
    // Must come before any direct call of the AVX2 kernel, whose instructions a processor without
    // them cannot execute.
    if (!TargetPass::avx2Available())
        GTEST_SKIP() << "no AVX2 here: only the baseline runs";

    // Peaks from silence through tiny to over full scale, on the breakpoints,
    // the knee and the table's interval edges.
    std::mt19937 random (7);
    std::vector<double> peaks, squares;

    for (int i = 0; i < 4000; ++i)
    {
        const auto db = std::uniform_real_distribution<double> (-160.0, 30.0) (random);
        // Zeros fall on multiples of 97 here and of 89 in the squares, so apart from i = 0 a
        // silent peak meets a live square and the other way round.
        peaks.push_back (i % 97 == 0 ? 0.0 : std::pow (10.0, db / 20.0));
        squares.push_back (i % 89 == 0 ? 0.0
                                       : 0.5 * std::pow (10.0, std::uniform_real_distribution<double> (-170.0, 30.0) (random) / 10.0));
    }

    for (const double edge : {1.0, 1.03125, 1.5, 0.1, 0.01, 1e-7, 2.0, 0.5})
        peaks.push_back (edge), squares.push_back (0.5 * edge * edge);

    // Runs are at most 67 long, so the inputs always end in at least five zeros. The alignment is
    // that of a 32-byte AVX2 register, four doubles.
    alignas (32) double d[72], wideSquares[72], baseSquares[72], wide[72], base[72];

    for (const double threshold : {-40.0, -25.5, -10.0, -3.0, 0.0, 7.5, 10.0, 15.0})
        for (int ratio = 0; ratio < 3; ++ratio)
            for (const double amount : {0.0, 0.37, 1.0})
                for (const bool programme : {false, true})
                {
                    TargetPass::Setup s;
                    // Knee and slope come from the same ratio index, as a pair: a ratio of 4 gives
                    // a slope of 1 - 1 / 4 = 0.75.
                    s.threshold = threshold, s.knee = kneeWidthsDb[(size_t)ratio], s.slope = 1.0 - 1.0 / ratios[(size_t)ratio];
                    // The flag follows the amount, so it is off only for 0.0. 0.37 lies between
                    // the two ends.
                    s.referenceAmount = amount, s.referenceNeeded = amount > 0.0;
                    s.reference = GainComputer::makeReferenceSetup (threshold, ratio);
                    s.programFactors = programme, s.programFactor1 = 1.1361, s.programFactor2 = 0.748;

                    // Run lengths go 1, 2, up to 67 and then start again at 1, which leaves every
                    // remainder a four-lane loop can have. The bound keeps start + n inside the
                    // vectors.
                    for (size_t start = 0, count = 1; start + count <= peaks.size(); start += count, count = count % 67 + 1)
                    {
                        for (size_t n = 0; n < 72; ++n)
                        {
                            const auto inRun = n < count;
                            d[n] = inRun ? peaks[start + n] : 0.0;
                            // Each kernel gets its own copy of the squares, so whatever one does
                            // to that array cannot reach the other. The peaks in d are shared by
                            // both calls.
                            wideSquares[n] = baseSquares[n] = inRun ? squares[start + n] : 0.0;
                        }

                        TargetPass::baseline (d, baseSquares, base, (int)count, s);
                        TargetPass::avx2 (d, wideSquares, wide, (int)count, s);

                        for (size_t n = 0; n < count; ++n)
                            ASSERT_TRUE (sameBits (wide[n], base[n])) << "threshold " << threshold << " ratio " << ratio << " amount "
                                                                      << amount << " peak " << d[n] << ": " << wide[n] << " vs " << base[n];
                    }
                }
}

TEST (GainPass, WideKernelGivesTheBaselineBitsForEveryEnvelope)
{
    if (!TargetPass::avx2Available())
        GTEST_SKIP() << "no AVX2 here: only the baseline runs";

    // Envelopes from none through the table's interval edges to past the
    // 100 dB cut-off, with make-up, mix, trim and in at their ends and between.
    std::vector<double> envelopes;

    for (double db = -1.0; db <= 130.0; db += 0.0371)
        envelopes.push_back (db);

    for (const double edge : {0.0, -0.0, 100.0, 99.99999999999999, 6.020599913279624, 3.010299956639812})
        envelopes.push_back (edge);

    alignas (32) double wide[72], base[72];

    // The gains are linear: 3.162 is 10 dB and 0.7079 is -3 dB.
    for (const GainPass::Setup s : {GainPass::Setup{1.0, 1.0, 1.0, 1.0}, GainPass::Setup{10.0, 0.6, 0.7079457843841379, 1.0},
                                    GainPass::Setup{3.1622776601683795, 0.0, 1.0, 1.0}, GainPass::Setup{2.0, 0.25, 1.4, 0.0}})
        for (size_t start = 0, count = 1; start + count <= envelopes.size(); start += count, count = count % 67 + 1)
        {
            // Both kernels work in place, turning envelopes into gains, so the arrays are refilled
            // for each run and the checks below read the envelope from the source vector.
            for (size_t n = 0; n < 72; ++n)
                wide[n] = base[n] = n < count ? envelopes[start + n] : 0.0;

            GainPass::baseline (base, (int)count, s);
            GainPass::avx2 (wide, (int)count, s);

            for (size_t n = 0; n < count; ++n)
            {
                ASSERT_TRUE (sameBits (wide[n], base[n])) << envelopes[start + n] << ": " << wide[n] << " vs " << base[n];
                // Ties the block kernels to the single-value function too. As the wide result has
                // just matched the baseline, this covers both.
                ASSERT_TRUE (sameBits (base[n], GainPass::outputGain (envelopes[start + n], s))) << envelopes[start + n];
            }
        }
}

// The core through odd block sizes, ramps and every release mode: the wide
// passes chosen at prepare change no output bit.
TEST (WidePasses, CoreOutputIsTheSameWithTheWideOrTheBaselinePasses)
{
    if (!TargetPass::avx2Available())
        GTEST_SKIP() << "no AVX2 here: only the baseline runs";

    const BaselineGuard guard;
    constexpr int frames = 9000;

    auto run = [&] (bool baselineOnly, const ControlValues& settings)
    {
        // Has to come before prepare, where the core picks its passes.
        TargetPass::forceBaseline (baselineOnly);
        std::vector<float> left (frames), right (frames);

        for (int n = 0; n < frames; ++n)
        {
            // Switches between full level and a tenth of it, 20 dB down, every 1500 samples, so
            // the envelope has to both rise and fall.
            const auto gate = (n / 1500) % 2 ? 0.1f : 1.0f;
            left[(size_t)n] = gate * 0.8f * (float)std::sin (n * 0.021);
            right[(size_t)n] = gate * 0.6f * (float)std::sin (n * 0.0137 + 1.0);
        }

        // A new core and freshly computed input for each run, so the choice of passes is the only
        // difference between the two.
        TorvikCore core;
        core.prepare (48000.0, settings);
        auto values = settings;
        // One cycle is 709 samples. The last block is cut to what remains of the 9000 frames.
        const int blockSizes[]{61, 1, 127, 3, 512, 5};

        for (int start = 0, block = 0; start < frames; ++block)
        {
            const auto count = std::min (blockSizes[block % 6], frames - start);

            if (start > frames / 2 && start - count <= frames / 2)
                values.threshold -= 7.0f, values.reference = 1.0f - values.reference;

            float* channels[]{left.data() + start, right.data() + start};
            core.process (channels, 2, count, values);
            start += count;
        }

        // Appends the right channel to the left, so that one comparison covers both.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    for (int release = 0; release < 5; ++release)
        for (const float reference : {0.0f, 1.0f})
        {
            ControlValues settings;
            // Threshold, ratio and filter vary with the release choice instead of getting loops of
            // their own: release 3 runs with -9 dB, ratio 0 and the filter at 80 Hz.
            settings.release = (float)release, settings.reference = reference, settings.threshold = -18.0f + 3.0f * (float)release;
            settings.ratio = (float)(release % 3), settings.hpf = release % 2 ? 80.0f : 0.0f;

            const auto wide = run (false, settings), base = run (true, settings);
            ASSERT_EQ (std::memcmp (wide.data(), base.data(), wide.size() * sizeof (float)), 0) << release << " " << reference;
        }
}
