/*
 * Computes the output a test expects from a six-band EQ with dynamic gain, in double precision.
 * prepare must run first: it takes the sample rate and loads the parameters into the smoothed
 * values. process then reads the parameters once per block and takes each sample through the
 * high-pass cascade, the bands in series, the low-pass cascade and the trim. Each band's detector
 * hears the chain's input, its envelope sets a gain change, and the next design step turns that
 * into coefficients. Filter states, glides and the design counter carry over from block to block.
 */
#pragma once

#include "BiquadDesign.h"
#include "VantorBandState.h"
#include "VantorParameters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace eqtest
{
// The EQ chain in its plainest form: one sample at a time through every
// filter in order, each channel on its own scalar sections, every design made
// afresh. The optimised
// signal path must give exactly these bits, so the speed work on it can never
// change what an engineer hears. Settled crossfades (mix exactly 0 or 1) take
// their side, as the product does.
class ReferenceVantor
{
public:
    // log10Of: the logarithm of the gain computers; amplitude: A = 10^(gainDb / 40)
    // of the EQ designs.
    ReferenceVantor (juce::AudioProcessorValueTreeState& tree, double (*log10Of) (double), double (*amplitude) (double) = amplitudeOf)
        : p (VantorParameters::lookUpPointers (tree)), log10 (log10Of), amplitudeOfGain (amplitude)
    {
    }

    // Starts every smoothed value on its parameter, so nothing glides in from a default. The
    // zeroed counter makes the first sample a design step, where the cleared sections take their
    // targets at once.
    void prepare (double rate)
    {
        fs = rate;
        wetMix = get (p.bypass) > 0.5 ? 0.0 : 1.0;
        hpOnMix = get (p.hpOn);
        lpOnMix = get (p.lpOn);
        hpFrequency = get (p.hpFreq);
        lpFrequency = get (p.lpFreq);
        outputGain = trim();
        designCounter = 0;
        for (size_t b = 0; b < 6; ++b)
        {
            auto& band = bands[b];
            const auto& bp = p.band[b];
            // Band{} clears the envelope, hold and gain change, but would also lose the
            // coefficients, so the old sections are set aside and handed back through reset().
            auto sections = std::move (band);
            band = Band{};
            for (int c = 0; c < 2; ++c)
            {
                band.eq[(size_t)c] = sections.eq[(size_t)c].reset();
                band.detector[(size_t)c] = sections.detector[(size_t)c].reset();
            }
            band.frequency = get (bp[VantorParameters::freq]);
            band.gainDb = get (bp[VantorParameters::gain]);
            band.q = get (bp[VantorParameters::q]);
            band.onMix = get (bp[VantorParameters::on]);
        }
        for (auto* cascade : {&highPass, &lowPass})
            for (auto& channel : *cascade)
                for (auto& s : channel)
                    s = s.reset();
    }

    // Main channels (1 or 2) in place; side-chain channels may be none.
    void process (float* const* io, int numChannels, const float* const* side, int numSide, int numSamples, bool bypassed)
    {
        using namespace VantorParameters;
        juce::ScopedNoDenormals noDenormals; // as the plug-in runs
        // att and rel hold one-pole coefficients, not times: an attack of 1 ms at 48 kHz spans 48
        // samples and gives exp(-1/48), about 0.979. The 0.01 ms floor keeps the division away
        // from zero.
        struct Snap
        {
            double f, g, q, att, rel, threshold, ratio, knee, range;
            bool on, dyn, solo, external;
            int shape;
        };
        std::array<Snap, 6> s;
        bool anySolo = false;
        for (size_t b = 0; b < 6; ++b)
        {
            const auto& bp = p.band[b];
            s[b] = {get (bp[freq]),
                    get (bp[gain]),
                    get (bp[q]),
                    std::exp (-1.0 / (std::max (get (bp[attack]), 0.01) * 0.001 * fs)),
                    std::exp (-1.0 / (std::max (get (bp[release]), 0.01) * 0.001 * fs)),
                    get (bp[threshold]),
                    get (bp[ratio]),
                    get (bp[knee]),
                    get (bp[range]),
                    get (bp[on]) > 0.5,
                    get (bp[dyn]) > 0.5,
                    get (bp[solo]) > 0.5,
                    get (bp[external]) > 0.5,
                    (int)bp[shape]->load()};
            anySolo = anySolo || s[b].solo;
            bands[b].hold = VantorBandState::computeHoldLength (fs, bands[b].frequency);
        }
        // A slope index of 0 to 3 becomes 1 to 4 second-order sections, so index 1 runs two of
        // them for 24 dB per octave. The clamp keeps the count within the four sections each
        // channel has.
        const int nH = std::clamp ((int)p.hpSlope->load(), 0, 3) + 1, nL = std::clamp ((int)p.lpSlope->load(), 0, 3) + 1;
        const double hpTarget = get (p.hpFreq), lpTarget = get (p.lpFreq), hpOnTarget = get (p.hpOn), lpOnTarget = get (p.lpOn);
        const double gainTarget = trim(), wetTarget = (bypassed || get (p.bypass) > 0.5) ? 0.0 : 1.0;
        // Smoothing factors with time constants of 10 ms, 15 ms and 0.25 ms. C16 covers 16 samples
        // in one go because it is applied only at design steps; at 48 kHz it is about 0.022 and K
        // about 0.0021.
        const double K = 1.0 - std::exp (-1.0 / (0.01 * fs)), C16 = 1.0 - std::exp (-16.0 / (0.015 * fs)),
                     Cdyn = 1.0 - std::exp (-1.0 / (0.00025 * fs));

        for (int n = 0; n < numSamples; ++n)
        {
            double x[2]{}, m[2]{}, soloSum[2]{};
            int soloCount = 0;
            for (int c = 0; c < numChannels; ++c)
                x[c] = std::isfinite (io[c][n]) ? (double)io[c][n] : 0.0;

            // The counter runs on across blocks, so design steps stay 16 samples apart however the
            // audio is cut; a block may well begin between two of them.
            const bool designStep = designCounter == 0;
            if (designStep)
            {
                hpFrequency = toward (hpFrequency, hpTarget, C16);
                lpFrequency = toward (lpFrequency, lpTarget, C16);
                for (int j = 0; j < nH; ++j)
                    for (auto& channel : highPass)
                        channel[(size_t)j].setTarget (design (BiquadType::highPass, hpFrequency, butterworthQ (nH, j), 0.0));
                for (int j = 0; j < nL; ++j)
                    for (auto& channel : lowPass)
                        channel[(size_t)j].setTarget (design (BiquadType::lowPass, lpFrequency, butterworthQ (nL, j), 0.0));
            }
            hpOnMix = toward (hpOnMix, hpOnTarget, K);
            lpOnMix = toward (lpOnMix, lpOnTarget, K);

            for (int c = 0; c < 2; ++c)
            {
                // The cascade runs even while its mix is 0, so its state is already warm when it
                // fades in. With mono input the second channel simply filters zeros.
                auto h = x[c];
                for (int j = 0; j < nH; ++j)
                    h = highPass[(size_t)c][(size_t)j].run (h);
                m[c] = mix (x[c], h, hpOnMix);
            }

            for (size_t b = 0; b < 6; ++b)
            {
                auto& band = bands[b];
                const auto& k = s[b];
                if (designStep)
                {
                    band.frequency = toward (band.frequency, k.f, C16);
                    band.gainDb = toward (band.gainDb, k.g, C16);
                    band.q = toward (band.q, k.q, C16);
                    band.hold = VantorBandState::computeHoldLength (fs, band.frequency);
                    // The detector listens where the band acts: below the frequency for shape 1,
                    // above it for shape 2, and around it for the others, with the band's own Q.
                    const int detectorType = k.shape == 1   ? BiquadType::lowPass
                                             : k.shape == 2 ? BiquadType::highPass
                                                            : BiquadType::bandPass;
                    const double detectorQ = (k.shape == 1 || k.shape == 2) ? 0.707 : band.q;
                    const auto detector = design (detectorType, band.frequency, detectorQ, 0.0);
                    // changeDb is still the previous sample's value here, since it is updated
                    // further down. The dynamic gain therefore reaches the filter only at design
                    // steps and glides in from there.
                    const auto eq = design (k.shape, band.frequency, band.q, band.gainDb + band.changeDb);
                    for (int c = 0; c < 2; ++c)
                    {
                        band.detector[(size_t)c].setTarget (detector);
                        band.eq[(size_t)c].setTarget (eq);
                    }
                }

                double level = 0.0, d[2]{};
                for (int c = 0; c < 2; ++c)
                {
                    auto in = x[c];
                    // A mono side-chain feeds both detectors through the min. With no side-chain
                    // connected an external band hears silence, not the main input.
                    if (k.external)
                        in = (numSide > 0 && c < numChannels) ? guard (side[std::min (c, numSide - 1)][n]) : 0.0;
                    d[c] = band.detector[(size_t)c].run (in);
                    // The louder channel sets one level for both, so the two channels always get
                    // the same gain change.
                    if (c < numChannels)
                        level = std::max (level, std::abs (d[c]));
                }
                if (k.solo)
                {
                    soloSum[0] += d[0];
                    soloSum[1] += d[1];
                    ++soloCount;
                }

                // Peak hold: a level that reaches the held one, give or take a millionth, restarts
                // the hold. Otherwise the held value stays for hold more samples and then drops
                // straight to the current level, which keeps the envelope from sagging between the
                // peaks of a wave.
                if (level >= 0.999999 * band.heldLevel)
                {
                    band.holdRemaining = band.hold;
                    band.heldLevel = level;
                }
                else if (band.holdRemaining <= 0)
                    band.heldLevel = level;
                else
                    --band.holdRemaining;

                const auto a = band.heldLevel > band.envelope ? k.att : k.rel;
                band.envelope = (1.0 - a) * band.heldLevel + a * band.envelope;
                // A band that is off or not dynamic aims at 0 dB, so its gain change glides back
                // instead of jumping. Its envelope goes on following the level meanwhile.
                const auto change = (k.on && k.dyn) ? gainChangeDb (band.envelope, k) : 0.0;
                band.changeDb = toward (band.changeDb, change, Cdyn);
                band.onMix = toward (band.onMix, k.on ? 1.0 : 0.0, K);

                for (int c = 0; c < 2; ++c)
                    m[c] = mix (m[c], band.eq[(size_t)c].run (m[c]), band.onMix);
            }

            wetMix = toward (wetMix, wetTarget, K);
            outputGain = toward (outputGain, gainTarget, K);

            for (int c = 0; c < numChannels; ++c)
            {
                auto l = m[c];
                for (int j = 0; j < nL; ++j)
                    l = lowPass[(size_t)c][(size_t)j].run (l);
                m[c] = mix (m[c], l, lpOnMix);
                // Solo replaces the signal with the average of the soloed detectors' outputs,
                // whether or not those bands are on. It comes after the low-pass has run, so that
                // filter's state stays current.
                if (anySolo)
                    m[c] = soloSum[c] / std::max (soloCount, 1);
                // Fades between the sanitised input and the trimmed result; at wetMix 0 a finite
                // result gives back x exactly.
                const auto y = (float)((m[c] * outputGain - x[c]) * wetMix + x[c]);
                // Narrowing to float can overflow to infinity even from a finite double, so the
                // check follows the cast.
                io[c][n] = std::isfinite (y) ? y : 0.0f;
            }
            designCounter = (designCounter + 1) % 16;
        }

        // Meters as floats, converted while denormals flush as in the plug-in.
        for (size_t b = 0; b < 6; ++b)
        {
            changeMeter[b] = (float)bands[b].changeDb;
            // The 1e-9 floor makes silence read -180 dB. This uses the library logarithm,
            // whichever one the gain computers were given.
            levelMeter[b] = (float)(20.0 * std::log10 (std::max (bands[b].envelope, 1e-9)));
        }
    }

    std::array<float, 6> changeMeter{}, levelMeter{};

private:
    // A transposed direct form II section with its 16-sample glide.
    struct Section
    {
        BiquadCoefficients current, target, step;
        double s1 = 0.0, s2 = 0.0;
        int ramp = 0;
        bool initialised = false;

        // A fresh start that keeps the coefficients: a cascade section that
        // joins mid-way runs on them until its first design step.
        Section reset() const
        {
            Section fresh;
            fresh.current = current;
            fresh.target = target;
            fresh.step = step;
            return fresh;
        }

        void setTarget (const BiquadCoefficients& next)
        {
            // The first target after a reset applies at once, as there is nothing to glide from.
            // An unchanged target leaves a running glide alone, while a new one restarts it from
            // wherever the coefficients are now.
            if (!initialised)
            {
                current = target = next;
                initialised = true;
            }
            else if (!(next == target))
            {
                target = next;
                ramp = 16;
                step = {(target.b0 - current.b0) / 16, (target.b1 - current.b1) / 16, (target.b2 - current.b2) / 16,
                        (target.a1 - current.a1) / 16, (target.a2 - current.a2) / 16};
            }
        }

        double run (double x)
        {
            // The glide advances before filtering, so the first sample after a new target already
            // moves. From 1.0 to 1.16, fifteen samples add 0.01 each and the sixteenth copies the
            // target, which drops the rounding error of the sums.
            if (ramp > 0 && --ramp == 0)
                current = target;
            else if (ramp > 0)
                current = {current.b0 + step.b0, current.b1 + step.b1, current.b2 + step.b2, current.a1 + step.a1, current.a2 + step.a2};
            const auto& k = current;
            const auto y = k.b0 * x + s1;
            // Without clearing the states, one NaN or infinity would feed back through s1 and s2
            // into every later sample.
            if (!std::isfinite (y))
            {
                s1 = s2 = 0.0;
                return 0.0;
            }
            // s1 needs the old s2, so it must be updated first.
            s1 = k.b1 * x - k.a1 * y + s2;
            s2 = k.b2 * x - k.a2 * y;
            return y;
        }
    };

    struct Band
    {
        std::array<Section, 2> eq, detector;
        double frequency = 1000.0, gainDb = 0.0, q = 1.0, envelope = 0.0, changeDb = 0.0, onMix = 1.0, heldLevel = 0.0;
        int holdRemaining = 0, hold = 1;
    };

    // A template because Snap is local to process and cannot be named here.
    template <typename Snap> double gainChangeDb (double envelope, const Snap& k) const
    {
        const auto over = 20.0 * log10 (std::max (envelope, 1e-9)) - k.threshold;
        // The quadratic joins both straight parts without a step. With a 12 dB knee, a level right
        // at the threshold gives 6 * 6 / 24 = 1.5 dB, and 6 dB over gives 144 / 24 = 6 dB, the
        // same as the hard line.
        const auto w = (k.knee > 0.0 && -k.knee / 2.0 < over && over < k.knee / 2.0)
                           ? (over + k.knee / 2.0) * (over + k.knee / 2.0) / (2.0 * k.knee)
                           : (over > 0.0 ? over : 0.0);
        // The range caps the size of the change and its sign picks cut or boost: 20 dB over at
        // ratio 2 asks for 10 dB, which a range of -6 turns into -6 dB. Ratios below 1 count as 1
        // and give no change.
        const auto limited = std::min ((1.0 - 1.0 / std::max (k.ratio, 1.0)) * w, std::abs (k.range));
        return k.range < 0.0 ? -limited : (k.range > 0.0 ? limited : 0.0);
    }

    BiquadCoefficients design (int type, double frequency, double q, double gainDb) const
    {
        return designBiquadWithAmplitude (type, fs, frequency, q, amplitudeOfGain (gainDb));
    }

    static double get (const std::atomic<float>* raw) { return (double)raw->load(); }
    static double guard (float v) { return std::isfinite (v) ? (double)v : 0.0; }
    static double toward (double v, double t, double c) { return v + (t - v) * c; }
    static double mix (double from, double to, double amount)
    {
        // The exact comparisons matter for the bits, since from + (to - from) can round to
        // something other than to.
        return amount == 1.0 ? to : amount == 0.0 ? from : from + (to - from) * amount;
    }
    // Rounds the trim to a thousandth of a dB before converting: -4.5 dB gives 10^(-0.225), about
    // 0.596.
    double trim() const { return std::pow (10.0, std::round (get (p.output) * 1000.0) / 1000.0 / 20.0); }

    VantorParameters::Pointers p;
    // This member hides the library's log10 inside the class, which is why the meters spell out
    // std::log10.
    double (*log10) (double);
    double (*amplitudeOfGain) (double);
    // prepare overwrites all of these, so the initial values only stand until its first call.
    double fs = 48000.0, wetMix = 1.0, hpOnMix = 0.0, lpOnMix = 0.0, hpFrequency = 25.0, lpFrequency = 18000.0, outputGain = 1.0;
    int designCounter = 0;
    std::array<Band, 6> bands;
    // Indexed by channel, then by section.
    std::array<std::array<Section, 4>, 2> highPass, lowPass;
};
} // namespace eqtest
