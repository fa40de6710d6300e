#pragma once

#include <juce_core/juce_core.h>

// Numbering of the output patch sources and of the non-input racks.
// Pure functions, any thread. Names are compared case-sensitively and a
// negative number is out of range.

// Row of the output patch for a source name and number, or -1:
// direct 0-47, groups 48-55, buses 56-75, matrices 76-87, master L 88,
// master R 89, mono 90, FX 91-98, record ports 99-146, right sides of groups
// 147-154, buses 155-174, matrices 175-186, FX 187-194.
int patchSourceIndex (const juce::String& name, int number);

// Rack index of a strip, or -1: groups 0-7, buses 8-27, matrices 28-39,
// mono 40, phones 41, FX 42-49.
int rackIndexForStrip (const juce::String& kind, int index);

namespace patchRows
{
constexpr int numSources = 195;
constexpr int direct = 0;
constexpr int group = 48;
constexpr int bus = 56;
constexpr int matrix = 76;
constexpr int masterL = 88;
constexpr int masterR = 89;
constexpr int mono = 90;
constexpr int fx = 91;
constexpr int record = 99;
constexpr int groupRight = 147;
constexpr int busRight = 155;
constexpr int matrixRight = 175;
constexpr int fxRight = 187;
} // namespace patchRows

namespace rackRows
{
constexpr int numRacks = 50;
constexpr int group = 0;
constexpr int bus = 8;
constexpr int matrix = 28;
constexpr int mono = 40;
constexpr int phones = 41;
constexpr int fx = 42;
} // namespace rackRows
