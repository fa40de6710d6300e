#include "MixSums.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELK_MIX_SSE 1
#endif

namespace
{
// Samples per tile: the sources of a stage's taps for one tile fit in L1.
constexpr int tileSize = 64;
} // namespace

MixSums::MixSums (int maxTargets, int maxTaps) : taps ((size_t)maxTaps), targets ((size_t)maxTargets) {}

void MixSums::clear() noexcept
{
    numTaps = 0;
    numTargets = 0;
}

void MixSums::beginTarget (float* destination, bool accumulate) noexcept
{
    if (numTargets == (int)targets.size())
    {
        jassertfalse; // sized for every target of the largest stage
        return;
    }

    targets[(size_t)numTargets++] = {destination, numTaps, 0, accumulate};
}

void MixSums::add (const float* source, float gain) noexcept
{
    if (gain == 0.0f || numTargets == 0)
        return;

    if (numTaps == (int)taps.size())
    {
        jassertfalse; // sized for every tap of the largest stage
        return;
    }

    taps[(size_t)numTaps++] = {source, gain};
    ++targets[(size_t)numTargets - 1].numTaps;
}

bool MixSums::targetHasTaps() const noexcept
{
    return numTargets > 0 && targets[(size_t)numTargets - 1].numTaps > 0;
}

void MixSums::run (int numSamples) const noexcept
{
    // Targets that become silence are filled at once rather than tile by tile.
    for (int t = 0; t < numTargets; ++t)
        if (const auto& target = targets[(size_t)t]; target.numTaps == 0 && !target.accumulate)
            std::memset (target.destination, 0, sizeof (float) * (size_t)juce::jmax (0, numSamples));

    for (int start = 0; start < numSamples; start += tileSize)
    {
        const auto end = juce::jmin (numSamples, start + tileSize);

        for (int t = 0; t < numTargets; ++t)
            if (const auto& target = targets[(size_t)t]; target.numTaps > 0)
                sumTile (target, taps.data() + target.firstTap, start, end);
    }
}

void MixSums::sumTile (const Target& target, const Tap* tapList, int start, int end) noexcept
{
    auto* out = target.destination;
    const auto count = target.numTaps;
    auto k = start;

#if VELK_MIX_SSE
    // 32 samples in eight registers: enough independent sums to keep the
    // adders busy while each tap's gain is loaded once.
    for (; k + 32 <= end; k += 32)
    {
        __m128 sum[8];

        for (int r = 0; r < 8; ++r)
            sum[r] = target.accumulate ? _mm_loadu_ps (out + k + 4 * r) : _mm_setzero_ps();

        for (int i = 0; i < count; ++i)
        {
            const auto gain = _mm_set1_ps (tapList[i].gain);
            const auto* source = tapList[i].source + k;

            for (int r = 0; r < 8; ++r)
                sum[r] = _mm_add_ps (sum[r], _mm_mul_ps (_mm_loadu_ps (source + 4 * r), gain));
        }

        for (int r = 0; r < 8; ++r)
            _mm_storeu_ps (out + k + 4 * r, sum[r]);
    }

    for (; k + 4 <= end; k += 4)
    {
        auto sum = target.accumulate ? _mm_loadu_ps (out + k) : _mm_setzero_ps();

        for (int i = 0; i < count; ++i)
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_loadu_ps (tapList[i].source + k), _mm_set1_ps (tapList[i].gain)));

        _mm_storeu_ps (out + k, sum);
    }
#endif

    for (; k < end; ++k)
    {
        auto sum = target.accumulate ? out[k] : 0.0f;

        for (int i = 0; i < count; ++i)
            sum += tapList[i].source[k] * tapList[i].gain;

        out[k] = sum;
    }
}
