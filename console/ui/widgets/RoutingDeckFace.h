#pragma once

#include "ui/model/MixerModel.h"

#include <array>

namespace nativeUI
{

// What the buttons of a ROUTING deck show for one strip: LR, MONO, G1-G8 and
// the matrices 1-12, each enabled only where the strip has that send, lit by
// the send's on flag. The routing deck itself applies it. Message thread.
struct RoutingDeckFace
{
    struct Button
    {
        bool enabled = false;
        bool lit = false;
        juce::String tooltip;
    };

    Button lr, mono;
    std::array<Button, StripIds::numGroups> groups;
    std::array<Button, StripIds::numMatrices> matrices;

    static RoutingDeckFace make (const std::vector<SendTarget>& targets, const std::array<SendState, StripIds::numSendsPerStrip>& sends);
};

// Texts of one send row: on button, pre button, level label.
struct SendRowFace
{
    juce::String onText, preText, levelText;
    bool onLit = false;

    static SendRowFace make (const SendState& send);
};

} // namespace nativeUI
