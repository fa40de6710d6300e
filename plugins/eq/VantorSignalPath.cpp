#include "VantorSignalPath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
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

// A band's detector filter: a low-pass under a low shelf and a high-pass
// under a high shelf (both at Q 0.707), else a band-pass at the band's Q.
struct DetectorKind
{
    int type;
    double q;
};

DetectorKind detectorKind (int shape, double bandQ) noexcept
{
    if (shape == BiquadType::lowShelf)
        return {BiquadType::lowPass, 0.707};
    if (shape == BiquadType::highShelf)
        return {BiquadType::highPass, 0.707};
    return {BiquadType::bandPass, bandQ};
}

double moveToward (double value, double target, double coefficient) noexcept
{
    return value + (target - value) * coefficient;
}

// The trim moves in 0.001 dB steps, but the framework's float range leaves its
// 0 dB default a hair off zero; rounding to the step keeps 0 dB an exact unity
// gain (bit-exact pass-through at the defaults).
// One smoothed value over samples [start, end), each written to
// destination[n * stride]. A value the next step leaves as it is (settled at
// its target, or as close as the doubles get) stays so: no dependent chain.
void smooth (double& value, double target, double coefficient, double* destination, int stride, int start, int end) noexcept
{
    if (moveToward (value, target, coefficient) == value)
    {
        for (int n = start; n < end; ++n)
            destination[n * stride] = value;
        return;
    }

    for (int n = start; n < end; ++n)
    {
        value = moveToward (value, target, coefficient);
        destination[n * stride] = value;
    }
}

double outputGainFor (float outputDb) noexcept
{
    return std::pow (10.0, std::round ((double)outputDb * 1000.0) / 1000.0 / 20.0);
}

double outputGainFor (const std::atomic<float>* rawOutputDb) noexcept
{
    return outputGainFor (rawOutputDb->load (std::memory_order_relaxed));
}

double guard (float sample) noexcept
{
    return std::isfinite (sample) ? (double)sample : 0.0;
}

// Two floats in the low lanes, and back.
__m128 loadTwo (const float* p) noexcept
{
    return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)));
}

void storeTwo (float* p, __m128 x) noexcept
{
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (x));
}

// Non-finite floats to +0, the others kept: x - x is 0 only for a finite x.
__m128 finiteOrZero (__m128 x) noexcept
{
    return _mm_and_ps (x, _mm_cmpeq_ps (_mm_sub_ps (x, x), _mm_setzero_ps()));
}

// The chunk's input as guarded frames (guard() on each sample, two samples a
// step after the wide kernel's); a mono bus leaves lane 1 silent, as the
// sections always run two.
template <int numChannels>
void guardChunk (const float* const* io, int offset, int count, VantorCascadePipeline::Frame* dry,
                 VantorWideKernels::GuardKernel wide) noexcept
{
    const float* const left = io[0] + offset;
    const float* const right = io[numChannels - 1] + offset;
    int n = wide != nullptr ? wide (left, numChannels == 2 ? right : nullptr, count, dry) : 0;
    for (; n + 2 <= count; n += 2)
    {
        const auto l = loadTwo (left + n);
        const auto r = numChannels == 2 ? loadTwo (right + n) : _mm_setzero_ps();
        const auto pairs = finiteOrZero (_mm_unpacklo_ps (l, r)); // l0 r0 l1 r1
        _mm_storeu_pd (dry[n].data(), _mm_cvtps_pd (pairs));
        _mm_storeu_pd (dry[n + 1].data(), _mm_cvtps_pd (_mm_movehl_ps (pairs, pairs)));
    }
    for (; n < count; ++n)
        dry[n] = {guard (left[n]), numChannels == 2 ? guard (right[n]) : 0.0};
}

// The output stage of a chunk, both channels of a frame in one register:
// y = (m x gain - dry) x wet + dry in doubles, to float, non-finite to 0.
// soloScale > 0: m is the solo sum divided by it. The wide kernel's frames first.
template <int numChannels>
void outputChunk (const VantorCascadePipeline::Frame* chain, const VantorCascadePipeline::Frame* dry, const double* gain, const double* wet,
                  double soloScale, float* const* io, int offset, int count, VantorWideKernels::OutputKernel wide) noexcept
{
    const auto scale = _mm_set1_pd (soloScale);
    const auto frame = [&] (int n)
    {
        auto m = _mm_loadu_pd (chain[n].data());
        if (soloScale > 0.0)
            m = _mm_div_pd (m, scale);
        const auto x = _mm_loadu_pd (dry[n].data());
        const auto y = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (_mm_mul_pd (m, _mm_set1_pd (gain[n])), x), _mm_set1_pd (wet[n])), x);
        return _mm_cvtpd_ps (y); // y0 y1 0 0
    };

    float* const left = io[0] + offset;
    float* const right = io[numChannels - 1] + offset;
    int n = wide != nullptr ? wide (chain, dry, gain, wet, soloScale, left, numChannels == 2 ? right : nullptr, count) : 0;
    for (; n + 2 <= count; n += 2)
    {
        const auto y = finiteOrZero (_mm_movelh_ps (frame (n), frame (n + 1))); // l0 r0 l1 r1
        storeTwo (left + n, _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 1, 2, 0)));
        if constexpr (numChannels == 2)
            storeTwo (right + n, _mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 0, 3, 1)));
    }
    for (; n < count; ++n)
    {
        const auto y = finiteOrZero (frame (n));
        left[n] = _mm_cvtss_f32 (y);
        if constexpr (numChannels == 2)
            right[n] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }
}

} // namespace

VantorSignalPath::VantorSignalPath (VantorMeters& metersToPublish, AnalyserFifo& fifoToFeed)
    : meters (metersToPublish), analyserFifo (fifoToFeed)
{
    for (int n = 1; n <= maxSections; ++n)
        for (int j = 0; j < n; ++j)
            snapshotCache.qs[(size_t)n][(size_t)j] = butterworthQ (n, j);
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
    kernels = VantorWideKernels::choose();
    pipeline.useKernel (kernels.cascade);
    meters.meterSampleRate.store (fs);
    analyserFifo.reset();
    designCounter = 0;
    designSettled.nothingMoved = false;

    wetMix = read (global.bypass) > 0.5 ? 0.0 : 1.0;
    hpOnMix = read (global.hpOn);
    lpOnMix = read (global.lpOn);
    hpFrequency = read (global.hpFreq);
    lpFrequency = read (global.lpFreq);
    outputGain = outputGainFor (global.output);

    auto& cache = snapshotCache;
    for (auto& b : cache.bands)
        b = {};
    cache.output = {};
    cache.K = 1.0 - std::exp (-1.0 / (0.01 * fs));
    cache.C16 = 1.0 - std::exp (-16.0 / (0.015 * fs));
    cache.Cdyn = 1.0 - std::exp (-1.0 / (0.00025 * fs));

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
    BlockSettings block;
    auto& snap = block.bands;

    // Exponentials and powers only for parameters that moved since the last block.
    const auto raw = [] (const std::atomic<float>* parameter) { return parameter->load (std::memory_order_relaxed); };
    const auto timeCoefficient = [fs] (float ms) { return std::exp (-1.0 / (std::max ((double)ms, 0.01) * 0.001 * fs)); };
    auto& cache = snapshotCache;

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto& p = bands[b].parameters;
        auto& s = snap[b];
        auto& c = cache.bands[b];
        s.frequency = read (p[freq]);
        s.gain = read (p[gain]);
        s.q = read (p[q]);

        const auto attackMs = raw (p[attack]), releaseMs = raw (p[release]);
        if (!c.attack.same (attackMs))
            c.attackCoefficient = timeCoefficient (attackMs);
        if (!c.release.same (releaseMs))
            c.releaseCoefficient = timeCoefficient (releaseMs);
        s.attackCoefficient = c.attackCoefficient;
        s.releaseCoefficient = c.releaseCoefficient;

        s.on = isOn (p[on]);
        const auto thresholdDb = raw (p[threshold]), ratioValue = raw (p[ratio]), kneeDb = raw (p[knee]), rangeDb = raw (p[range]);
        if (!c.gainComputer.same (thresholdDb, ratioValue, kneeDb, rangeDb))
            c.computer = VantorBandState::GainComputer::make (thresholdDb, ratioValue, kneeDb, rangeDb);
        s.gainComputer = c.computer;
        s.dyn = isOn (p[dyn]);
        s.solo = isOn (p[solo]);
        s.external = isOn (p[external]);
        s.shape = (int)p[shape]->load (std::memory_order_relaxed);
        block.anySolo = block.anySolo || s.solo;
        block.soloCount += s.solo ? 1 : 0;
    }

    if (kernels.bands != nullptr)
    {
        block.lanes.clear();
        for (size_t b = 0; b < bands.size(); ++b)
        {
            const auto& s = snap[b];
            block.lanes.set ((int)b, s.gainComputer, s.on && s.dyn, s.attackCoefficient, s.releaseCoefficient, s.on, s.external);
        }
    }

    for (size_t p = 0; p < block.gainComputers.size(); ++p)
    {
        const auto& a = snap[2 * p];
        const auto& b = snap[2 * p + 1];
        block.gainComputers[p] = VantorBandState::GainComputerPair::make (a.gainComputer, a.on && a.dyn, b.gainComputer, b.on && b.dyn);
    }

    block.nH = sectionCount (global.hpSlope);
    block.nL = sectionCount (global.lpSlope);

    for (int j = 0; j < block.nH; ++j)
        block.qH[(size_t)j] = cache.qs[(size_t)block.nH][(size_t)j];
    for (int j = 0; j < block.nL; ++j)
        block.qL[(size_t)j] = cache.qs[(size_t)block.nL][(size_t)j];

    block.hpFrequencyTarget = read (global.hpFreq);
    block.lpFrequencyTarget = read (global.lpFreq);
    block.hpOnTarget = read (global.hpOn);
    block.lpOnTarget = read (global.lpOn);
    const auto outputDb = raw (global.output);
    if (!cache.output.same (outputDb))
        cache.outputGain = outputGainFor (outputDb);
    block.outputGainTarget = cache.outputGain;
    block.wetTarget = (bypassed || isOn (global.bypass)) ? 0.0 : 1.0;

    block.K = cache.K;
    block.C16 = cache.C16;
    block.Cdyn = cache.Cdyn;

    buildPipeline (block);
    keepDesignsSettledFor (block);

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    analyserFifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    const int analysed = size1 + size2;

    for (int offset = 0; offset < numSamples; offset += Pipeline::maxSamples)
    {
        const int count = std::min (Pipeline::maxSamples, numSamples - offset);
        auto& w = scratch;

        guardChunk<numChannels> (io, offset, count, w.dry.data(), kernels.guard);

        runControl<numChannels> (block, sidechain, numSide, offset, count);
        pipeline.run (w.dry.data(), w.wet.data(), count, w.designPoints.data(), w.numDesignPoints);

        // The detectors' solo sum replaces the chain's output while a band is soloed.
        const auto* chain = block.anySolo ? w.soloSum.data() : w.wet.data();
        const double soloScale = block.anySolo ? (double)std::max (block.soloCount, 1) : 0.0;
        outputChunk<numChannels> (chain, w.dry.data(), w.outputGain.data(), w.wetMix.data(), soloScale, io, offset, count, kernels.output);

        for (int a = offset; a < std::min (offset + count, analysed); ++a)
            analyserFifo.write (a < size1 ? start1 + a : start2 + (a - size1), (float)w.dry[(size_t)(a - offset)][0], io[0][a]);
    }

    analyserFifo.finishedWrite (analysed);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        meters.gainChangeDb[b].store ((float)bands[b].smoothedChangeDb);
        meters.detectorLevelDb[b].store ((float)(20.0 * std::log10 (std::max (bands[b].envelope, 1e-9))));
    }
}

// A design step that moved nothing repeats itself while the block's design
// targets stay the same, bit for bit.
void VantorSignalPath::keepDesignsSettledFor (const BlockSettings& block) noexcept
{
    DesignSettled::Key key{};
    size_t i = 0;
    const auto add = [&key, &i] (double v) { key[i++] = std::bit_cast<std::uint64_t> (v); };
    add (block.hpFrequencyTarget);
    add (block.lpFrequencyTarget);
    add (block.nH);
    add (block.nL);
    for (const auto& s : block.bands)
    {
        add (s.frequency);
        add (s.gain);
        add (s.q);
        add (s.shape);
    }

    if (key != designSettled.key)
    {
        designSettled.nothingMoved = false;
        designSettled.key = key;
    }
}

void VantorSignalPath::buildPipeline (const BlockSettings& block) noexcept
{
    using From = Pipeline::From;
    pipeline.clear();

    for (int j = 0; j < block.nH; ++j)
        pipeline.addStage (highPass[(size_t)j], j == block.nH - 1 ? From::dry : From::nothing, false);

    for (size_t b = 0; b < bands.size(); ++b)
        pipeline.addStage (bands[b].eqFilter, From::input, false);

    for (int j = 0; j < block.nL; ++j)
        pipeline.addStage (lowPass[(size_t)j], j == block.nL - 1 ? From::carried : From::nothing, j == 0);
}

// A design step: the cascades' and bands' next targets (queued for the
// pipeline at the next design point) and the detectors' own.
void VantorSignalPath::designStep (const BlockSettings& block, RampedBiquadSection<2>* detector, double* holdLength,
                                   const double* changeDb) noexcept
{
    const auto fs = sampleRate;
    const auto& snap = block.bands;
    const int bandStage = block.nH;
    const int lowPassStage = block.nH + numBands;
    auto& w = scratch;
    const int point = w.numDesignPoints++;

    // The last step moved nothing and this one has the same targets and gain
    // changes: it would take every cache's coefficients again, as they are.
    auto& settled = designSettled;
    if (settled.nothingMoved && std::equal (changeDb, changeDb + numBands, settled.changeDb.begin()))
    {
        for (int j = 0; j < block.nH; ++j)
            pipeline.target (j, point) = highPassDesign[(size_t)j].coefficients;
        for (int j = 0; j < block.nL; ++j)
            pipeline.target (lowPassStage + j, point) = lowPassDesign[(size_t)j].coefficients;
        for (size_t b = 0; b < bands.size(); ++b)
            pipeline.target (bandStage + (int)b, point) = bands[b].eqDesign.coefficients;
        return;
    }

    const auto previousHp = hpFrequency, previousLp = lpFrequency;
    hpFrequency = moveToward (hpFrequency, block.hpFrequencyTarget, block.C16);
    lpFrequency = moveToward (lpFrequency, block.lpFrequencyTarget, block.C16);
    bool moved = hpFrequency != previousHp || lpFrequency != previousLp;

    for (int j = 0; j < block.nH; ++j)
        pipeline.target (j, point) =
            designCached (highPassDesign[(size_t)j], BiquadType::highPass, fs, hpFrequency, block.qH[(size_t)j], 0.0);

    for (int j = 0; j < block.nL; ++j)
        pipeline.target (lowPassStage + j, point) =
            designCached (lowPassDesign[(size_t)j], BiquadType::lowPass, fs, lpFrequency, block.qL[(size_t)j], 0.0);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& band = bands[b];
        const auto& s = snap[b];
        const auto frequency = moveToward (band.smoothedFrequency, s.frequency, block.C16);
        const auto gainDb0 = band.smoothedGainDb, q0 = band.smoothedQ;
        band.smoothedGainDb = moveToward (band.smoothedGainDb, s.gain, block.C16);
        band.smoothedQ = moveToward (band.smoothedQ, s.q, block.C16);
        moved = moved || frequency != band.smoothedFrequency || band.smoothedGainDb != gainDb0 || band.smoothedQ != q0;

        // The hold length follows the frequency alone.
        if (frequency != band.smoothedFrequency)
            holdLength[b] = VantorBandState::computeHoldLength (fs, frequency);
        band.smoothedFrequency = frequency;

        auto& eqTarget = pipeline.target (bandStage + (int)b, point);
        const auto gainDb = band.smoothedGainDb + changeDb[b];

        // A band whose EQ design holds made its detector's design in the same
        // step with the same frequency, Q and shape: an initialised detector
        // already has that target. The usual case of a settled static band.
        const bool detectorSet = kernels.bands != nullptr ? detectorLanes.initialised[b] : detector[b].isInitialised();
        if (detectorSet && band.eqDesign.holds (s.shape, fs, band.smoothedFrequency, band.smoothedQ, gainDb))
        {
            eqTarget = band.eqDesign.coefficients;
            continue;
        }

        const auto kind = detectorKind (s.shape, band.smoothedQ);
        const auto& detectorTarget = designCached (band.detectorDesign, kind.type, fs, band.smoothedFrequency, kind.q, 0.0);
        if (kernels.bands != nullptr)
            detectorLanes.setTarget ((int)b, detectorTarget);
        else
            detector[b].setTarget (detectorTarget);
        eqTarget = designCached (band.eqDesign, s.shape, fs, band.smoothedFrequency, band.smoothedQ, gainDb);
    }

    settled.nothingMoved = !moved;
    std::copy (changeDb, changeDb + numBands, settled.changeDb.begin());
}

// Everything of a chunk but the EQ chain itself: design steps (the EQ
// sections' targets are queued for the pipeline), detectors, envelopes, gain
// changes and every smoothed mix, run by run between design steps (a wide
// kernel takes the whole chunk in one run where the steps cannot change
// what it reads). The per-band recurrences run in a wide kernel where the
// machine has one, else two bands to an SSE2 register (lane 0 the even
// band, lane 1 the odd one); each lane does the same operations as one band
// on its own.
template <int numChannels>
void VantorSignalPath::runControl (const BlockSettings& block, const float* const* sidechain, int numSide, int offset, int count) noexcept
{
    constexpr int numPairs = numBands / 2;
    const auto& snap = block.bands;
    auto& w = scratch;
    w.numDesignPoints = 0;

    VantorWideKernels::StateLanes lanes{};
    auto* const held = lanes.held;
    auto* const remaining = lanes.remaining;
    auto* const envelope = lanes.envelope;
    auto* const holdLength = lanes.holdLength;
    auto* const changeDb = lanes.changeDb;
    auto* const onMix = lanes.onMix;
    alignas (16) double attack[numBands], release[numBands], onTarget[numBands];
    bool solo[numBands];

    for (size_t b = 0; b < bands.size(); ++b)
    {
        held[b] = bands[b].heldLevel;
        remaining[b] = bands[b].holdRemaining;
        envelope[b] = bands[b].envelope;
        holdLength[b] = bands[b].holdLength;
        attack[b] = snap[b].attackCoefficient;
        release[b] = snap[b].releaseCoefficient;
        changeDb[b] = bands[b].smoothedChangeDb;
        onMix[b] = bands[b].onMix;
        onTarget[b] = snap[b].on ? 1.0 : 0.0;
        solo[b] = snap[b].solo;
    }

    // The detectors work on local copies for the chunk, out of the band
    // states' way, so the compiler keeps them close.
    RampedBiquadSection<2> detector[numBands];
    for (size_t b = 0; b < bands.size(); ++b)
        detector[b] = bands[b].detectorFilter;

    // Each mix goes straight to its stage in the pipeline.
    constexpr int mixStride = Pipeline::mixStride;
    double* bandOnMix[numBands];
    for (size_t b = 0; b < bands.size(); ++b)
        bandOnMix[b] = pipeline.mixesOf (block.nH + (int)b);
    double* const hpMixes = pipeline.mixesOf (block.nH - 1);
    double* const lpMixes = pipeline.mixesOf (block.nH + numBands + block.nL - 1);

    // On mixes the smoothing leaves as they are stay so through the chunk:
    // their columns are filled once, and the per-sample writes stop.
    bool mixesSettled = true;
    for (size_t b = 0; b < bands.size(); ++b)
        mixesSettled = mixesSettled && moveToward (onMix[b], onTarget[b], block.K) == onMix[b];
    fillSettledColumns (block, onMix, mixesSettled);

    // The same for the cascades' on mixes, the wet mix and the output gain:
    // a settled one's rows are filled once and its runs skip it.
    const SmoothedRows smoothed[numSmoothedRows] = {{hpOnMix, block.hpOnTarget, hpMixes, mixStride},
                                                    {lpOnMix, block.lpOnTarget, lpMixes, mixStride},
                                                    {wetMix, block.wetTarget, w.wetMix.data(), 1},
                                                    {outputGain, block.outputGainTarget, w.outputGain.data(), 1}};
    bool rowsHold[numSmoothedRows];
    fillSettledRows (block, smoothed, rowsHold);

    // A mix at 1 with a target of 1 stays exactly 1 through the chunk; a
    // settled one's filled column holds its one value.
    for (size_t b = 0; b < bands.size(); ++b)
    {
        pipeline.setMixesOne (block.nH + (int)b, onMix[b] == 1.0 && onTarget[b] == 1.0);
        pipeline.setMixesSteady (block.nH + (int)b, mixesSettled);
    }
    pipeline.setMixesOne (block.nH - 1, hpOnMix == 1.0 && block.hpOnTarget == 1.0);
    pipeline.setMixesOne (block.nH + numBands + block.nL - 1, lpOnMix == 1.0 && block.lpOnTarget == 1.0);
    pipeline.setMixesSteady (block.nH - 1, rowsHold[0]);
    pipeline.setMixesSteady (block.nH + numBands + block.nL - 1, rowsHold[1]);

    if (kernels.bands != nullptr && block.lanes.anyExternal)
    {
        for (int n = 0; n < count; ++n)
        {
            w.side[(size_t)n] = {};
            for (int c = 0; c < numChannels; ++c)
                w.side[(size_t)n][(size_t)c] = numSide > 0 ? guard (sidechain[std::min (c, numSide - 1)][offset + n]) : 0.0;
        }
    }

    const VantorWideKernels::BandRun run{&block.lanes, &lanes,        &detectorLanes,   w.dry.data(),     w.side.data(),
                                         solo,         block.anySolo, numChannels == 2, w.soloSum.data(), bandOnMix,
                                         mixStride,    block.K,       block.Cdyn,       mixesSettled};
    // A wide kernel keeps the detectors in lanes for the chunk.
    RampedBiquadSection<2>* detectorSections[numBands];
    for (size_t b = 0; b < bands.size(); ++b)
        detectorSections[b] = &detector[b];
    if (kernels.bands != nullptr)
        detectorLanes.load (detectorSections, numBands, 8);

    const auto one = _mm_set1_pd (1.0);
    const auto nearPeak = _mm_set1_pd (0.999999);
    const auto signBit = _mm_set1_pd (-0.0);
    const auto K = _mm_set1_pd (block.K);
    const auto Cdyn = _mm_set1_pd (block.Cdyn);
    const auto select = [] (__m128d mask, __m128d a, __m128d b) { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); };

    // The SSE2 pairs: one sample of every band.
    const auto bandSample = [&] (int n)
    {
        const auto& x = w.dry[(size_t)n];
        const auto dry = _mm_loadu_pd (x.data());
        auto soloSum = _mm_setzero_pd();
        __m128d d[numBands];

#pragma GCC unroll 6
        for (size_t b = 0; b < bands.size(); ++b)
        {
            auto in = dry;

            if (snap[b].external)
            {
                std::array<double, 2> e{};
                for (int c = 0; c < numChannels; ++c)
                    e[(size_t)c] = numSide > 0 ? guard (sidechain[std::min (c, numSide - 1)][offset + n]) : 0.0;
                in = _mm_loadu_pd (e.data());
            }

            d[b] = detector[b].process (in);

            if (snap[b].solo)
                soloSum = _mm_add_pd (soloSum, d[b]);
        }

        _mm_storeu_pd (w.soloSum[(size_t)n].data(), soloSum);

        for (int p = 0; p < numPairs; ++p)
        {
            // Linked level: the larger magnitude of the channels.
            const auto m0 = _mm_andnot_pd (signBit, d[2 * p]);
            const auto m1 = _mm_andnot_pd (signBit, d[2 * p + 1]);
            auto level = _mm_unpacklo_pd (m0, m1);
            if constexpr (numChannels == 2)
                level = _mm_max_pd (level, _mm_unpackhi_pd (m0, m1));

            // Peak hold (counts are whole numbers, exact in doubles).
            auto h = _mm_load_pd (held + 2 * p);
            auto r = _mm_load_pd (remaining + 2 * p);
            const auto peak = _mm_cmpge_pd (level, _mm_mul_pd (nearPeak, h));
            const auto expired = _mm_cmple_pd (r, _mm_setzero_pd());
            h = select (_mm_or_pd (peak, expired), level, h);
            r = select (peak, _mm_load_pd (holdLength + 2 * p), _mm_sub_pd (r, _mm_andnot_pd (expired, one)));
            _mm_store_pd (held + 2 * p, h);
            _mm_store_pd (remaining + 2 * p, r);

            // Attack while the held level is above the envelope, else release.
            auto e = _mm_load_pd (envelope + 2 * p);
            const auto a = select (_mm_cmpgt_pd (h, e), _mm_load_pd (attack + 2 * p), _mm_load_pd (release + 2 * p));
            e = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, a), h), _mm_mul_pd (a, e));
            _mm_store_pd (envelope + 2 * p, e);
        }

        for (int p = 0; p < numPairs; ++p)
        {
            const auto change = block.gainComputers[(size_t)p].changeDb (_mm_load_pd (envelope + 2 * p));
            auto c = _mm_load_pd (changeDb + 2 * p);
            c = _mm_add_pd (c, _mm_mul_pd (_mm_sub_pd (change, c), Cdyn));
            _mm_store_pd (changeDb + 2 * p, c);

            if (mixesSettled)
                continue;
            auto o = _mm_load_pd (onMix + 2 * p);
            o = _mm_add_pd (o, _mm_mul_pd (_mm_sub_pd (_mm_load_pd (onTarget + 2 * p), o), K));
            _mm_store_pd (onMix + 2 * p, o);
            _mm_storel_pd (&bandOnMix[2 * p][n * mixStride], o);
            _mm_storeh_pd (&bandOnMix[2 * p + 1][n * mixStride], o);
        }
    };

    // Design steps that leave the detectors and hold lengths as they are
    // only read the gain changes, which the kernel notes at each design
    // point: one kernel call then takes the whole chunk (the same samples,
    // without a call per design step) and the design steps follow it.
    const bool wholeChunk = kernels.bands != nullptr && detectorsHold (block);

    alignas (64) double pointChanges[Pipeline::maxDesignPoints][VantorWideKernels::numLanes];
    if (wholeChunk)
    {
        auto whole = run;
        whole.pointChanges = pointChanges[0];
        whole.firstPoint = (16 - designCounter) % 16;
        kernels.bands (whole, 0, count);
    }

    for (int start = 0; start < count;)
    {
        if (designCounter == 0)
        {
            w.designPoints[(size_t)w.numDesignPoints] = start;
            designStep (block, detector, holdLength, wholeChunk ? pointChanges[w.numDesignPoints] : changeDb);
        }

        const int end = std::min (count, start + 16 - designCounter);

        for (int i = 0; i < numSmoothedRows; ++i)
            if (!rowsHold[i])
                smooth (smoothed[i].value, smoothed[i].target, block.K, smoothed[i].rows, smoothed[i].stride, start, end);

        if (!wholeChunk && kernels.bands != nullptr)
        {
            kernels.bands (run, start, end);
        }
        else if (!wholeChunk)
        {
            for (int n = start; n < end; ++n)
                bandSample (n);
        }

        designCounter = (designCounter + end - start) % 16;
        start = end;
    }

    if (kernels.bands != nullptr)
        detectorLanes.store (detectorSections);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        bands[b].detectorFilter = detector[b];
        bands[b].heldLevel = held[b];
        bands[b].holdRemaining = (std::int32_t)remaining[b];
        bands[b].envelope = envelope[b];
        bands[b].holdLength = (std::int32_t)holdLength[b];
        bands[b].smoothedChangeDb = changeDb[b];
        bands[b].onMix = onMix[b];
    }
}

// Whether every design step of the chunk leaves the detectors (their
// targets) and the hold lengths as they are: no band frequency or Q moves,
// and each detector, loaded in the lanes and initialised, already glides to
// or holds the design its band's cache keeps for them (the detector's type
// and Q from detectorKind, as designStep takes them).
bool VantorSignalPath::detectorsHold (const BlockSettings& block) const noexcept
{
    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto& band = bands[b];
        const auto& s = block.bands[b];
        if (moveToward (band.smoothedFrequency, s.frequency, block.C16) != band.smoothedFrequency ||
            moveToward (band.smoothedQ, s.q, block.C16) != band.smoothedQ || !detectorLanes.initialised[b])
            return false;

        const auto kind = detectorKind (s.shape, band.smoothedQ);
        if (!band.detectorDesign.holds (kind.type, sampleRate, band.smoothedFrequency, kind.q, 0.0))
            return false;

        const int l = 2 * (int)b;
        const auto& t = detectorLanes.target;
        if (!(BiquadCoefficients{t[0][l], t[1][l], t[2][l], t[3][l], t[4][l]} == band.detectorDesign.coefficients))
            return false;
    }
    return true;
}

// A smoothed value that its next step leaves as it is stays so through the
// chunk; its rows (every row a chunk can have) are filled with it once and
// stay valid while no other value is written there: while it stays settled
// at the same bits and, for the cascades' on mixes, the stage layout holds.
void VantorSignalPath::fillSettledRows (const BlockSettings& block, const SmoothedRows* smoothed, bool* rowsHold) noexcept
{
    settledRows.forLayout (block.nH, block.nL);

    for (int i = 0; i < numSmoothedRows; ++i)
    {
        const auto& s = smoothed[i];
        rowsHold[i] = moveToward (s.value, s.target, block.K) == s.value;
        settledRows.keep (i, rowsHold[i], s.value, s.rows, s.stride);
    }
}

// A band's column of pipeline mixes that holds its settled on mix in every row
// stays valid while the stage layout does; any chunk with a moving mix writes
// the band columns sample by sample again.
void VantorSignalPath::fillSettledColumns (const BlockSettings& block, const double* onMix, bool mixesSettled) noexcept
{
    settledColumns.forLayout (block.nH, block.nL);

    for (int b = 0; b < numBands; ++b)
    {
        const int stage = block.nH + b;
        settledColumns.keep (stage, mixesSettled, onMix[b], pipeline.mixesOf (stage), Pipeline::mixStride);
    }
}
