/*
 * Condenses periodic CPU readings into a smoothed load and a held peak, then words them for a
 * label. The first update after a stop takes the readings as they are, and later ones blend into
 * them. labelText() formats what the last update left behind.
 */
#include "ui/model/CpuLoadMeter.h"

#include <cmath>

namespace nativeUI
{

bool CpuLoadMeter::update (double nowMs, bool audioRunning, double cpuPercent, double peakPercent, juce::int64 overruns)
{
    bool running = audioRunning;

    if (!running)
    {
        smoothed = 0.0;
        peak = 0.0;
        holdUntil = 0.0;
    }
    else if (active)
    {
        // The limit ignores a clock that steps back and counts a long gap as 2 s. A 0.1 s tick
        // closes about 9.5 % of the distance: from 20 towards 60 gives 23.8.
        const auto dt = juce::jlimit (0.0, 2.0, (nowMs - lastTime) / 1000.0);
        smoothed += (1.0 - std::exp (-dt)) * (cpuPercent - smoothed);

        // An equal or higher peak takes over at once and restarts the hold; a lower one waits
        // until the hold has run out.
        if (!(nowMs < holdUntil && peakPercent < peak))
        {
            peak = peakPercent;
            holdUntil = nowMs + holdMs;
        }

        if (overruns > lastOverruns)
        {
            peak = juce::jmax (peak, 100.0);
            holdUntil = nowMs + holdMs;
        }
    }
    else
    {
        smoothed = cpuPercent;
        peak = peakPercent;
        holdUntil = nowMs + holdMs;
    }

    // Stored while stopped too, so overruns counted before a start are not taken as new after it.
    lastOverruns = overruns;
    active = running;
    lastTime = nowMs;
    return running;
}

juce::String CpuLoadMeter::labelText (bool audioRunning, bool noInput) const
{
    if (!audioRunning)
        return "AUDIO OFF | CPU 0%";

    auto text = juce::String (noInput ? "AUDIO ON | NO INPUT | CPU " : "AUDIO ON | CPU ") + juce::String (juce::roundToInt (smoothed)) +
                "%\nPEAK " + juce::String (juce::roundToInt (peak)) + "%";

    // The unrounded peak is tested, so 99.6 reads "PEAK 100% ! HIGH".
    if (peak >= 100.0)
        text << " ! OVERLOAD";
    else if (peak >= 85.0)
        text << " ! HIGH";

    return text;
}

} // namespace nativeUI
