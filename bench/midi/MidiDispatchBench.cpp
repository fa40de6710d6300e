// One dispatch of a surface message on a full 256-row table whose last row
// matches (the lookup's worst case), ending in a fader move. Target: below
// 50 us, so a moving fader's few hundred messages a second stay a small
// share of the message thread.
//
// Needs a display for JUCE's GUI classes: run under Xvfb (DISPLAY set).

#include "ui/console/Console.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace
{
void dispatchLastRow (benchmark::State& state)
{
    nativeUI::Console console (false, nullptr);
    juce::Array<juce::var> rows;

    for (int i = 0; i < 256; ++i)
    {
        auto* row = new juce::DynamicObject();
        row->setProperty ("type", 1);
        row->setProperty ("channel", 1 + i / 128);
        row->setProperty ("number", i % 128);
        row->setProperty ("target", i % 48);
        row->setProperty ("action", 1);
        row->setProperty ("mode", 1);
        rows.add (juce::var (row));
    }

    if (!console.midi.genericMappings.fromVar (rows))
        state.SkipWithError ("table refused");

    console.midi.midiGeneric = true;
    int value = 0;

    for (auto _ : state)
    {
        console.receiveGenericMidi (juce::MidiMessage::controllerEvent (2, 127, value));
        value = (value + 1) % 128;
    }
}

BENCHMARK (dispatchLastRow)->Unit (benchmark::kMicrosecond);
} // namespace
