/*
 * Answers the widest kernel set to use: the processor's own width, asked once and kept in a
 * static, lowered by an adjustable cap.
 */
#include "VectorWidth.h"

#include <atomic>

namespace vectorWidth
{
namespace
{
VectorWidth ask() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();

    // The AVX-512 kernels use F, DQ and VL (GCC's target set for them).
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl"))
        return VectorWidth::avx512;

    if (__builtin_cpu_supports ("avx2"))
        return VectorWidth::avx2;
#endif
    return VectorWidth::sse2;
}

// Starts at the widest value, so nothing is capped until limitTo is called.
std::atomic<VectorWidth> limit{VectorWidth::avx512};
} // namespace

VectorWidth supported() noexcept
{
    static const auto width = ask();
    return width;
}

VectorWidth current() noexcept
{
    const auto cap = limit.load (std::memory_order_relaxed);
    const auto width = supported();
    // Takes the smaller by number, so the enumerators must stay in ascending order of width.
    return (int)width < (int)cap ? width : cap;
}

void limitTo (VectorWidth width) noexcept
{
    limit.store (width, std::memory_order_relaxed);
}
} // namespace vectorWidth
