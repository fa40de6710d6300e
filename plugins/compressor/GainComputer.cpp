/*
 * Turns a level in dB into gain reduction in dB by straight-line interpolation in nine measured
 * curves, three sets for each of three ratios. makeReferenceSetup reduces a threshold and ratio to
 * one or two table rows with level shifts and weights. The run functions then shift each level,
 * look it up and, between the anchor thresholds, blend two lookups. The SSE2 and AVX2 paths read
 * the same constant segment table in the same order of operations, so a change to the arithmetic
 * of one has to be made in the other.
 */
#include "GainComputer.h"

#include "FastMathAvx2.h"

#include <algorithm>
#include <array>

namespace velktorvik
{
namespace
{
// Must stay ascending: the lookups find a segment by counting the breakpoints a level exceeds.
constexpr std::array<double, 9> breakpointsDb{-50.0, -40.0, -35.0, -30.0, -25.0, -20.0, -15.0, -10.0, -5.0};

// Gain reduction in dB at the breakpoints; row = 3 x ratio index + set.
constexpr std::array<std::array<double, 9>, 9> referenceCurves{{
    {0.0915375, 2.38284, 4.35859, 6.64707, 9.16039, 11.8198, 14.6082, 17.4899, 20.435},
    {0, 0, 0.0136144, 0.74191, 2.18678, 4.01785, 6.08374, 8.2988, 10.6354},
    {0, 0, 0, 0, 0, 0.122105, 1.0865, 2.60642, 4.43353},
    {0, 0.280337, 2.74903, 5.83022, 9.13178, 12.5843, 16.109, 19.7056, 23.3599},
    {0, 0, 0, 0, 0.313883, 2.79399, 5.80211, 8.9952, 12.3059},
    {0, 0, 0, 0, 0, 0, 0, 0.81563, 3.50593},
    {0, 0, 0.801432, 4.88894, 9.12226, 13.431, 17.7556, 22.1229, 26.5105},
    {0, 0, 0, 0, 0, 1.36806, 5.42778, 9.59166, 13.8137},
    {0, 0, 0, 0, 0, 0, 0, 0, 2.31027},
}};

// One straight piece of a curve, in the order the lookup reads it.
struct Segment
{
    // The vector loads rely on this order: SSE2 reads start with rise and from with width as
    // pairs, AVX2 reads all four at once.
    double start, rise; // gain reduction at the segment's start, and its change over the segment
    double from, width; // the segment's first breakpoint and its width in dB
};

using CurveSegments = std::array<std::array<Segment, 8>, 9>;

// Works the differences out at compile time, so a lookup only loads them. Row 0, segment 0 becomes
// start 0.0915375, rise 2.2913025, from -50, width 10; the later segments are 5 dB wide.
constexpr CurveSegments makeSegments()
{
    CurveSegments all{};

    for (size_t row = 0; row < 9; ++row)
        for (size_t i = 0; i < 8; ++i)
            all[row][i] = {referenceCurves[row][i], referenceCurves[row][i + 1] - referenceCurves[row][i], breakpointsDb[i],
                           breakpointsDb[i + 1] - breakpointsDb[i]};

    return all;
}

// A Segment is 32 bytes, so this alignment puts each one on a 32-byte boundary, which the aligned
// loads need.
alignas (32) constexpr CurveSegments segments = makeSegments();
} // namespace

// Expects row in 0..8, unchecked. Row 0 at -37 dB: only -40 is exceeded, so segment 1, fraction
// (-37 + 40) / 5 = 0.6 and 2.38284 + 0.6 x 1.97575 = 3.56829 dB.
__m128d GainComputer::curveGainReduction (int row, __m128d level) noexcept
{
    // The segment: the smallest i with level <= breakpoint[i + 1], at most 7,
    // is the number of breakpoints from -40 to -10 that the level exceeds.
    // Counted with compares, as masks of -1, rather than searched per lane.
    auto index = _mm_setzero_si128();

    // Leaving out -50 and -5 keeps the index in 0..7: lower levels stay in segment 0, higher ones
    // in segment 7. A level equal to a breakpoint counts as not exceeding it.
    for (size_t i = 1; i < 8; ++i)
        index = _mm_sub_epi64 (index, _mm_castpd_si128 (_mm_cmpgt_pd (level, _mm_set1_pd (breakpointsDb[i]))));

    const auto& low = segments[(size_t)row][(size_t)_mm_cvtsi128_si32 (index)];
    const auto& high = segments[(size_t)row][(size_t)_mm_cvtsi128_si32 (_mm_unpackhi_epi64 (index, index))];
    const auto lowStart = _mm_load_pd (&low.start), highStart = _mm_load_pd (&high.start);
    const auto lowFrom = _mm_load_pd (&low.from), highFrom = _mm_load_pd (&high.from);

    // row[i] + (level - breakpoint[i]) / (breakpoint[i + 1] - breakpoint[i]) x (row[i + 1] - row[i])
    const auto fraction = _mm_div_pd (_mm_sub_pd (level, _mm_unpacklo_pd (lowFrom, highFrom)), _mm_unpackhi_pd (lowFrom, highFrom));
    // Above -5 dB the fraction passes 1 and the last segment runs on: row 0 at 0 dB gives 17.4899
    // + 2 x 2.9451 = 23.3801.
    const auto value = _mm_add_pd (_mm_unpacklo_pd (lowStart, highStart), _mm_mul_pd (fraction, _mm_unpackhi_pd (lowStart, highStart)));

    // At or below -50 dBFS nothing; never negative.
    const auto silent = _mm_cmple_pd (level, _mm_set1_pd (breakpointsDb[0]));
    // Without the mask, row 0 would still give 0.0915375 at -50 dB. The operand order matters for
    // NaN: max then returns its second operand, so a NaN level comes out as NaN.
    return _mm_max_pd (_mm_setzero_pd(), _mm_andnot_pd (silent, value));
}

GainComputer::ReferenceSetup GainComputer::makeReferenceSetup (double threshold, int r) noexcept
{
    const auto rowOf = [r] (int set) { return 3 * std::clamp (r, 0, 2) + set; };
    ReferenceSetup setup;

    // One curve is enough out here, so the second row and the weights keep their defaults.
    // Threshold -20 gives a shift of +15 dB.
    if (threshold < -10.0)
    {
        setup.lowerRow = rowOf (0);
        setup.lowerShift = 1.5 * (-10.0 - threshold);
    }
    else if (threshold > 10.0)
    {
        // level - shift is level + (-shift) in IEEE arithmetic.
        setup.lowerRow = rowOf (2);
        setup.lowerShift = -(1.5 * (threshold - 10.0));
    }
    else
    {
        // Threshold 5 gives base 0 and u 0.5: sets 1 and 2, shifts -7.5 and +7.5, weights 0.5
        // each. At -10, 0 and 10 one weight is 1 with shift 0, so the result meets the
        // neighbouring case without a jump.
        const auto upper = threshold >= 0.0;
        const auto lowerSet = upper ? 1 : 0;
        const auto base = upper ? 0.0 : -10.0;
        const auto u = (threshold - base) / 10.0;
        setup.blends = true;
        setup.lowerRow = rowOf (lowerSet);
        setup.upperRow = rowOf (lowerSet + 1);
        setup.lowerShift = -(15.0 * u);
        setup.upperShift = 15.0 * (1.0 - u);
        setup.lowerWeight = 1.0 - u;
        setup.upperWeight = u;
    }

    return setup;
}

__m128d GainComputer::referenceGainReduction (__m128d rmsLevel, const ReferenceSetup& setup) noexcept
{
    const auto lower = curveGainReduction (setup.lowerRow, _mm_add_pd (rmsLevel, _mm_set1_pd (setup.lowerShift)));

    if (!setup.blends)
        return lower;

    const auto upper = curveGainReduction (setup.upperRow, _mm_add_pd (rmsLevel, _mm_set1_pd (setup.upperShift)));
    return _mm_add_pd (_mm_mul_pd (_mm_set1_pd (setup.lowerWeight), lower), _mm_mul_pd (_mm_set1_pd (setup.upperWeight), upper));
}

void GainComputer::referenceGainReductions (double* levels, int count, const ReferenceSetup& setup) noexcept
{
    for (int n = 0; n < count; n += 2)
        _mm_storeu_pd (levels + n, referenceGainReduction (_mm_loadu_pd (levels + n), setup));
}

namespace
{
// curveGainReduction on four lanes: the same compares and arithmetic, the
// segments gathered.
VELK_AVX2 inline __m256d curveGainReduction4 (int row, __m256d level) noexcept
{
    auto index = _mm256_setzero_si256();

    for (size_t i = 1; i < 8; ++i)
        index = _mm256_sub_epi64 (index, _mm256_castpd_si256 (_mm256_cmp_pd (level, _mm256_set1_pd (breakpointsDb[i]), _CMP_GT_OS)));

    // Each lane's segment loaded whole (start, rise, from, width) and the four
    // transposed: cheaper than four gathers.
    const auto& curve = segments[(size_t)row];
    const auto high = _mm256_extracti128_si256 (index, 1);
    const auto s0 = _mm256_load_pd (&curve[(size_t)_mm_cvtsi128_si64 (_mm256_castsi256_si128 (index))].start);
    const auto s1 = _mm256_load_pd (&curve[(size_t)_mm_extract_epi64 (_mm256_castsi256_si128 (index), 1)].start);
    const auto s2 = _mm256_load_pd (&curve[(size_t)_mm_cvtsi128_si64 (high)].start);
    const auto s3 = _mm256_load_pd (&curve[(size_t)_mm_extract_epi64 (high, 1)].start);
    // The unpacks work inside each 128-bit half, so the low halves hold starts or rises and the
    // high halves froms or widths; 0x20 below joins the low halves and 0x31 the high ones, in lane
    // order.
    const auto startsFroms01 = _mm256_unpacklo_pd (s0, s1), risesWidths01 = _mm256_unpackhi_pd (s0, s1);
    const auto startsFroms23 = _mm256_unpacklo_pd (s2, s3), risesWidths23 = _mm256_unpackhi_pd (s2, s3);
    const auto start = _mm256_permute2f128_pd (startsFroms01, startsFroms23, 0x20);
    const auto from = _mm256_permute2f128_pd (startsFroms01, startsFroms23, 0x31);
    const auto rise = _mm256_permute2f128_pd (risesWidths01, risesWidths23, 0x20);
    const auto width = _mm256_permute2f128_pd (risesWidths01, risesWidths23, 0x31);

    const auto fraction = _mm256_div_pd (_mm256_sub_pd (level, from), width);
    const auto value = _mm256_add_pd (start, _mm256_mul_pd (fraction, rise));
    const auto silent = _mm256_cmp_pd (level, _mm256_set1_pd (breakpointsDb[0]), _CMP_LE_OS);
    return _mm256_max_pd (_mm256_setzero_pd(), _mm256_andnot_pd (silent, value));
}
} // namespace

VELK_AVX2 void GainComputer::referenceGainReductionsAvx2 (double* levels, int count, const ReferenceSetup& setup) noexcept
{
    const auto lowerShift = _mm256_set1_pd (setup.lowerShift), upperShift = _mm256_set1_pd (setup.upperShift);
    const auto lowerWeight = _mm256_set1_pd (setup.lowerWeight), upperWeight = _mm256_set1_pd (setup.upperWeight);

    for (int n = 0; n < count; n += 4)
    {
        // Kept apart from reduction, because the upper curve needs the unshifted level again.
        const auto level = _mm256_load_pd (levels + n);
        auto reduction = curveGainReduction4 (setup.lowerRow, _mm256_add_pd (level, lowerShift));

        if (setup.blends)
        {
            const auto upper = curveGainReduction4 (setup.upperRow, _mm256_add_pd (level, upperShift));
            reduction = _mm256_add_pd (_mm256_mul_pd (lowerWeight, reduction), _mm256_mul_pd (upperWeight, upper));
        }

        _mm256_store_pd (levels + n, reduction);
    }
}

double GainComputer::referenceCurveGainReduction (int r, int s, double level) noexcept
{
    return _mm_cvtsd_f64 (curveGainReduction (3 * std::clamp (r, 0, 2) + std::clamp (s, 0, 2), _mm_set1_pd (level)));
}

double GainComputer::referenceGainReduction (double threshold, double rmsLevel, int r) noexcept
{
    return _mm_cvtsd_f64 (referenceGainReduction (_mm_set1_pd (rmsLevel), makeReferenceSetup (threshold, r)));
}
} // namespace velktorvik
