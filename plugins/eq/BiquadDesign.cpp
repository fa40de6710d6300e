/*
 * Turns a filter type, frequency, Q and gain into normalised second-order coefficients. The direct
 * and the cached route both limit the frequency, take the cosine and sine of its angle and end in
 * the same formula step. The cached route keeps the angle apart from the finished design, so a
 * change of gain, Q or type costs no new cosine or sine.
 */
#include "BiquadDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
double limitedFrequency (double fs, double f)
{
    // The upper limit stays below half the sample rate, where the sine reaches zero and the
    // sections degenerate: at 48 kHz, 30 kHz becomes 23520 Hz.
    if (f > 0.49 * fs)
        return 0.49 * fs;
    return f < 10.0 ? 10.0 : f;
}

// Everything after the cosine and sine of the angle.
BiquadCoefficients designFromAngle (int type, double c, double s, double q, double A)
{
    q = std::clamp (q, 0.1, 18.0);
    // Half-width term of the section: a higher Q makes it smaller and the filter narrower.
    const auto alpha = s / (2.0 * q);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
    case BiquadType::peaking:
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha / A;
        break;

    case BiquadType::lowShelf:
    {
        const auto r = 2.0 * std::sqrt (A) * alpha;
        b0 = A * ((A + 1.0) - (A - 1.0) * c + r);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
        b2 = A * ((A + 1.0) - (A - 1.0) * c - r);
        a0 = (A + 1.0) + (A - 1.0) * c + r;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
        a2 = (A + 1.0) + (A - 1.0) * c - r;
        break;
    }

    case BiquadType::highShelf:
    {
        const auto r = 2.0 * std::sqrt (A) * alpha;
        b0 = A * ((A + 1.0) + (A - 1.0) * c + r);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
        b2 = A * ((A + 1.0) + (A - 1.0) * c - r);
        a0 = (A + 1.0) - (A - 1.0) * c + r;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
        a2 = (A + 1.0) - (A - 1.0) * c - r;
        break;
    }

    case BiquadType::highPass:
        b0 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
        b2 = (1.0 + c) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        break;

    case BiquadType::lowPass:
        b0 = (1.0 - c) / 2.0;
        b1 = 1.0 - c;
        b2 = (1.0 - c) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        break;

    case BiquadType::bandPass:
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        break;

    default:
        break;
    }

    // Dividing by a0 makes the leading denominator coefficient 1, which is why only five values
    // are returned.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double angleOf (double fs, double f)
{
    return 2.0 * std::numbers::pi * f / fs;
}
} // namespace

double amplitudeOf (double gainDb)
{
    // The divisor is 40 rather than 20 because the bell and shelves reach A squared: 6 dB gives A
    // of about 1.413 and a peak gain of about 1.995.
    return std::exp (gainDb * (std::numbers::ln10 / 40.0));
}

BiquadCoefficients designBiquadWithAmplitude (int type, double fs, double f, double q, double amplitude)
{
    const auto w0 = angleOf (fs, limitedFrequency (fs, f));
    return designFromAngle (type, std::cos (w0), std::sin (w0), q, amplitude);
}

BiquadCoefficients designBiquad (int type, double fs, double f, double q, double gainDb)
{
    return designBiquadWithAmplitude (type, fs, f, q, amplitudeOf (gainDb));
}

const BiquadCoefficients& redesign (BiquadDesignCache& cache, int type, double sampleRate, double frequency, double q, double gainDb)
{
    // A gain that moves alone (a dynamic band) keeps its angle: its cosine and
    // sine are the same numbers as last time.
    const auto f = limitedFrequency (sampleRate, frequency);
    // Compares the limited frequency, so 5 Hz and 8 Hz share the angle of 10 Hz.
    if (!cache.angleValid || cache.angleSampleRate != sampleRate || cache.angleFrequency != f)
    {
        const auto w0 = angleOf (sampleRate, f);
        cache.cosine = std::cos (w0);
        cache.sine = std::sin (w0);
        cache.angleSampleRate = sampleRate;
        cache.angleFrequency = f;
        cache.angleValid = true;
    }

    cache.coefficients = designFromAngle (type, cache.cosine, cache.sine, q, amplitudeOf (gainDb));
    cache.type = type;
    cache.sampleRate = sampleRate;
    // Keeps the frequency as passed, not as limited, because holds compares raw arguments; a
    // stored limit would make every out-of-range request miss the cache.
    cache.frequency = frequency;
    cache.q = q;
    cache.gainDb = gainDb;
    cache.valid = true;
    return cache.coefficients;
}

double butterworthQ (int n, int j)
{
    // Needs n of at least 1 and j from 0 to n - 1. Two sections get Q of about 0.541 and 1.307; a
    // single one gets 0.707.
    return 1.0 / (2.0 * std::cos ((2.0 * j + 1.0) * std::numbers::pi / (4.0 * n)));
}
