/*
 * Turns envelope values in dB of reduction into linear output gains, two or four lanes at a time.
 * Each value goes through an exponential, make-up, dry/wet mix, trim and in amount. The two
 * kernels overwrite the buffer in steps of four and keep no state between calls; choose picks one
 * to match TargetPass.
 */
#include "GainPass.h"

#include "FastMathAvx2.h"
#include "TargetPass.h"

namespace velktorvik
{
namespace
{
constexpr double gainPerDb = -0.05 * 2.302585092994045684; // 10^(-0.05 E) = exp (gainPerDb x E)

// ((M gr W + (1 - W)) Tr - 1) I + 1 for two frames, gr = 0 from 100 dB on.
inline __m128d outputGain2 (__m128d e, const GainPass::Setup& s) noexcept
{
    // A lane at 100 dB or more, or NaN, compares false and is masked to exactly 0; exp still runs
    // for it.
    const auto reduction = _mm_and_pd (_mm_cmplt_pd (e, _mm_set1_pd (100.0)), fastmath::exp (_mm_mul_pd (_mm_set1_pd (gainPerDb), e)));
    const auto wet = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (s.makeup), reduction), _mm_set1_pd (s.mix));
    const auto mixed = _mm_mul_pd (_mm_add_pd (wet, _mm_set1_pd (1.0 - s.mix)), _mm_set1_pd (s.trim));
    // Written around 1 so that in = 0 gives unity gain. With makeup 2, e 20, mix 0.5, trim 1 and
    // in 0.5: reduction 0.1, mixed 0.6, result 0.8.
    return _mm_add_pd (_mm_mul_pd (_mm_sub_pd (mixed, _mm_set1_pd (1.0)), _mm_set1_pd (s.in)), _mm_set1_pd (1.0));
}

VELK_AVX2 inline __m256d outputGain4 (__m256d e, const GainPass::Setup& s) noexcept
{
    const auto below = _mm256_cmp_pd (e, _mm256_set1_pd (100.0), _CMP_LT_OS);
    const auto reduction = _mm256_and_pd (below, fastmath::avx2::exp (_mm256_mul_pd (_mm256_set1_pd (gainPerDb), e)));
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
    // A count of 5 rewrites eight values, so the slots past count are overwritten too.
    for (int n = 0; n < count; n += 4)
        _mm256_store_pd (values + n, outputGain4 (_mm256_load_pd (values + n), s));
}
} // namespace velktorvik
