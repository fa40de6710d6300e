// The meter overview window. Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/mixing/MeterOverviewWindow.h"

namespace nativeUI
{

// Gives one row per strip in id order, so a row's index is its strip id. The levels are loaded one
// by one from the engine's atomics at the time of the call.
std::vector<MeterOverview::Row> Console::meterRows() const
{
    using namespace StripIds;
    const auto& m = model();
    const auto& mix = engine->mixState;
    std::vector<MeterOverview::Row> rows;
    rows.reserve (numStrips);

    for (int id = 0; id < numStrips; ++id)
    {
        const auto& strip = m.strips[(size_t)id];
        MeterOverview::Row row{strip.name, 0.0f, 0.0f, strip.stereo};

        // Atomics cannot be copied, so the meters come in by reference and are loaded here.
        auto pair = [&row] (const std::atomic<float>& l, const std::atomic<float>& r)
        {
            row.left = l.load();
            row.right = r.load();
        };

        // Master, mono and phones are matched before the range tests, which would otherwise take
        // them with a wrong offset. The tests rely on the id order groups, buses, FX, matrices.
        if (id < numInputs)
            pair (mix.inputMeterL[id], mix.inputMeterR[id]);
        else if (id == master)
            pair (mix.masterMeterL, mix.masterMeterR);
        else if (id == mono)
            pair (mix.monoMeter, mix.monoMeter);
        else if (id == phones)
            pair (mix.monitorMeterL, mix.monitorMeterR);
        else if (id < firstBus)
            pair (mix.groupMeterL[id - firstGroup], mix.groupMeterR[id - firstGroup]);
        else if (id < firstFx)
            pair (mix.busMeterL[id - firstBus], mix.busMeterR[id - firstBus]);
        else if (id < firstMatrix)
            pair (mix.fxMeterL[id - firstFx], mix.fxMeterR[id - firstFx]);
        else
            pair (mix.matrixMeterL[id - firstMatrix], mix.matrixMeterR[id - firstMatrix]);

        // These three have a fixed width, whatever the strip's own stereo flag says.
        if (id == master || id == phones)
            row.stereo = true;
        else if (id == mono)
            row.stereo = false;

        rows.push_back (std::move (row));
    }

    return rows;
}

// The window is made at the first call and kept for later ones. Its rowsSource calls meterRows and
// gets an empty list once the console is gone.
void Console::showMeters()
{
    if (mixingWindows.metersWindow == nullptr)
    {
        mixingWindows.metersWindow = std::make_unique<MeterOverviewWindow>();
        juce::Component::SafePointer<Console> safe (this);
        mixingWindows.metersWindow->getOverview().rowsSource = [safe]
        { return safe != nullptr ? safe->meterRows() : std::vector<MeterOverview::Row>{}; };
    }

    mixingWindows.metersWindow->setVisible (true);
    mixingWindows.metersWindow->toFront (true);
}

} // namespace nativeUI
