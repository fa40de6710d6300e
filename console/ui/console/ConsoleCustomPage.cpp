// The custom page editor in the page window, for the page current when it
// opened. Message thread.

#include "ui/console/Console.h"

#include "ui/widgets/CustomLayerBlocks.h"
#include "ui/widgets/LayerBank.h"

namespace nativeUI
{

void Console::editCustom()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The touch that closed the page window must not reopen the editor.
    if (isCustomEditHeld())
        return;

    // Kept: the open editor edits this page whatever the page box shows later.
    const int page = currentCustomPage;
    const auto& m = model();
    juce::StringArray names;

    for (const auto& strip : m.strips)
        names.add (strip.name);

    for (const auto& dca : m.dcas)
        names.add (dca.name);

    juce::Component::SafePointer<Console> safe (this);
    auto stripAt = [safe, page] (int place)
    {
        if (safe == nullptr || !juce::isPositiveAndBelow (place, StripIds::numCustomPlaces))
            return -1;

        return safe->model().customPages[(size_t)page][(size_t)place];
    };
    auto assign = [safe, page] (int place, int value)
    {
        if (safe == nullptr || !juce::isPositiveAndBelow (place, StripIds::numCustomPlaces))
            return;

        safe->model().customPages[(size_t)page][(size_t)place] = value;

        // Both consoles show the shared page.
        for (auto* console : {safe.getComponent(), safe->host != nullptr ? safe->host : safe->secondConsole})
            if (console != nullptr && (console == safe.getComponent() || console->currentLayer == Layers::custom))
                console->rebuild();
    };

    presentRouting (new CustomLayerBlocks (names, stripAt, assign), "CUSTOM PAGE / pilih kotak slot, lalu pilih channel");
}

} // namespace nativeUI
