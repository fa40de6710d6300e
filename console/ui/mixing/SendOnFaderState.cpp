/*
 * Decides which send a strip's fader drives. The destination is kept as a kind and a zero-based
 * number and looked up in each strip's own target list, because its position differs by strip
 * kind: the first bus is send 8 of an input, after the groups, but send 0 of a group. Linked buses
 * override that destination while busMode is on.
 */
#include "ui/mixing/SendOnFaderState.h"

namespace nativeUI
{

int SendOnFaderState::targetIndex (const std::vector<SendTarget>& targets) const noexcept
{
    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i].key == kind && targets[i].number == index)
            return (int)i;

    return -1;
}

int SendOnFaderState::faderSendIndex (int stripId, const std::vector<SendTarget>& targets) const noexcept
{
    if (!active || stripId < 0 || stripId >= StripIds::numStrips)
        return -1;

    if (busMode && anyBusLinked())
    {
        // The first linked bus in list order wins. A strip without a send to a linked bus gets -1;
        // it does not fall back to the single destination.
        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i].key == "bus" && juce::isPositiveAndBelow (targets[i].number, StripIds::numBuses) &&
                linkedBuses[(size_t)targets[i].number])
                return (int)i;

        return -1;
    }

    return targetIndex (targets);
}

bool SendOnFaderState::followSelection (int stripId) noexcept
{
    using namespace StripIds;

    // Inputs, master, mono, phones and groups lie below firstBus and leave the destination as it
    // was. The tests that follow rely on buses, FX and matrices having consecutive id ranges:
    // strip 81 becomes "fx" number 2.
    if (!active || stripId < firstBus || stripId >= numStrips)
        return false;

    if (stripId < firstFx)
    {
        kind = "bus";
        index = stripId - firstBus;
    }
    else if (stripId < firstMatrix)
    {
        kind = "fx";
        index = stripId - firstFx;
    }
    else
    {
        kind = "matrix";
        index = stripId - firstMatrix;
    }

    return true;
}

bool SendOnFaderState::anyBusLinked() const noexcept
{
    return std::any_of (linkedBuses.begin(), linkedBuses.end(), [] (bool b) { return b; });
}

bool SendOnFaderState::anyLinked() const noexcept
{
    return anyBusLinked() || std::any_of (linkedChannels.begin(), linkedChannels.end(), [] (bool b) { return b; });
}

// Leaves active and the single destination untouched.
void SendOnFaderState::clearLinked() noexcept
{
    linkedChannels.fill (false);
    linkedBuses.fill (false);
    busMode = false;
}

} // namespace nativeUI
