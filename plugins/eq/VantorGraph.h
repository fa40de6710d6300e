#pragma once

#include "BiquadDesign.h"

#include <juce_graphics/juce_graphics.h>

// The graph's fixed geometry and its axes: frequency (log, 20 Hz .. 20 kHz),
// EQ gain (+-24 dB over the full height) and analyser level (0 .. -96 dB).
// Pure functions: any thread.
namespace VantorGraph
{
constexpr float left = 57.0f, top = 119.0f, width = 995.0f, height = 288.0f;

inline juce::Rectangle<float> area()
{
    return {left, top, width, height};
}

double xForFrequency (double frequency);

// f = 20 x 1000^t with t = (x - left) / w limited to 0 .. 1.
double frequencyForX (double x);

double yForGain (double gainDb);

// The gain a node dragged to y stands for, before the gain range limits it.
double gainForY (double y);

double yForLevel (double levelDb);

// 500 -> "500", 1000 -> "1.0k".
juce::String formatFrequency (double frequency);

// |H(e^jw)| of one section; NaN when the quotient cannot be formed.
double biquadMagnitude (const BiquadCoefficients& c, double frequency, double sampleRate);

// Band colours of bands 1..6 (index 0..5) and the editor's palette.
juce::Colour bandColour (int band);

namespace Palette
{
const juce::Colour background{0xff10151b};
const juce::Colour panel{0xff19212b};
const juce::Colour text{0xffe5eef7};
const juce::Colour mutedText{0xff8798a9};
const juce::Colour accent{0xff74ead2};
const juce::Colour pre{0xffdfab73};
const juce::Colour highPass{0xffedb96b};
const juce::Colour lowPass{0xffa4a3f2};
} // namespace Palette
} // namespace VantorGraph
