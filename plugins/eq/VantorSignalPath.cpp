#include "VantorSignalPath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
bool isOn (const std::atomic<float>* raw) noexcept
{
    return raw->load (std::memory_order_relaxed) > 0.5f;
}

double read (const std::atomic<float>* raw) noexcept
{
    return (double)raw->load (std::memory_order_relaxed);
}

// Choices arrive as floats; a bad value must never index past the cascades.
int sectionCount (const std::atomic<float>* rawSlope) noexcept
{
    return std::clamp ((int)rawSlope->load (std::memory_order_relaxed), 0, VantorSignalPath::maxSections - 1) + 1;
}

double moveToward (double value, double target, double coefficient) noexcept
{
    return value + (target - value) * coefficient;
}

// The trim moves in 0.001 dB steps, but the framework's float range leaves its
// 0 dB default a hair off zero; rounding to the step keeps 0 dB an exact unity
// gain (bit-exact pass-through at the defaults).
double outputGainFor (const std::atomic<float>* rawOutputDb) noexcept
{
    return std::pow (10.0, std::round (read (rawOutputDb) * 1000.0) / 1000.0 / 20.0);
}

// out = from + (to - from) x mix on both lanes. A settled mix of exactly 0 or 1
// takes one side directly (the same value up to the last bit), which keeps the
// chain of dependent operations that bounds every sample's cost short.
void crossfade (std::array<double, 2>& out, const std::array<double, 2>& from, const std::array<double, 2>& to, double mix) noexcept
{
    if (mix == 1.0)
        out = to;
    else if (mix == 0.0)
        out = from;
    else
        for (size_t c = 0; c < 2; ++c)
            out[c] = from[c] + (to[c] - from[c]) * mix;
}

double guard (float sample) noexcept
{
    return std::isfinite (sample) ? (double)sample : 0.0;
}

struct BandSnapshot
{
    double frequency, gain, q, attackCoefficient, releaseCoefficient;
    VantorBandState::GainComputer gainComputer;
    bool on, dyn, solo, external;
    int shape;
};
} // namespace

VantorSignalPath::VantorSignalPath (VantorMeters& metersToPublish, AnalyserFifo& fifoToFeed)
    : meters (metersToPublish), analyserFifo (fifoToFeed)
{
}

void VantorSignalPath::bindParameters (const VantorParameters::Pointers& pointers)
{
    for (size_t b = 0; b < bands.size(); ++b)
        bands[b].parameters = pointers.band[b];

    global = pointers;
}

void VantorSignalPath::prepare (double fs)
{
    using namespace VantorParameters;

    sampleRate = fs;
    meters.meterSampleRate.store (fs);
    analyserFifo.reset();
    designCounter = 0;

    wetMix = read (global.bypass) > 0.5 ? 0.0 : 1.0;
    hpOnMix = read (global.hpOn);
    lpOnMix = read (global.lpOn);
    hpFrequency = read (global.hpFreq);
    lpFrequency = read (global.lpFreq);
    outputGain = outputGainFor (global.output);

    for (auto& band : bands)
    {
        band.smoothedFrequency = read (band.parameters[freq]);
        band.smoothedGainDb = read (band.parameters[gain]);
        band.smoothedQ = read (band.parameters[q]);
        band.onMix = read (band.parameters[on]);
        band.envelope = 0.0;
        band.smoothedChangeDb = 0.0;
        band.heldLevel = 0.0;
        band.holdRemaining = 0;
        band.holdLength = VantorBandState::computeHoldLength (fs, band.smoothedFrequency);

        band.eqFilter.reset();
        band.detectorFilter.reset();
    }

    for (auto* cascade : {&highPass, &lowPass})
        for (auto& section : *cascade)
            section.reset();
}

void VantorSignalPath::process (float* const* channels, int numChannels, const float* const* sidechain, int numSidechainChannels,
                                int numSamples, bool bypassed) noexcept
{
    if (numSamples <= 0)
        return;

    if (sidechain == nullptr)
        numSidechainChannels = 0;

    if (numChannels == 1)
        processKernel<1> (channels, sidechain, numSidechainChannels, numSamples, bypassed);
    else if (numChannels == 2)
        processKernel<2> (channels, sidechain, numSidechainChannels, numSamples, bypassed);
}

template <int numChannels>
void VantorSignalPath::processKernel (float* const* io, const float* const* sidechain, int numSide, int numSamples, bool bypassed) noexcept
{
    using namespace VantorParameters;

    juce::ScopedNoDenormals noDenormals;
    const auto fs = sampleRate;

    meters.sidechainConnected.store (numSide > 0);

    // Block snapshot: each parameter is read once here.
    std::array<BandSnapshot, numBands> snap;
    bool anySolo = false;

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto& p = bands[b].parameters;
        auto& s = snap[b];
        s.frequency = read (p[freq]);
        s.gain = read (p[gain]);
        s.q = read (p[q]);
        s.attackCoefficient = std::exp (-1.0 / (std::max (read (p[attack]), 0.01) * 0.001 * fs));
        s.releaseCoefficient = std::exp (-1.0 / (std::max (read (p[release]), 0.01) * 0.001 * fs));
        s.on = isOn (p[on]);
        s.gainComputer = VantorBandState::GainComputer::make (read (p[threshold]), read (p[ratio]), read (p[knee]), read (p[range]));
        s.dyn = isOn (p[dyn]);
        s.solo = isOn (p[solo]);
        s.external = isOn (p[external]);
        s.shape = (int)p[shape]->load (std::memory_order_relaxed);
        anySolo = anySolo || s.solo;
        bands[b].holdLength = VantorBandState::computeHoldLength (fs, bands[b].smoothedFrequency);
    }

    const int nH = sectionCount (global.hpSlope);
    const int nL = sectionCount (global.lpSlope);
    std::array<double, maxSections> qH{}, qL{};

    for (int j = 0; j < nH; ++j)
        qH[(size_t)j] = butterworthQ (nH, j);
    for (int j = 0; j < nL; ++j)
        qL[(size_t)j] = butterworthQ (nL, j);

    const auto hpFrequencyTarget = read (global.hpFreq);
    const auto lpFrequencyTarget = read (global.lpFreq);
    const auto hpOnTarget = read (global.hpOn);
    const auto lpOnTarget = read (global.lpOn);
    const auto outputGainTarget = outputGainFor (global.output);
    const auto wetTarget = (bypassed || isOn (global.bypass)) ? 0.0 : 1.0;

    const auto K = 1.0 - std::exp (-1.0 / (0.01 * fs));
    const auto C16 = 1.0 - std::exp (-16.0 / (0.015 * fs));
    const auto Cdyn = 1.0 - std::exp (-1.0 / (0.00025 * fs));

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    analyserFifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    const int analysed = size1 + size2;

    for (int n = 0; n < numSamples; ++n)
    {
        // Sections always run two lanes; a mono bus leaves lane 1 silent.
        std::array<double, 2> x{}, m{}, soloSum{};
        int soloCount = 0;

        for (int c = 0; c < numChannels; ++c)
            x[(size_t)c] = guard (io[c][n]);

        const bool designStep = designCounter == 0;

        if (designStep)
        {
            hpFrequency = moveToward (hpFrequency, hpFrequencyTarget, C16);
            lpFrequency = moveToward (lpFrequency, lpFrequencyTarget, C16);

            for (int j = 0; j < nH; ++j)
            {
                const auto& k = designCached (highPassDesign[(size_t)j], BiquadType::highPass, fs, hpFrequency, qH[(size_t)j], 0.0);
                highPass[(size_t)j].setTarget (k);
            }

            for (int j = 0; j < nL; ++j)
            {
                const auto& k = designCached (lowPassDesign[(size_t)j], BiquadType::lowPass, fs, lpFrequency, qL[(size_t)j], 0.0);
                lowPass[(size_t)j].setTarget (k);
            }
        }

        hpOnMix = moveToward (hpOnMix, hpOnTarget, K);
        lpOnMix = moveToward (lpOnMix, lpOnTarget, K);

        auto h = x;
        for (int j = 0; j < nH; ++j)
            highPass[(size_t)j].process (h.data());
        crossfade (m, x, h, hpOnMix);

        for (size_t b = 0; b < bands.size(); ++b)
        {
            auto& band = bands[b];
            const auto& s = snap[b];

            if (designStep)
            {
                band.smoothedFrequency = moveToward (band.smoothedFrequency, s.frequency, C16);
                band.smoothedGainDb = moveToward (band.smoothedGainDb, s.gain, C16);
                band.smoothedQ = moveToward (band.smoothedQ, s.q, C16);
                band.holdLength = VantorBandState::computeHoldLength (fs, band.smoothedFrequency);

                int detectorType = BiquadType::bandPass;
                double detectorQ = band.smoothedQ;

                if (s.shape == BiquadType::lowShelf)
                {
                    detectorType = BiquadType::lowPass;
                    detectorQ = 0.707;
                }
                else if (s.shape == BiquadType::highShelf)
                {
                    detectorType = BiquadType::highPass;
                    detectorQ = 0.707;
                }

                const auto& detector = designCached (band.detectorDesign, detectorType, fs, band.smoothedFrequency, detectorQ, 0.0);
                const auto& eq = designCached (band.eqDesign, s.shape, fs, band.smoothedFrequency, band.smoothedQ,
                                               band.smoothedGainDb + band.smoothedChangeDb);

                band.detectorFilter.setTarget (detector);
                band.eqFilter.setTarget (eq);
            }

            auto d = x;

            if (s.external)
                for (int c = 0; c < numChannels; ++c)
                    d[(size_t)c] = numSide > 0 ? guard (sidechain[std::min (c, numSide - 1)][n]) : 0.0;

            band.detectorFilter.process (d.data());

            double level = 0.0;
            for (int c = 0; c < numChannels; ++c)
                level = std::max (level, std::abs (d[(size_t)c]));

            if (s.solo)
            {
                for (int c = 0; c < 2; ++c)
                    soloSum[(size_t)c] += d[(size_t)c];
                ++soloCount;
            }

            band.updateHold (level);
            band.updateEnvelope (s.attackCoefficient, s.releaseCoefficient);

            const auto change = (s.on && s.dyn) ? s.gainComputer.changeDb (band.envelope) : 0.0;

            band.smoothedChangeDb = moveToward (band.smoothedChangeDb, change, Cdyn);
            band.onMix = moveToward (band.onMix, s.on ? 1.0 : 0.0, K);

            auto e = m;
            band.eqFilter.process (e.data());
            crossfade (m, m, e, band.onMix);
        }

        wetMix = moveToward (wetMix, wetTarget, K);
        outputGain = moveToward (outputGain, outputGainTarget, K);

        auto l = m;
        for (int j = 0; j < nL; ++j)
            lowPass[(size_t)j].process (l.data());

        crossfade (m, m, l, lpOnMix);

        for (int c = 0; c < numChannels; ++c)
        {

            if (anySolo)
                m[(size_t)c] = soloSum[(size_t)c] / std::max (soloCount, 1);

            const auto dry = x[(size_t)c];
            auto y = (float)((m[(size_t)c] * outputGain - dry) * wetMix + dry);
            io[c][n] = std::isfinite (y) ? y : 0.0f;
        }

        if (n < analysed)
            analyserFifo.write (n < size1 ? start1 + n : start2 + (n - size1), (float)x[0], io[0][n]);

        designCounter = (designCounter + 1) % 16;
    }

    analyserFifo.finishedWrite (analysed);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        meters.gainChangeDb[b].store ((float)bands[b].smoothedChangeDb);
        meters.detectorLevelDb[b].store ((float)(20.0 * std::log10 (std::max (bands[b].envelope, 1e-9))));
    }
}
