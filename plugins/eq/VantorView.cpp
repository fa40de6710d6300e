/*
 * Copies the parameters and meters from their atomics into a plain snapshot, designs biquad
 * sections from it, and answers magnitude and position queries for drawing. The queries use the
 * sections of the last design call, so a change to a band, a cut or the sample rate shows in the
 * curves only after design runs again.
 */
#include "VantorView.h"

#include "VantorGraph.h"

#include <cmath>
#include <numbers>

namespace
{
// A null pointer reads as 0, so a switch tested against 0.5 comes out off.
float load (const std::atomic<float>* value)
{
    return value != nullptr ? value->load() : 0.0f;
}

// Q of section k = 1..n of an n-section Butterworth cascade.
double cutQ (int sections, int k)
{
    // For k up to n the angle stays below a quarter turn, so the cosine is positive. One section
    // gives 0.707; two give 0.541 and 1.307.
    return 1.0 / (2.0 * std::cos ((2.0 * k - 1.0) * std::numbers::pi / (4.0 * sections)));
}
} // namespace

VantorView VantorView::read (const VantorParameters::Pointers& p, const VantorMeters& meters, int selectedBand, int analyserMode)
{
    using namespace VantorParameters;
    VantorView view;

    for (int b = 0; b < numBands; ++b)
    {
        const auto& raw = p.band[(size_t)b];
        auto& band = view.bands[(size_t)b];
        band.freq = load (raw[freq]);
        band.gain = load (raw[gain]);
        band.q = load (raw[q]);
        band.on = load (raw[on]) > 0.5f;
        band.dyn = load (raw[dyn]) > 0.5f;
        band.external = load (raw[external]) > 0.5f;
        band.shape = (int)load (raw[shape]);
        band.gainChangeDb = meters.gainChangeDb[(size_t)b].load();
        band.detectorLevelDb = meters.detectorLevelDb[(size_t)b].load();
    }

    view.highPass = {load (p.hpOn) > 0.5f, load (p.hpFreq), (int)load (p.hpSlope)};
    view.lowPass = {load (p.lpOn) > 0.5f, load (p.lpFreq), (int)load (p.lpSlope)};
    view.sampleRate = meters.meterSampleRate.load();
    view.sidechainConnected = meters.sidechainConnected.load();
    view.selectedBand = selectedBand;
    view.analyserMode = analyserMode;
    // Must come last: it needs the sample rate and the gain changes read above.
    view.design();
    return view;
}

void VantorView::design()
{
    responseSections.clear();

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t)b];
        // A static +6 dB with a change of -4 dB is drawn as +2 dB. Bands that are off are designed
        // too, since bandMagnitude can ask for any band.
        bandSections[(size_t)b] = designBiquad (band.shape, sampleRate, band.freq, band.q, band.gain + band.gainChangeDb);

        if (band.on)
            responseSections.push_back (bandSections[(size_t)b]);
    }

    for (int side : {highPassSide, lowPassSide})
    {
        const auto& cut = side == highPassSide ? highPass : lowPass;
        const auto type = side == highPassSide ? BiquadType::highPass : BiquadType::lowPass;
        // Slope is a zero-based choice: 0 gives one section, 3 gives four.
        const auto n = juce::jlimit (1, 4, cut.slope + 1);
        auto& region = regionSections[(size_t)side];
        region.clear();

        for (int k = 1; k <= n; ++k)
        {
            if (cut.on)
                responseSections.push_back (designBiquad (type, sampleRate, cut.freq, cutQ (n, k), 0.0));

            // The region is designed even while the cut is off, and its corner stops at 0.49 of
            // the rate: 21609 Hz at 44.1 kHz.
            region.push_back (designBiquad (type, sampleRate, std::min (0.49 * sampleRate, cut.freq), cutQ (n, k), 0.0));
        }
    }
}

double VantorView::response (double frequency) const
{
    // Sections in series multiply their magnitudes; with everything off the result stays 1, a flat
    // 0 dB.
    double magnitude = 1.0;

    for (const auto& section : responseSections)
        magnitude *= VantorGraph::biquadMagnitude (section, frequency, sampleRate);

    return magnitude;
}

double VantorView::bandMagnitude (int band, double frequency) const
{
    return VantorGraph::biquadMagnitude (bandSections[(size_t)band], frequency, sampleRate);
}

double VantorView::cutRegionMagnitude (int side, double frequency) const
{
    double magnitude = 1.0;

    for (const auto& section : regionSections[(size_t)side])
        magnitude *= VantorGraph::biquadMagnitude (section, frequency, sampleRate);

    return magnitude;
}

juce::Point<float> VantorView::nodePosition (int band) const
{
    const auto& b = bands[(size_t)band];
    // Uses the static gain only, so the node stays put while the dynamics move the curve.
    return {(float)VantorGraph::xForFrequency (b.freq), (float)VantorGraph::yForGain (b.gain)};
}

juce::Point<float> VantorView::filterHandlePosition (int side) const
{
    const auto highX = (float)VantorGraph::xForFrequency (highPass.freq);
    const auto lowX = (float)VantorGraph::xForFrequency (lowPass.freq);

    if (side == highPassSide)
        return {highX, VantorGraph::top + 32.0f};

    // Only the low-pass handle gives way: corners 20 apart in x put it 40 below the high-pass
    // handle.
    return {lowX, VantorGraph::top + (std::abs (lowX - highX) < 34.0f ? 72.0f : 32.0f)};
}
