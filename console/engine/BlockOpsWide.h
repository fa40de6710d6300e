#pragma once

#include "BlockOps.h"

// The block loops built for AVX2 and AVX-512; call only where the processor
// has the set (blockOps::forWidth asks). The SSE2 peak is what the wide peaks
// fall back to when a block holds a NaN, so its answer stays the same.
namespace blockOps
{
const Kernels& avx2Kernels() noexcept;
const Kernels& avx512Kernels() noexcept;
float peakSse2 (const float* data, int numSamples) noexcept;
} // namespace blockOps
