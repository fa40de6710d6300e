#pragma once

#include <cstdint>

// Second-order section design for every filter of the dynamic EQ (bands,
// detectors, high- and low-pass cascades, and later the editor's curves).
// Pure functions and plain data: any thread.

// Filter type numbers; the band shape choice uses the first three.
namespace BiquadType
{
constexpr int peaking = 0;
constexpr int lowShelf = 1;
constexpr int highShelf = 2;
constexpr int highPass = 3;
constexpr int lowPass = 4;
constexpr int bandPass = 5; // constant 0 dB peak gain
} // namespace BiquadType

// Normalised by a0, for (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// Default-constructed it is the identity.
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    bool operator== (const BiquadCoefficients&) const = default;
};

// Q and frequency are limited (0.1 .. 18, 10 Hz .. 0.49 fs) before design;
// an unknown type gives the identity.
BiquadCoefficients designBiquad (int type, double sampleRate, double frequency, double q, double gainDb);

// The amplitude A = 10^(gainDb / 40) of the bell and the shelves, taken as
// one exponential (half the cost of a power; within a few units in the last
// place of it).
double amplitudeOf (double gainDb);

// designBiquad with the amplitude given instead of the gain.
BiquadCoefficients designBiquadWithAmplitude (int type, double sampleRate, double frequency, double q, double amplitude);

// The last design of one filter, keyed by its arguments exactly as passed.
struct BiquadDesignCache
{
    BiquadCoefficients coefficients;
    std::int32_t type = 0;
    double sampleRate = 0.0, frequency = 0.0, q = 0.0, gainDb = 0.0;
    bool valid = false;

    // The cosine and sine of the last angle (rate and limited frequency).
    double angleSampleRate = 0.0, angleFrequency = 0.0, cosine = 1.0, sine = 0.0;
    bool angleValid = false;

    // Whether these arguments, bit for bit, made the stored coefficients.
    bool holds (int t, double fs, double f, double qValue, double g) const noexcept
    {
        return valid && type == t && sampleRate == fs && frequency == f && q == qValue && gainDb == g;
    }
};

// Designs into the cache and remembers the arguments.
const BiquadCoefficients& redesign (BiquadDesignCache& cache, int type, double sampleRate, double frequency, double q, double gainDb);

// Answers the cached coefficients when every argument is bit-for-bit the
// same as last time, otherwise designs and remembers. The usual hit costs an
// inline compare. Audio thread.
inline const BiquadCoefficients& designCached (BiquadDesignCache& cache, int type, double sampleRate, double frequency, double q,
                                               double gainDb)
{
    if (cache.holds (type, sampleRate, frequency, q, gainDb))
        return cache.coefficients;
    return redesign (cache, type, sampleRate, frequency, q, gainDb);
}

// Q of section j of an n-section Butterworth cascade (order 2n).
double butterworthQ (int sectionCount, int sectionIndex);
