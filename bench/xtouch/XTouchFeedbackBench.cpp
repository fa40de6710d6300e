// One feedback pass of the X-Touch template (MCU mode) with the eight bank
// strips' meters moving, faders and pans changing, sent to a virtual output.
// Target: under 400 us a pass. Every pass is 40 ms later on the console's
// clock, so meters go out on every pass as they would at 25 Hz.
//
// Needs a display for JUCE's GUI classes: run under Xvfb (DISPLAY set).

#include "engine/ConsoleAudioEngine.h"
#include "midi/VirtualMidiDeviceLayer.h"
#include "ui/console/Console.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
void templatePassWithMovingMeters (benchmark::State& state)
{
    VirtualMidiDeviceLayer midi;
    midi.plugInput ("X-Touch", "xt-in");
    midi.plugOutput ("X-Touch", "xt-out");

    double now = 1.0e6;
    nativeUI::Console console (false, nullptr);
    console.stopTimer();
    console.setClock ([&now] { return now; });
    console.setMidiDevices (midi);
    console.midi.midiGeneric = false;

    if (!console.connectMidiSurface ("xt-in", "xt-out"))
    {
        state.SkipWithError ("virtual X-Touch did not connect");
        return;
    }

    auto& m = console.model();
    auto& mix = console.getEngine().mixState;
    m.audioRunning = true;
    int tick = 0;

    for (auto _ : state)
    {
        for (int k = 0; k < 8; ++k)
        {
            const float level = 0.01f + 0.99f * (float)((tick * 7 + k * 13) % 100) / 100.0f;
            mix.inputMeterL[k].store (level);
            mix.inputMeterR[k].store (level * 0.8f);
        }

        m.strips[(size_t)(tick % 8)].fader = (float)(tick % 100);
        m.strips[(size_t)((tick + 3) % 8)].pan = (float)(tick % 21) / 10.0f - 1.0f;
        now += 40.0;
        console.pollMidiSurface();

        state.PauseTiming();
        midi.takeSent ("xt-out");
        ++tick;
        state.ResumeTiming();
    }

    console.getMidiSurface().close();
}

BENCHMARK (templatePassWithMovingMeters)->Unit (benchmark::kMicrosecond);
} // namespace
