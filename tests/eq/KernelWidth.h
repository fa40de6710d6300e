#pragma once

#include "VantorWideKernels.h"

#include <gtest/gtest.h>

#include <string>

namespace eqtest
{
using Width = VantorWideKernels::Width;

// The widest kernels a signal path or pipeline may choose from here on, for
// the scope; the widest of all again after.
struct WidthLimit
{
    explicit WidthLimit (Width widest) { VantorWideKernels::limitWidth (widest); }
    ~WidthLimit() { VantorWideKernels::limitWidth (Width::avx512); }
};

// Every width, for tests that run at each one the machine has.
inline const auto allWidths = testing::Values (Width::sse2, Width::avx2, Width::avx512);

inline std::string widthName (const testing::TestParamInfo<Width>& info)
{
    return info.param == Width::sse2 ? "SSE2" : info.param == Width::avx2 ? "AVX2" : "AVX512";
}
} // namespace eqtest
