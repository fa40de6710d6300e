/*
 * Turns a strip's send records into plain display values for buttons and labels, without touching
 * a component. Both make functions are pure: they build a fresh face from their arguments.
 */
#include "ui/widgets/RoutingDeckFace.h"

namespace nativeUI
{

namespace
{
juce::String sendLevelText (float db)
{
    // A level of -90 or lower reads as -inf dB; -6 reads as -6.0 dB.
    return db <= -90.0f ? juce::String ("-inf dB") : juce::String (db, 1) + " dB";
}
} // namespace

RoutingDeckFace RoutingDeckFace::make (const std::vector<SendTarget>& targets,
                                       const std::array<SendState, StripIds::numSendsPerStrip>& sends)
{
    RoutingDeckFace face;

    // Targets and sends are matched by index, so both must be in the same order. The shorter one
    // ends the loop.
    for (size_t i = 0; i < targets.size() && i < sends.size(); ++i)
    {
        const auto& t = targets[i];
        Button* button = nullptr;

        if (t.key == "lr")
            button = &face.lr;
        else if (t.key == "mono")
            button = &face.mono;
        else if (t.key == "group" && juce::isPositiveAndBelow (t.number, StripIds::numGroups))
            button = &face.groups[(size_t)t.number];
        else if (t.key == "matrix" && juce::isPositiveAndBelow (t.number, StripIds::numMatrices))
            button = &face.matrices[(size_t)t.number];

        // An unknown key or a number out of range is skipped. Buttons without a target keep their
        // default: disabled, unlit and without tooltip.
        if (button == nullptr)
            continue;

        button->enabled = true;
        button->lit = sends[i].on;
        button->tooltip = t.key == "group" ? juce::String ("GROUP ASSIGN ON/OFF")
                                           : "SEND level " + juce::String (sends[i].db, 1) + " dB / adjust via SEND LEVELS";
    }

    return face;
}

SendRowFace SendRowFace::make (const SendState& send)
{
    return {send.on ? "ON" : "OFF", send.pre ? "PRE" : "POST", sendLevelText (send.db), send.on};
}

} // namespace nativeUI
