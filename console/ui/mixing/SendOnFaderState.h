#pragma once

#include "ui/model/MixerModel.h"

namespace nativeUI
{

// SEND ON FADER and SEND LINKED selections of one console (never shared with
// the other console). Message thread only.
class SendOnFaderState final
{
public:
    bool active = false;
    juce::String kind{"bus"};
    int index = 0;
    std::array<bool, StripIds::numStrips> linkedChannels{};
    std::array<bool, StripIds::numBuses> linkedBuses{};
    bool busMode = false;

    // Position of the current destination among a strip's send targets, or -1.
    // Does not look at whether SEND ON FADER is on.
    int targetIndex (const std::vector<SendTarget>& targets) const noexcept;

    // Position of the send the strip's fader drives, or -1 when the fader
    // drives its own level.
    int faderSendIndex (int stripId, const std::vector<SendTarget>& targets) const noexcept;

    // A selected bus, FX send or matrix becomes the destination while SEND ON
    // FADER is on. Answers whether the destination was taken from the strip.
    bool followSelection (int stripId) noexcept;

    bool anyBusLinked() const noexcept;
    // Any bus or strip selected for SEND LINKED.
    bool anyLinked() const noexcept;

    void clearLinked() noexcept;
};

} // namespace nativeUI
