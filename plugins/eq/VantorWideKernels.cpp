/*
 * Lays out filter sections and band settings as flat lanes for the wide kernels, and chooses which
 * kernels run. Filter state makes a round trip: load copies the sections into lanes, changeTarget
 * may start ramps there, and store writes the state back. Band settings start from clear, after
 * which set fills one band at a time and narrows the block-wide flags. The choice of kernels
 * depends on the machine and on one shared atomic limit.
 */
#include "VantorWideKernels.h"

#include "io/VectorWidth.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace
{
// Starts at the widest value, so only the machine limits the choice until limitWidth is called.
std::atomic<VantorWideKernels::Width> widthLimit{VantorWideKernels::Width::avx512};

// Every bit set: a lane mask the kernels read back as "true".
double laneMask (bool on) noexcept
{
    const auto bits = on ? ~std::uint64_t{0} : std::uint64_t{0};
    double d;
    // Copies the bits unchanged. All bits set is a NaN when read as a number, so a mask must be
    // tested or combined bitwise, never compared with ==.
    std::memcpy (&d, &bits, sizeof d);
    return d;
}
} // namespace

// Section n takes lanes 2n and 2n + 1, one per channel. Slots from count up to sectionsToFill
// become idle. sectionsToFill must reach count, because store writes count sections back.
void VantorSectionLanes::load (RampedBiquadSection<2>* const* sections, int count, int sectionsToFill) noexcept
{
    numSections = count;
    ramping = false;

    for (int n = 0; n < sectionsToFill && n < maxSections; ++n)
    {
        const int l = 2 * n;

        if (n >= count)
        {
            // An idle identity section on silence: its lanes stay 0.
            for (int i = 0; i < 5; ++i)
                k[i][l] = k[i][l + 1] = target[i][l] = target[i][l + 1] = i == 0 ? 1.0 : 0.0;
            for (int i = 0; i < 5; ++i)
                step[i][l] = step[i][l + 1] = 0.0;
            s1[l] = s1[l + 1] = s2[l] = s2[l + 1] = remaining[l] = remaining[l + 1] = 0.0;
            initialised[n] = true;
            continue;
        }

        const auto& s = *sections[n];
        // The order b0, b1, b2, a1, a2 is the index order of k, step and target; store and
        // changeTarget rely on it.
        const double t[5] = {s.target.b0, s.target.b1, s.target.b2, s.target.a1, s.target.a2};
        for (int i = 0; i < 5; ++i)
        {
            _mm_store_pd (&k[i][l], s.k[i]);
            _mm_store_pd (&step[i][l], s.step[i]);
            target[i][l] = target[i][l + 1] = t[i];
        }
        _mm_store_pd (&s1[l], s.s1);
        _mm_store_pd (&s2[l], s.s2);
        remaining[l] = remaining[l + 1] = s.rampRemaining;
        initialised[n] = s.initialised;
        ramping = ramping || s.rampRemaining > 0;
    }
}

void VantorSectionLanes::store (RampedBiquadSection<2>* const* sections) const noexcept
{
    for (int n = 0; n < numSections; ++n)
    {
        const int l = 2 * n;
        auto& s = *sections[n];
        for (int i = 0; i < 5; ++i)
        {
            s.k[i] = _mm_load_pd (&k[i][l]);
            s.step[i] = _mm_load_pd (&step[i][l]);
        }
        // Target and ramp count are taken from the first lane alone, since load and changeTarget
        // write both lanes alike. Coefficients, steps and filter memory are copied back per
        // channel.
        s.target = {target[0][l], target[1][l], target[2][l], target[3][l], target[4][l]};
        s.s1 = _mm_load_pd (&s1[l]);
        s.s2 = _mm_load_pd (&s2[l]);
        s.rampRemaining = (std::int32_t)remaining[l];
        s.initialised = initialised[n];
    }
}

// The same arithmetic as RampedBiquadSection<2>::setTarget, on both lanes.
bool VantorSectionLanes::changeTarget (int n, const BiquadCoefficients& next) noexcept
{
    constexpr int rampLength = RampedBiquadSection<2>::rampLength;
    const int l = 2 * n;
    const double t[5] = {next.b0, next.b1, next.b2, next.a1, next.a2};

    // The first design is taken over at once: there is no earlier response to ramp from, so no
    // ramp starts and the result is false.
    if (!initialised[n])
    {
        for (int i = 0; i < 5; ++i)
            k[i][l] = k[i][l + 1] = target[i][l] = target[i][l + 1] = t[i];
        initialised[n] = true;
        return false;
    }

    // An unchanged target leaves a running ramp to finish instead of restarting it.
    if (BiquadCoefficients{target[0][l], target[1][l], target[2][l], target[3][l], target[4][l]} == next)
        return false;

    for (int i = 0; i < 5; ++i)
    {
        // Measured from the present coefficient, not the old target, so a change in mid-ramp
        // continues without a jump. Going from 0.2 to 0.6 adds 0.4 / rampLength per step.
        step[i][l] = step[i][l + 1] = (t[i] - k[i][l]) / rampLength;
        target[i][l] = target[i][l + 1] = t[i];
    }
    remaining[l] = remaining[l + 1] = rampLength;
    ramping = true;
    return true;
}

void VantorWideKernels::BlockLanes::clear() noexcept
{
    const auto inf = std::numeric_limits<double>::infinity();
    for (int i = 0; i < numLanes; ++i)
    {
        attack[i] = release[i] = onTarget[i] = 0.0;
    }
    for (auto& e : external)
        e = laneMask (false);
    anyExternal = false;
    // These start true and set can only turn them off, so clear must run before a block's bands
    // are set. With no active band all four stay true.
    cutsOnly = boostsOnly = kneesEverywhere = noKnees = true;

    for (int i = 0; i < numPackedLanes; ++i)
    {
        auto& p = packed;
        p.threshold[i] = p.halfKnee[i] = p.negativeHalfKnee[i] = p.twoKnee[i] = p.slope[i] = p.absRange[i] = p.range[i] = 0.0;
        p.kneeOn[i] = p.cuts[i] = p.boosts[i] = laneMask (false);
        // Infinity marks a lane with no gain to compute; set gives an inactive band the same mark.
        p.silentBelow[i] = p.saturatedAbove[i] = inf;
    }
}

void VantorWideKernels::BlockLanes::set (int b, const VantorBandState::GainComputer& g, bool active, double attackCoefficient,
                                         double releaseCoefficient, bool on, bool isExternal) noexcept
{
    attack[b] = attackCoefficient;
    release[b] = releaseCoefficient;
    onTarget[b] = on ? 1.0 : 0.0;
    // Two lanes per band here, one per channel, while the time coefficients have one.
    external[2 * b] = external[2 * b + 1] = laneMask (isExternal);
    anyExternal = anyExternal || isExternal;

    // The same constants as the SSE2 pairs of VantorBandState::GainComputerPair,
    // in each packed lane of the band.
    const double halfKnee = g.knee / 2.0, negativeHalfKnee = -g.knee / 2.0, twoKnee = 2.0 * g.knee;
    // A ratio of 4 gives a slope of 0.75. Ratios below 1 count as 1 and give 0, which also avoids
    // dividing by zero.
    const double kneeOn = laneMask (g.knee > 0.0), slope = 1.0 - 1.0 / std::max (g.ratio, 1.0), absRange = std::abs (g.range);
    // A range of exactly 0 sets neither mask.
    const double cuts = laneMask (g.range < 0.0), boosts = laneMask (g.range > 0.0);
    const double silentBelow = active ? g.silentBelow : std::numeric_limits<double>::infinity();
    // Only bands that can change gain narrow the flags: active ranges of -12 and +6 turn off both
    // cutsOnly and boostsOnly, while an inactive band affects neither.
    if (silentBelow != std::numeric_limits<double>::infinity())
    {
        cutsOnly = cutsOnly && g.range < 0.0;
        boostsOnly = boostsOnly && g.range > 0.0;
        kneesEverywhere = kneesEverywhere && g.knee > 0.0;
        noKnees = noKnees && !(g.knee > 0.0);
    }
    // Repeats the band every numBands lanes: with six bands, band 2 fills lanes 2, 8, 14 and so on
    // below numPackedLanes.
    for (int i = b; i < numPackedLanes; i += numBands)
    {
        auto& p = packed;
        p.threshold[i] = g.threshold;
        p.halfKnee[i] = halfKnee;
        p.negativeHalfKnee[i] = negativeHalfKnee;
        p.twoKnee[i] = twoKnee;
        p.kneeOn[i] = kneeOn;
        p.slope[i] = slope;
        p.absRange[i] = absRange;
        p.range[i] = g.range;
        p.cuts[i] = cuts;
        p.boosts[i] = boosts;
        p.silentBelow[i] = silentBelow;
        p.saturatedAbove[i] = g.saturatedAbove;
    }
}

bool VantorWideKernels::machineRuns (Width width) noexcept
{
    const auto supported = vectorWidth::supported();
    switch (width)
    {
    case Width::sse2:
        return true;
    case Width::avx2:
        // Any support above SSE2 will do, so an AVX-512 machine can run the AVX2 kernels as well.
        return supported != VectorWidth::sse2;
    case Width::avx512:
        return supported == VectorWidth::avx512;
    }
    return false;
}

VantorWideKernels::Set VantorWideKernels::choose() noexcept
{
    const auto limit = widthLimit.load();
    // Tried from widest to narrowest; the comparisons need the Width values to rise with the
    // register width. A limit of avx2 on an AVX-512 machine gives the AVX2 set.
    if (limit >= Width::avx512 && machineRuns (Width::avx512))
        return avx512();
    if (limit >= Width::avx2 && machineRuns (Width::avx2))
        return avx2();
    // An empty set stands for the SSE2 code.
    return {};
}

const char* VantorWideKernels::describe (Width width) noexcept
{
    return width == Width::avx512 ? "AVX-512" : width == Width::avx2 ? "AVX2" : "SSE2";
}

void VantorWideKernels::limitWidth (Width widest) noexcept
{
    // Affects later calls of choose only; a set already handed out stays as it is.
    widthLimit.store (widest);
}
