#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The plug-in's 92 parameters: six bands of fourteen, then eight globals.
// Everything here is built on the message thread; the pointers are read by
// the audio thread once per block.
namespace VantorParameters
{
constexpr int numBands = 6;
constexpr int numBandParameters = 14;
constexpr int numParameters = numBands * numBandParameters + 8;

// Position of each band parameter, in layout order.
enum BandParameter
{
    freq,
    gain,
    q,
    threshold,
    range,
    attack,
    release,
    ratio,
    knee,
    on,
    dyn,
    solo,
    external,
    shape
};

extern const std::array<const char*, numBandParameters> bandSuffixes;
extern const std::array<double, numBands> defaultBandFrequencies;
extern const std::array<const char*, 8> globalIds; // hp_on .. bypass, layout order

// "b3_threshold" for band index 2 (0-based) and BandParameter::threshold.
juce::String bandParameterId (int bandIndex, int parameter);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Every parameter id in layout order.
juce::StringArray allParameterIds();

// Raw-value atomics the signal path reads, looked up once by id.
struct Pointers
{
    std::array<std::array<std::atomic<float>*, numBandParameters>, numBands> band{};
    std::atomic<float>* hpSlope = nullptr;
    std::atomic<float>* lpSlope = nullptr;
    std::atomic<float>* hpFreq = nullptr;
    std::atomic<float>* lpFreq = nullptr;
    std::atomic<float>* hpOn = nullptr;
    std::atomic<float>* lpOn = nullptr;
    std::atomic<float>* output = nullptr;
    std::atomic<float>* bypass = nullptr;
};

Pointers lookUpPointers (juce::AudioProcessorValueTreeState& tree);

// The THICK & CRISP factory values of one band.
struct ThickAndCrispBand
{
    double freq, gain, q, range, threshold, attack, release;
};
extern const std::array<ThickAndCrispBand, numBands> thickAndCrisp;
} // namespace VantorParameters
