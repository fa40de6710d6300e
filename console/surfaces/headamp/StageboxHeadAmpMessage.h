#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// Stage-box head amps speak MIDI control changes, the same form both ways:
// unit-relative input u on channel u / 16 + 1; gain on controller 80 + u % 16
// as step 0..19 (-2.5 .. 45 dB in 2.5 dB steps); +48 V on controller
// 96 + u % 16 as 127 on, 0 off.
namespace stagebox
{
constexpr float minGainDb = -2.5f;
constexpr float maxGainDb = 45.0f;
constexpr int gainController = 80;
constexpr int phantomController = 96;

// Step of a gain in dB, to nearest with ties to even (3.75 dB -> 2).
int gainStep (double db);

// dB of a gain step.
constexpr float stepToDb (int step)
{
    return (float)step * 2.5f - 2.5f;
}
} // namespace stagebox

// The control change for one head amp, or none when the input is not below
// the limit (negative inputs included), the value is not finite, or a gain
// lies outside -2.5 .. 45 dB. A phantom value other than 0 means on. Any thread.
std::optional<juce::MidiMessage> stageboxHeadAmpMessage (int unitInput, int inputLimit, bool isPhantom, double value);
