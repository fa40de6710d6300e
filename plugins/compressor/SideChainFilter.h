#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace velktorvik
{
// First-order high-pass (bilinear, prewarped) in the detector path of each
// channel, blended with the plain input below 10 Hz so 0 Hz means "off".
// Audio thread, except reset (called from prepare on the message thread).
class SideChainFilter final
{
public:
    static constexpr int maxChannels = 2;

    struct Coefficients
    {
        double inputScale = 1.0; // 1 / (1 + g)
        double feedback = 0.0;   // (1 - g) / (1 + g)
        double blend = 0.0;      // 0 plain input .. 1 fully filtered
    };

    static Coefficients makeCoefficients (double cutoffHz, double sampleRate) noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        const auto g = std::tan (pi * std::max (cutoffHz, 1.0) / sampleRate);
        Coefficients c;
        c.inputScale = 1.0 / (1.0 + g);
        c.feedback = (1.0 - g) / (1.0 + g);
        c.blend = std::clamp (cutoffHz / 10.0, 0.0, 1.0);
        return c;
    }

    void reset() noexcept
    {
        scPrevInput.fill (0.0);
        scPrevOutput.fill (0.0);
    }

    // Runs one sample of one channel (0 or 1) and answers its rectified
    // side-chain value.
    double process (int channel, double x, const Coefficients& c) noexcept
    {
        const auto y = (x - scPrevInput[(size_t)channel]) * c.inputScale + c.feedback * scPrevOutput[(size_t)channel];
        scPrevInput[(size_t)channel] = x;
        scPrevOutput[(size_t)channel] = y;
        return std::abs (x + (y - x) * c.blend);
    }

private:
    std::array<double, maxChannels> scPrevInput{};
    std::array<double, maxChannels> scPrevOutput{};
};
} // namespace velktorvik
