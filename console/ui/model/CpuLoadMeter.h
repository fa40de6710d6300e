#pragma once

#include <juce_core/juce_core.h>

namespace nativeUI
{

// The CPU load indicator's state: an exponential average of the device's CPU
// use with a 1 s time constant, and a peak held for 3 s (at least 100 % after
// a new overrun). Message thread only (the console tick); times in ms.
class CpuLoadMeter final
{
public:
    static constexpr double holdMs = 3000.0;

    // Answers whether audio is running. A stopped audio resets the meter.
    bool update (double nowMs, bool audioRunning, double cpuPercent, double peakPercent, juce::int64 overruns);

    // The label text: "AUDIO ON | CPU n%\nPEAK n%" with " ! OVERLOAD" or
    // " ! HIGH", or "AUDIO OFF | CPU 0%". With noInput (audio runs but no
    // input reaches the engine) the first line reads "AUDIO ON | NO INPUT | CPU n%".
    juce::String labelText (bool audioRunning, bool noInput = false) const;

    // While a START waits for the audio device to answer.
    static constexpr const char* startingText = "AUDIO STARTING | CPU 0%";

    double smoothed = 0.0;
    double peak = 0.0;
    double holdUntil = 0.0;
    double lastTime = -1000.0;
    juce::int64 lastOverruns = 0;
    bool active = false;
};

} // namespace nativeUI
