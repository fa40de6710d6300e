// The signal path against the compressor's law written out plainly, frame by
// frame with libm (log10, pow, exp, tan) and no vector forms: the fast inline
// maths and the two-frame SSE2 passes must stay within -140 dBFS of it.
#include "CompressorTables.h"
#include "GainComputer.h"
#include "TorvikCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace velktorvik;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// The law for constant controls, stereo.
class PlainCompressor
{
public:
    // Resolves the control values once, so a change of controls needs a new object. The slope is
    // the share of the overshoot that is taken away: a ratio of 4 gives 1 - 1/4 = 0.75, a ratio of
    // 10 gives 0.9.
    explicit PlainCompressor (const ControlValues& v) : values (v)
    {
        const auto ratioIndex = choiceIndex (v.ratio, maxRatioIndex);
        attackIndex = choiceIndex (v.attack, maxAttackIndex);
        releaseIndex = choiceIndex (v.release, maxReleaseIndex);
        r = ratioIndex;
        slope = (float)(1.0 - 1.0 / ratios[(size_t)ratioIndex]);
        knee = (float)kneeWidthsDb[(size_t)ratioIndex];
        reference = v.reference > 0.5f;
        model = reference ? &referenceModel : &originalModel;
    }

    void process (float& left, float& right)
    {
        // One-pole coefficient for a time constant of t seconds: after t, 1/e of the old value is
        // left.
        const auto coefficient = [] (double t) { return std::exp (-1.0 / (t * rate)); };
        // Levels of -100 dB and below become exactly zero, not a very small gain.
        const auto gainOf = [] (double db) { return db > -100.0 ? std::pow (10.0, 0.05 * db) : 0.0; };
        double x[2]{left, right};

        const double fc = values.hpf;
        // The cutoff is held at 1 Hz or more, so the filter still runs with hpf at 0. The blend is
        // then 0 and its output has no effect.
        const auto g = std::tan (pi * std::max (fc, 1.0) / rate);
        // From 0 to 10 Hz the detector fades from the plain input to the filtered one: 5 Hz gives
        // 0.5, and 10 Hz or more gives the filter alone.
        const auto blend = std::clamp (fc / 10.0, 0.0, 1.0);
        double d = 0.0;

        for (int c = 0; c < 2; ++c)
        {
            const auto y = (x[c] - prevIn[c]) / (1.0 + g) + ((1.0 - g) / (1.0 + g)) * prevOut[c];
            prevIn[c] = x[c];
            prevOut[c] = y;
            // The louder channel sets d for both, so left and right get the same gain and the
            // stereo image does not shift.
            d = std::max (d, std::abs (x[c] + (y - x[c]) * blend));
        }

        const double threshold = values.threshold;
        const auto level = d > 0.0 ? std::max (20.0 * std::log10 (d), -120.0) : -120.0;
        const auto over = level - threshold;
        const double k = knee;
        // The soft knee is a parabola that meets both straight parts. With k = 6, over = 0 gives 9
        // / 12 = 0.75 dB and over = 3 gives 36 / 12 = 3, which equals over. With k = 0 the middle
        // case is never reached, so nothing is divided by zero.
        const auto curved = over <= -k / 2 ? 0.0 : (over < k / 2 ? (over + k / 2) * (over + k / 2) / (2 * k) : over);
        const auto st = curved * (double)slope;

        const auto a = coefficient (0.001);
        meanSquare = (1.0 - a) * d * d + a * meanSquare;
        // The factor 2 makes a steady sine read its peak level: its mean square is half the
        // squared peak.
        const auto rms = std::sqrt (2.0 * meanSquare);
        const auto rmsLevel = rms > 0.0 ? std::max (20.0 * std::log10 (rms), -120.0) : -120.0;

        auto target = st;

        // The reference model replaces the peak-driven curve with one driven by the RMS level.
        // That curve comes from GainComputer itself, so it is not written out independently here.
        if (reference)
            target = GainComputer::referenceGainReduction (threshold, rmsLevel, r) * model->releaseFactor[(size_t)releaseIndex] *
                     model->attackFactor[(size_t)attackIndex];

        // Follows the target at its own rise and fall times. It must be updated before the
        // envelope, whose automatic release reads it as a floor.
        const auto cs = target > slow ? coefficient (model->slowRiseSeconds) : coefficient (model->slowFallSeconds);
        slow = (1.0 - cs) * target + cs * slow;

        const auto cA = coefficient ((double)(float)(attackMilliseconds[(size_t)attackIndex] * 0.001));
        // The index stops at 3 for the time, while the scale is still read at the full index, so a
        // release index of 4 uses the time of entry 3.
        const auto cR =
            coefficient ((double)(float)releaseSeconds[(size_t)std::min (releaseIndex, 3)] * model->releaseTimeScale[(size_t)releaseIndex]);
        const auto cF = coefficient (model->fastReleaseSeconds);

        if (target > envelope)
            envelope = (1.0 - cA) * target + cA * envelope;
        else
        {
            const auto normal = (1.0 - cR) * target + cR * envelope;
            // The floor lies between the target and the present envelope, so a release never
            // rises. With floorFactor * slow = 3, an envelope of 5 and a target of 1, the envelope
            // falls quickly towards 3, then sinks on as slow decays.
            const auto floor = std::max (std::min (model->floorFactor * slow, envelope), target);
            const auto fast = (1.0 - cF) * floor + cF * envelope;
            envelope = releaseIndex == autoReleaseIndex ? fast : normal;
        }

        const double m = (float)gainOf (values.makeup), w = (float)(values.mix * 0.01f), tr = (float)gainOf (values.trim);
        const auto gr = envelope < 100.0 ? std::pow (10.0, -0.05 * envelope) : 0.0;
        // Make-up acts on the compressed share only, trim on the sum, and in = 0 gives a gain of
        // exactly 1. With 6.02 dB of reduction, a mix of 60 and no make-up or trim, the gain is
        // 0.5 * 0.6 + 0.4 = 0.7.
        const auto gain = ((m * gr * w + (1.0 - w)) * tr - 1.0) * values.in + 1.0;
        left = (float)(x[0] * gain);
        right = (float)(x[1] * gain);
    }

private:
    ControlValues values;
    int r = 1, attackIndex = 4, releaseIndex = 4;
    float slope = 0.75f, knee = 6.0f;
    bool reference = true;
    const CompressorModel* model = &referenceModel;
    // Filter, detector and envelope memory, starting from silence. It carries over between frames,
    // so each run needs a fresh object.
    double prevIn[2]{}, prevOut[2]{}, meanSquare = 0.0, slow = 0.0, envelope = 0.0;
};

struct Setting
{
    float threshold, ratio, attack, release, hpf, reference, makeup, mix;
};

// Both models, every ratio, fixed and automatic release, the side-chain
// filter off, half and fully in, thresholds inside and outside the curves' anchors.
constexpr Setting settings[] = {
    {-22.0f, 1, 4, 4, 0, 1, 0, 100},   {-22.0f, 1, 4, 4, 0, 0, 0, 100}, {-30.0f, 0, 0, 0, 5, 0, 6, 100},  {-5.0f, 2, 5, 3, 80, 1, 3, 60},
    {-15.0f, 2, 2, 4, 120, 0, 10, 40}, {4.0f, 0, 3, 1, 0, 1, 12, 100},  {12.0f, 1, 1, 2, 20, 1, 20, 100}, {-40.0f, 2, 0, 4, 0, 1, 0, 80},
};

TEST (TorvikCoreAccuracy, StaysWithinMinus140DecibelsOfThePlainLaw)
{
    constexpr int length = 3 * (int)rate, blockSize = 480;

    for (const auto& s : settings)
    {
        // trim and in are not part of a Setting and keep the defaults of ControlValues.
        ControlValues v;
        v.threshold = s.threshold, v.ratio = s.ratio, v.attack = s.attack, v.release = s.release, v.hpf = s.hpf;
        v.reference = s.reference, v.makeup = s.makeup, v.mix = s.mix;

        // Bus-like material with bursts and quiet stretches, so the envelope
        // attacks, releases and rests on the floor.
        std::vector<float> left ((size_t)length), right ((size_t)length);
        // The same seed for each setting gives each one the same material.
        unsigned noise = 12345;

        for (int n = 0; n < length; ++n)
        {
            noise = noise * 1664525u + 1013904223u;
            // Quarter-second stretches of 12000 frames: loud, nearly silent, medium, then again.
            // The loud ones peak at about 1.8 * 0.55 = 0.99.
            const auto burst = (n / 12000) % 3 == 0 ? 1.8 : ((n / 12000) % 3 == 1 ? 0.05 : 0.6);
            const auto hiss = ((double)(noise >> 8) / 16777216.0 - 0.5) * 0.2;
            left[(size_t)n] = (float)(burst * (0.45 * std::sin (2.0 * pi * 110.0 * n / rate) + hiss));
            right[(size_t)n] = (float)(burst * (0.4 * std::sin (2.0 * pi * 167.0 * n / rate + 1.0) - hiss));
        }

        // The core works in place and overwrites left, so the untouched input is kept for the
        // pass-through check at the end.
        const auto input = left;
        auto plainLeft = left, plainRight = right;
        PlainCompressor plain (v);

        for (int n = 0; n < length; ++n)
            plain.process (plainLeft[(size_t)n], plainRight[(size_t)n]);

        TorvikCore core;
        core.prepare (rate, v);

        for (int start = 0; start < length; start += blockSize)
        {
            float* channels[]{left.data() + start, right.data() + start};
            core.process (channels, 2, std::min (blockSize, length - start), v);
        }

        // Both end in a float: above 0.5 one step of the float itself is
        // over -140 dBFS, and a last-bit difference may round either way.
        const auto within = [] (float fast, float plain)
        {
            // 1e-7 is -140 dBFS. At 1.0 the next float is 1.19e-7 away, so that step becomes the
            // limit; at 0.25 the step is about 3e-8 and 1e-7 holds. The upper argument is above
            // the value even at zero.
            const auto oneStep = (double)std::nextafter (std::abs (plain), 2.0f * std::abs (plain) + 1.0f) - std::abs (plain);
            return std::abs ((double)fast - plain) <= std::max (1e-7, oneStep);
        };

        double worst = 0.0;

        for (size_t n = 0; n < (size_t)length; ++n)
        {
            ASSERT_TRUE (within (left[n], plainLeft[n]) && within (right[n], plainRight[n]))
                << "frame " << n << ": " << left[n] << " against " << plainLeft[n] << ", " << right[n] << " against " << plainRight[n]
                << "; threshold " << s.threshold << " ratio " << s.ratio << " reference " << s.reference;
            worst = std::max ({worst, std::abs ((double)left[n] - plainLeft[n]), std::abs ((double)right[n] - plainRight[n])});
        }

        // The law acted on this material: no pass-through compared with a pass-through.
        double changed = 0.0;

        for (size_t n = 0; n < (size_t)length; ++n)
            changed = std::max (changed, std::abs ((double)plainLeft[n] - input[n]));

        EXPECT_GT (changed, 0.01);
        // The lower bound keeps the logarithm finite when both outputs are identical.
        std::printf ("threshold %5.1f ratio %.0f reference %.0f: largest difference %.1f dBFS\n", s.threshold, s.ratio, s.reference,
                     20.0 * std::log10 (std::max (worst, 1e-30)));
    }
}
} // namespace
