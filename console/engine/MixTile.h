#pragma once

#include "io/VectorWidth.h"

// A tap of a sum: a source channel times a gain.
struct MixTap
{
    const float* source;
    float gain;
};

// One target's sum over samples start .. end - 1, at each vector width:
// out[k] := (out[k] when accumulate, else 0) + source[k] x gain for every tap
// in order. Every width does exactly that multiply and add per lane (no fused
// multiply-add), so every width gives the same bits. Audio thread; no state.
namespace mixTile
{
using Kernel = void (*) (float* out, bool accumulate, const MixTap* taps, int numTaps, int start, int end) noexcept;

// The kernel for a width this processor runs (message thread, once per owner).
Kernel forWidth (VectorWidth width) noexcept;
} // namespace mixTile
