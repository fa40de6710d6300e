#pragma once

#include <juce_core/juce_core.h>

#include <array>

// What the feedback pass last sent to the surface, per bank position.
// Message thread.
struct MidiFeedbackCache
{
    std::array<juce::String, 8> lcdTop, lcdBottom;
    // 0-7 upper cells, 8-15 lower cells; not reset.
    std::array<double, 16> lcdSendTime{};
    std::array<int, 8> colours{};
    // Not reset.
    double colourSendTime = 0.0;
    std::array<int, 8> meterSegment{};
    std::array<int, 8> overload{};
    std::array<double, 8> meterSendTime{};

    MidiFeedbackCache() { reset(); }

    // Forgets what was sent, so the next pass sends every LCD cell, the
    // colours and every meter again.
    void reset()
    {
        for (auto& s : lcdTop)
            s = {};
        for (auto& s : lcdBottom)
            s = {};
        colours.fill (-1);
        meterSegment.fill (-1);
        overload.fill (-1);
        meterSendTime.fill (0.0);
    }
};
