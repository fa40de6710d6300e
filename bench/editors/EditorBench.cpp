// One full paint of each plug-in editor at its fixed size, and one timer
// tick (VANTOR's draining a full 8 x 4096 pairs through its FFTs). Target:
// each well under 10 ms, a third of a 30 Hz frame.

#include "Editor.h"
#include "Torvik.h"
#include "VantorEditor.h"
#include "VantorProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Drives two plug-in editors by hand: each benchmark builds a processor with its editor, stops the
// editor's timer, and times either a paint into an image or a direct call of the tick. This
// fixture does the setup for one of them and switches on three parameters first. Its feed() pushes
// noise through the processor, and updateAnalyser() then takes up what arrived, so the two are
// called in that order.
struct Vantor
{
    Vantor()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        for (auto id : {"hp_on", "lp_on", "b3_dyn"})
            processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);
        editor = std::make_unique<VantorEditor> (processor);
        // With the timer stopped, updates happen only where a benchmark asks for them.
        editor->stopTimer();
    }

    // Fills the analyser feed with as much as one tick may take.
    void feed()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (3);
        // 8 x 4096 / 512 is 64 blocks; one fewer is sent, which makes 32256 sample pairs.
        for (int block = 0; block < 8 * 4096 / 512 - 1; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
        }
    }

    // Declared before the editor, which refers to it, so it is destroyed after the editor.
    VantorProcessor processor;
    std::unique_ptr<VantorEditor> editor;
};

void vantorPaint (benchmark::State& state)
{
    Vantor v;
    v.feed();
    v.editor->updateAnalyser();
    juce::Image image (juce::Image::ARGB, 1120, 790, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        v.editor->paintEntireComponent (g, true);
    }
}

void vantorTick (benchmark::State& state)
{
    Vantor v;
    for (auto _ : state)
    {
        // Each tick uses up the feed, so it is refilled per iteration with the clock stopped.
        state.PauseTiming();
        v.feed();
        state.ResumeTiming();
        v.editor->updateAnalyser();
    }
}

void torvikPaint (benchmark::State& state)
{
    Torvik torvik;
    torvik.prepareToPlay (48000.0, 512);
    velktorvik::Editor editor (torvik);
    editor.stopTimer();
    torvik.gainReductionMeter.store (9.0f);
    // One tick by hand lets the editor take up the 9.0 stored in the meter before the first paint.
    editor.timerCallback();
    juce::Image image (juce::Image::ARGB, 420, 650, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
}

void torvikTick (benchmark::State& state)
{
    Torvik torvik;
    velktorvik::Editor editor (torvik);
    editor.stopTimer();
    for (auto _ : state)
    {
        torvik.gainReductionMeter.store (state.iterations() % 2 == 0 ? 12.0f : 3.0f);
        editor.timerCallback();
    }
}
} // namespace

BENCHMARK (vantorPaint)->Name ("Editor/vantor_full_paint_1120x790")->Unit (benchmark::kMillisecond);
BENCHMARK (vantorTick)->Name ("Editor/vantor_tick_8x4096_pairs")->Unit (benchmark::kMillisecond);
BENCHMARK (torvikPaint)->Name ("Editor/torvik_full_paint_420x650")->Unit (benchmark::kMillisecond);
BENCHMARK (torvikTick)->Name ("Editor/torvik_tick")->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
