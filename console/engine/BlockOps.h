#pragma once

#include "io/VectorWidth.h"

// The callback's own whole-block loops, where JUCE's vector operations take
// one vector per loop turn or two passes: four vectors per turn here. Each
// sample's arithmetic is the plain expression in the comment, so results do
// not depend on the vector width. Audio thread; no allocation, no state.
namespace blockOps
{
// destination[k] := source[k] x gain
void scale (float* destination, const float* source, float gain, int numSamples) noexcept;

// data[k] := data[k] x gain
void multiply (float* data, float gain, int numSamples) noexcept;

// destination[k] := (a[k] + b[k]) x 0.5
void average (float* destination, const float* a, const float* b, int numSamples) noexcept;

// destination[k] := (fraction x previous[k] + (1 - fraction) x current[k]) x sign
void interpolate (float* destination, const float* previous, const float* current, float fraction, float sign, int numSamples) noexcept;

// The largest magnitude of the block (0 for an empty one). A block holding a
// NaN gives what the SSE2 form gives at every width.
float peak (const float* data, int numSamples) noexcept;

// The loops at one vector width.
struct Kernels
{
    void (*scale) (float*, const float*, float, int) noexcept;
    void (*average) (float*, const float*, const float*, int) noexcept;
    void (*interpolate) (float*, const float*, const float*, float, float, int) noexcept;
    float (*peak) (const float*, int) noexcept;
};

// The loops for a width this processor runs.
const Kernels& forWidth (VectorWidth width) noexcept;

// Message thread, while no callback runs (the engine's construction): the
// functions above run at this width from now on, process-wide. Until called
// they run the SSE2 baseline.
void useWidth (VectorWidth width) noexcept;
} // namespace blockOps
