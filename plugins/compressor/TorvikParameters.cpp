/*
 * Builds the compressor's parameter layout: continuous controls go through one helper that gives
 * them a linear range, stepped controls are choice lists and switches are booleans. The order of
 * the add calls is the order the host sees.
 */
#include "TorvikParameters.h"

namespace velktorvik
{
namespace
{
// Audio Unit hosts sort by this hint first, so a parameter added after a release needs a higher
// one to leave the existing order alone.
constexpr int versionHint = 1;

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float minimum, float maximum, float defaultValue)
{
    // A skew of 1 keeps the range linear: the middle of -40 to 15 is -12.5.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{id, versionHint}, name,
                                                        juce::NormalisableRange<float> (minimum, maximum, 0.01f, 1.0f), defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParameterIds;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat (threshold, "Threshold", -40.0f, 15.0f, -10.0f));
    layout.add (makeFloat (makeup, "Make-up", 0.0f, 20.0f, 0.0f));
    // The default is a zero-based index into the list, so 4 means 10 ms here and Auto for the
    // release, and 1 means 4:1 for the ratio.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{attack, versionHint}, "Attack",
                                                              juce::StringArray{"0.1 ms", "0.3 ms", "1 ms", "3 ms", "10 ms", "30 ms"}, 4));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{release, versionHint}, "Release",
                                                              juce::StringArray{"0.1 s", "0.3 s", "0.6 s", "1.2 s", "Auto"}, 4));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ratio, versionHint}, "Ratio",
                                                              juce::StringArray{"2:1", "4:1", "10:1"}, 1));
    layout.add (makeFloat (hpf, "SC Filter", 0.0f, 250.0f, 0.0f));
    layout.add (makeFloat (mix, "Mix", 0.0f, 100.0f, 100.0f));
    layout.add (makeFloat (trim, "Trim", -18.0f, 18.0f, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{in, versionHint}, "Compressor In", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{reference, versionHint}, "Reference Beta", true));

    return layout;
}
} // namespace velktorvik
