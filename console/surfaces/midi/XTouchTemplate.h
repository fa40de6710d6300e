#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The fixed X-Touch (MCU mode) layout: eight bank strips of seven controls,
// the 64 global buttons, the master fader and the jog wheel, 122 rows in
// the order installation appends them. Fields left out keep the mapping
// row's defaults (slot 0, parameter 0, Toggle, not reversed).
struct XTouchRow
{
    juce::String name;
    int type = 0; // 1 CC, 2 Note, 3 Pitch Bend
    int channel = 1;
    int number = 0;
    int target = 0;
    int action = 0;
    int mode = 0;
    int feedback = 0;
};

namespace XTouchLayout
{
inline constexpr int numRows = 122;

// The whole template, built anew on each call. Any thread; no side effects.
std::vector<XTouchRow> templateRows();

// The three selected-channel encoders (CC 16, 17, 18 on channel 1: head-amp
// gain, trim, pan of the selected strip).
std::vector<XTouchRow> selectedEncoderRows();
} // namespace XTouchLayout
