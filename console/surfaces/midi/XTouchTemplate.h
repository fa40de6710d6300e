#pragma once

#include "GenericMidiMapping.h"

#include <vector>

// The fixed X-Touch (MCU mode) layout: eight bank strips of seven controls,
// the 64 global buttons, the master fader and the jog wheel, 122 rows in
// the order installation appends them. Fields left out keep a new row's
// defaults (slot 0, parameter 0, Toggle, not reversed, nothing sent yet).
// Any thread; no side effects.
namespace XTouchLayout
{
inline constexpr int numRows = 122;
} // namespace XTouchLayout

// The whole template, built anew on each call.
std::vector<GenericMidiMapping> xTouchTemplate();

// The three selected-channel encoders (CC 16, 17, 18 on channel 1: head-amp
// gain, trim, pan of the selected strip).
std::vector<GenericMidiMapping> xTouchSelectedEncoders();
