#pragma once

#include <juce_core/juce_core.h>

namespace nativeUI
{
struct MixerModel;

// What a USER KEY button shows for its action code: "01 TAP", "06 M Ch 6"…
// and whether its lamp is lit. Message thread.
struct UserKeyFace
{
    juce::String text;
    bool lit = false;
};

// Label of an action code alone ("" for unassigned and unknown codes).
juce::String userKeyLabel (int action, const MixerModel& model);

// Face of USER KEY number key (1-16) with its action code.
UserKeyFace userKeyFace (int key, int action, const MixerModel& model);

} // namespace nativeUI
