/*
 * Maps a unit-relative input and a value to the stage box's control change, refusing what the
 * unit's number ranges cannot express.
 */
#include "StageboxHeadAmpMessage.h"

#include <cfenv>
#include <cmath>

int stagebox::gainStep (double db)
{
    // nearbyint rounds halves to even in the default rounding mode.
    return (int)std::nearbyint ((db + 2.5) / 2.5);
}

std::optional<juce::MidiMessage> stageboxHeadAmpMessage (int unitInput, int inputLimit, bool isPhantom, double value)
{
    // As unsigned, a negative input becomes huge and fails the same comparison.
    if ((unsigned)unitInput >= (unsigned)inputLimit || !std::isfinite (value))
        return {};

    // Input 37 gives channel 3 and slot 5, so gain goes to controller 85 and phantom to 101.
    const int channel = unitInput / 16 + 1;
    const int slot = unitInput % 16;

    if (isPhantom)
        return juce::MidiMessage::controllerEvent (channel, stagebox::phantomController + slot, value != 0.0 ? 127 : 0);

    if (value < stagebox::minGainDb || value > stagebox::maxGainDb)
        return {};

    return juce::MidiMessage::controllerEvent (channel, stagebox::gainController + slot, stagebox::gainStep (value));
}
