#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velktorvik
{
// Parameter identifiers; hosts and saved states know them by these names.
namespace ParameterIds
{
inline constexpr const char* threshold = "threshold";
inline constexpr const char* makeup = "makeup";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* ratio = "ratio";
inline constexpr const char* hpf = "hpf";
inline constexpr const char* mix = "mix";
inline constexpr const char* trim = "trim";
inline constexpr const char* in = "in";
inline constexpr const char* reference = "reference";
} // namespace ParameterIds

// The ten parameters in host order. Message thread (processor constructor).
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace velktorvik
