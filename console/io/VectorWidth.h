#pragma once

// The widest vector instruction set of this processor that the engine's and
// the plug-ins' dispatched kernels use. The processor is asked once; tests
// may cap the answer to run the baseline kernels on a machine that has wider
// ones (the plug-ins keep caps of their own).
// Message thread: read while building or preparing a kernel's owner, never
// per sample.
enum class VectorWidth
{
    sse2,
    avx2,
    avx512
};

namespace vectorWidth
{
// What the processor runs, capped by limitTo.
VectorWidth current() noexcept;

// What the processor runs.
VectorWidth supported() noexcept;

// Tests and benchmarks only: owners built after this call use kernels no
// wider than width (sse2 forces the baseline).
void limitTo (VectorWidth width) noexcept;
} // namespace vectorWidth
