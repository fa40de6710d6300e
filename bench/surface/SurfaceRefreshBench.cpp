// The 25 Hz console tick refreshes every strip of the layer: 17 strips of
// input layer 1 with every meter moving. "tickShare" is one pass as a share
// of the 40 ms tick (wall clock).
//
// Needs a display for JUCE's GUI classes: run under Xvfb (DISPLAY set).

#include "engine/ConsoleAudioEngine.h"
#include "ui/console/Console.h"
#include "ui/widgets/ConsoleLook.h"
#include "ui/widgets/LayerBank.h"
#include "ui/console/Strip.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr double tickSeconds = 0.040;


struct Layer
{
    Layer()
    {
        look.setConsoleColours();
        console.setLookAndFeel (&look);

        const auto ids = nativeUI::Layers::stripIdsForLayer (1);

        for (size_t i = 0; i < ids.size(); ++i)
        {
            auto* strip = strips.emplace_back (std::make_unique<nativeUI::Strip> (console, ids[i], false)).get();
            area.addAndMakeVisible (strip);
            strip->setBounds (82 + (int)i * 74 - 82, 0, 71, 736);
            console.model().strips[(size_t)ids[i]].stereo = (i % 2) == 0;
        }

        area.setLookAndFeel (&look);
        area.setBounds (0, 0, 17 * 74, 736);
    }

    ~Layer()
    {
        area.setLookAndFeel (nullptr);
        console.setLookAndFeel (nullptr);
    }

    // Levels that move every tick, some into the red.
    void moveMeters (int tick)
    {
        auto& mix = console.getEngine().mixState;

        for (int k = 16; k < 32; ++k)
        {
            const float level = 0.05f + 0.9f * (float)((tick * 7 + k * 13) % 100) / 100.0f;
            mix.inputMeterL[k].store (level);
            mix.inputMeterR[k].store (level * 0.8f);
        }

        mix.masterMeterL.store (0.5f + 0.001f * (float)(tick % 100));
        mix.masterMeterR.store (0.4f);
    }

    nativeUI::ConsoleLook look;
    nativeUI::Console console{false, nullptr};
    juce::Component area;
    std::vector<std::unique_ptr<nativeUI::Strip>> strips;
};

// Share of the 40 ms tick that one pass of the loop took, measured on the wall clock.
template <typename Pass> void runTicks (benchmark::State& state, Pass&& pass)
{
    int tick = 0;
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        pass (tick++);

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["tickShare"] = elapsed.count() / (double)juce::jmax<juce::int64> (1, (juce::int64)state.iterations()) / tickSeconds;
}

// The tick's strip refresh alone: labels, lamps, meter levels.
void refreshFullLayer (benchmark::State& state)
{
    Layer layer;
    runTicks (state,
              [&] (int tick)
              {
                  layer.moveMeters (tick);

                  for (auto& strip : layer.strips)
                      strip->refresh();
              });
}

// The refresh and the repaint it causes: with every meter moving, every
// fader redraws its meters, scale and cap (the rest of the strip is unchanged).
void refreshAndRepaintMeters (benchmark::State& state)
{
    Layer layer;
    juce::Image image (juce::Image::ARGB, layer.area.getWidth(), layer.area.getHeight(), true);

    runTicks (state,
              [&] (int tick)
              {
                  layer.moveMeters (tick);
                  juce::Graphics g (image);

                  for (auto& strip : layer.strips)
                  {
                      strip->refresh();
                      juce::Graphics::ScopedSaveState saved (g);
                      g.setOrigin (strip->getPosition() + strip->fader.getPosition());
                      strip->fader.paintEntireComponent (g, true);
                  }
              });
}

// For comparison: drawing all 17 strips from scratch (a layer change).
void paintWholeLayer (benchmark::State& state)
{
    Layer layer;
    juce::Image image (juce::Image::ARGB, layer.area.getWidth(), layer.area.getHeight(), true);

    runTicks (state,
              [&] (int tick)
              {
                  layer.moveMeters (tick);
                  juce::Graphics g (image);
                  layer.area.paintEntireComponent (g, false);
              });
}

BENCHMARK (refreshFullLayer)->Unit (benchmark::kMicrosecond);
BENCHMARK (refreshAndRepaintMeters)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintWholeLayer)->Unit (benchmark::kMillisecond);
} // namespace
