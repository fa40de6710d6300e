#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "BiquadDesign.h"

namespace eqtest
{
inline double dB (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Magnitude of a designed section at frequency f, by evaluating its transfer
// function on the unit circle.
inline double magnitude (const BiquadCoefficients& k, double fs, double f)
{
    const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * f / fs);
    const auto z2 = z1 * z1;
    return std::abs ((k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2));
}

// The frequencies where a cookbook peaking section sits at half its gain in
// dB: where cos w - c = +/- alpha sin w, solved exactly.
inline std::pair<double, double> bellHalfGainEdges (double fs, double f0, double q)
{
    const auto w0 = 2.0 * std::numbers::pi * f0 / fs;
    const auto alpha = std::sin (w0) / (2.0 * q);
    const auto base = std::acos (std::cos (w0) / std::sqrt (1.0 + alpha * alpha));
    const auto phi = std::atan (alpha);
    const auto toHz = fs / (2.0 * std::numbers::pi);
    return {(base - phi) * toHz, (base + phi) * toHz};
}

// Butterworth magnitude of order 2n through the bilinear transform warped at f0.
inline double butterworthMagnitude (bool highPass, int sections, double fs, double f0, double f)
{
    const auto ratio = std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * f0 / fs);
    const auto r = highPass ? 1.0 / ratio : ratio;
    return 1.0 / std::sqrt (1.0 + std::pow (r, 4.0 * sections));
}

inline std::vector<float> sine (double fs, double f, double amplitude, int numSamples, double phase = 0.0)
{
    std::vector<float> s ((size_t)numSamples);
    for (int n = 0; n < numSamples; ++n)
        s[(size_t)n] = (float)(amplitude * std::sin (2.0 * std::numbers::pi * f * n / fs + phase));
    return s;
}

// Amplitude of the component at f in y, by a least-squares fit of sine and
// cosine (exact for a pure tone over any window length).
inline double toneAmplitude (const float* y, int numSamples, double fs, double f)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int n = 0; n < numSamples; ++n)
    {
        const auto w = 2.0 * std::numbers::pi * f * n / fs;
        const auto s = std::sin (w), c = std::cos (w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[n] * s;
        yc += y[n] * c;
    }
    const auto det = ss * cc - sc * sc;
    const auto a = (ys * cc - yc * sc) / det;
    const auto b = (yc * ss - ys * sc) / det;
    return std::sqrt (a * a + b * b);
}
} // namespace eqtest
