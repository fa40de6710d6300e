#include "GainPass.h"

#include "FastMath.h"
#include "TargetPass.h"

#include <initializer_list>

#include <immintrin.h>

namespace velktorvik
{
namespace
{
constexpr double gainPerDb = -0.05 * 2.302585092994045684; // 10^(-0.05 E) = exp (gainPerDb x E)

// ((M gr W + (1 - W)) Tr - 1) I + 1 for two frames, gr = 0 from 100 dB on.
inline __m128d outputGain2 (__m128d e, const GainPass::Setup& s) noexcept
{
    const auto reduction = _mm_and_pd (_mm_cmplt_pd (e, _mm_set1_pd (100.0)), fastmath::exp (_mm_mul_pd (_mm_set1_pd (gainPerDb), e)));
    const auto wet = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (s.makeup), reduction), _mm_set1_pd (s.mix));
    const auto mixed = _mm_mul_pd (_mm_add_pd (wet, _mm_set1_pd (1.0 - s.mix)), _mm_set1_pd (s.trim));
    return _mm_add_pd (_mm_mul_pd (_mm_sub_pd (mixed, _mm_set1_pd (1.0)), _mm_set1_pd (s.in)), _mm_set1_pd (1.0));
}

#define VELK_AVX2 __attribute__ ((target ("avx2")))

// fastmath::exp on four lanes: the same operations, the table rows paired up.
VELK_AVX2 inline __m256d exp4 (__m256d x) noexcept
{
    constexpr double log2e = 1.44269504088896340735992468100189214;
    constexpr double roundingShift = 6755399441055744.0;

    const auto shift = _mm256_set1_pd (roundingShift);
    const auto shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (32.0 * log2e)), shift);
    const auto k = _mm256_sub_pd (shifted, shift);
    const auto r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (k, _mm256_set1_pd (fastmath::detail::ln2High / 32.0))),
                                  _mm256_mul_pd (k, _mm256_set1_pd (fastmath::detail::ln2Low / 32.0)));

    const auto kBits = _mm256_sub_epi64 (_mm256_castpd_si256 (shifted), _mm256_castpd_si256 (shift));
    const auto j = _mm256_and_si256 (kBits, _mm256_set1_epi64x (31));
    const auto high = _mm256_extracti128_si256 (j, 1);
    const auto* table = fastmath::detail::expTable;
    const auto evenRows =
        _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (table[_mm_cvtsi128_si64 (_mm256_castsi256_si128 (j))])),
                              _mm_load_pd (table[_mm_cvtsi128_si64 (high)]), 1);
    const auto oddRows =
        _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (table[_mm_extract_epi64 (_mm256_castsi256_si128 (j), 1)])),
                              _mm_load_pd (table[_mm_extract_epi64 (high, 1)]), 1);
    const auto power = _mm256_unpacklo_pd (evenRows, oddRows);
    const auto powerRest = _mm256_unpackhi_pd (evenRows, oddRows);

    auto p = _mm256_set1_pd (1.0 / 720.0);

    for (const double c : {1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0})
        p = _mm256_add_pd (_mm256_mul_pd (p, r), _mm256_set1_pd (c));
    const auto y = _mm256_add_pd (power, _mm256_add_pd (_mm256_mul_pd (power, _mm256_mul_pd (p, r)), powerRest));

    return _mm256_castsi256_pd (_mm256_add_epi64 (_mm256_castpd_si256 (y), _mm256_slli_epi64 (_mm256_sub_epi64 (kBits, j), 47)));
}

VELK_AVX2 inline __m256d outputGain4 (__m256d e, const GainPass::Setup& s) noexcept
{
    const auto below = _mm256_cmp_pd (e, _mm256_set1_pd (100.0), _CMP_LT_OS);
    const auto reduction = _mm256_and_pd (below, exp4 (_mm256_mul_pd (_mm256_set1_pd (gainPerDb), e)));
    const auto wet = _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (s.makeup), reduction), _mm256_set1_pd (s.mix));
    const auto mixed = _mm256_mul_pd (_mm256_add_pd (wet, _mm256_set1_pd (1.0 - s.mix)), _mm256_set1_pd (s.trim));
    return _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (mixed, _mm256_set1_pd (1.0)), _mm256_set1_pd (s.in)), _mm256_set1_pd (1.0));
}
} // namespace

double GainPass::outputGain (double envelope, const Setup& s) noexcept
{
    return _mm_cvtsd_f64 (outputGain2 (_mm_set1_pd (envelope), s));
}

GainPass::Kernel GainPass::choose() noexcept
{
    return TargetPass::choose() == &TargetPass::avx2 ? &GainPass::avx2 : &GainPass::baseline;
}

void GainPass::baseline (double* values, int count, const Setup& s) noexcept
{
    // Four frames a step: two independent series in flight.
    for (int n = 0; n < count; n += 4)
    {
        const auto first = outputGain2 (_mm_load_pd (values + n), s), second = outputGain2 (_mm_load_pd (values + n + 2), s);
        _mm_store_pd (values + n, first);
        _mm_store_pd (values + n + 2, second);
    }
}

VELK_AVX2 void GainPass::avx2 (double* values, int count, const Setup& s) noexcept
{
    for (int n = 0; n < count; n += 4)
        _mm256_store_pd (values + n, outputGain4 (_mm256_load_pd (values + n), s));
}
} // namespace velktorvik
