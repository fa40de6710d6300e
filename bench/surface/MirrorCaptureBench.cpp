// One capture step of the editor mirror for an 1800 x 1000 source: the 25
// cover probes and the screen read scaled to 900 x 500. Target: well under
// 10 ms, so a 40 ms live rate leaves the message thread free. The phone's
// frame step captures the same source at 720 wide (message thread) and its
// frame thread encodes that as a JPEG in the frame text.
//
// Needs a display of at least 1800 x 1000: run under Xvfb (DISPLAY set).

#include "ui/plugins/NativePluginMirror.h"
#include "ui/x11/NativeScreen.h"
#include "ui/remote/RemoteFrameEncoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace
{
const juce::Rectangle<int> source (60, 40, 1800, 1000);

void captureScaled (benchmark::State& state)
{
    const auto size = nativeUI::NativePluginMirror::captureSize (source.getWidth(), source.getHeight(), false);

    for (auto _ : state)
    {
        auto image = nativeUI::NativeScreen::capture (source, size.x, size.y);
        benchmark::DoNotOptimize (image);

        if (!image.isValid())
            state.SkipWithError ("no screen pixels");
    }
}

void phoneFrameCapture (benchmark::State& state)
{
    const auto size = nativeUI::NativePluginMirror::captureSize (source.getWidth(), source.getHeight(), true);

    for (auto _ : state)
    {
        auto image = nativeUI::NativeScreen::capture (source, size.x, size.y);
        benchmark::DoNotOptimize (image);

        if (!image.isValid())
            state.SkipWithError ("no screen pixels");
    }
}

void phoneFrameEncode (benchmark::State& state)
{
    const auto size = nativeUI::NativePluginMirror::captureSize (source.getWidth(), source.getHeight(), true);
    const auto image = nativeUI::NativeScreen::capture (source, size.x, size.y);
    size_t bytes = 0;

    for (auto _ : state)
    {
        auto* metadata = new juce::DynamicObject();
        metadata->setProperty ("generation", 1);
        const auto text = nativeUI::RemoteFrameEncoder::frameText (image, juce::var (metadata));
        bytes = (size_t)text.length();
        benchmark::DoNotOptimize (bytes);
    }

    state.counters["textBytes"] = (double)bytes;
}

void coverProbes (benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                benchmark::DoNotOptimize (nativeUI::NativeScreen::topLevelAt (
                    {source.getX() + (source.getWidth() - 1) * j / 4, source.getY() + (source.getHeight() - 1) * i / 4}));
}
} // namespace

BENCHMARK (captureScaled)->Unit (benchmark::kMillisecond);
BENCHMARK (coverProbes)->Unit (benchmark::kMillisecond);
BENCHMARK (phoneFrameCapture)->Unit (benchmark::kMillisecond);
BENCHMARK (phoneFrameEncode)->Unit (benchmark::kMillisecond);
