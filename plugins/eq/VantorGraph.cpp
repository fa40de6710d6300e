/*
 * Converts between audio quantities and pixels of the fixed graph rectangle, and measures single
 * filter sections for drawing. Results already include the left and top offsets, so they can be
 * drawn as they are. The frequency pair only round-trips inside the plot, because the inverse
 * limits its input and xForFrequency does not.
 */
#include "VantorGraph.h"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace VantorGraph
{
namespace
{
const double logSpan = std::log (1000.0);
}

double xForFrequency (double frequency)
{
    return left + width * std::log (frequency / 20.0) / logSpan;
}

double frequencyForX (double x)
{
    const auto t = juce::jlimit (0.0, 1.0, (x - left) / width);
    return 20.0 * std::pow (1000.0, t);
}

double yForGain (double gainDb)
{
    return top + height / 2.0 - (gainDb / 24.0) * (height / 2.0);
}

double gainForY (double y)
{
    // Exact inverse of yForGain at six pixels per dB: y = 203 gives (144 + 119 - 203) * 48 / 288 =
    // 10 dB.
    return (height / 2.0 + top - y) * 48.0 / height;
}

double yForLevel (double levelDb)
{
    return top + height - height * juce::jlimit (0.0, 1.0, (levelDb + 96.0) / 96.0);
}

juce::String formatFrequency (double frequency)
{
    if (frequency >= 1000.0)
        return juce::String (frequency / 1000.0, 1) + "k";

    return juce::String ((int)std::floor (frequency));
}

double biquadMagnitude (const BiquadCoefficients& c, double frequency, double sampleRate)
{
    const auto w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = std::polar (1.0, -2.0 * w);
    const auto numerator = c.b0 + c.b1 * z1 + c.b2 * z2;
    const auto denominator = 1.0 + c.a1 * z1 + c.a2 * z2;
    const auto h = numerator / denominator;

    // A zero denominator yields infinity or NaN; both leave as NaN, so callers need one test.
    if (!std::isfinite (h.real()) || !std::isfinite (h.imag()))
        return std::numeric_limits<double>::quiet_NaN();

    return std::hypot (h.real(), h.imag());
}

juce::Colour bandColour (int band)
{
    static const juce::Colour colours[]{juce::Colour (0xffedb96b), juce::Colour (0xffd9d77a), juce::Colour (0xff78d5a3),
                                        juce::Colour (0xff71c7e8), juce::Colour (0xffa4a3f2), juce::Colour (0xffe398c1)};
    return colours[juce::jlimit (0, 5, band)];
}
} // namespace VantorGraph
