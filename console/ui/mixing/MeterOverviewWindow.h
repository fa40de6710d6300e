#pragma once

#include "ui/mixing/MeterOverview.h"
#include "ui/x11/PlacedWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{

// The meter overview's own window; its close button only hides it, so the
// next METERS press shows it again with its filter. Message thread only.
class MeterOverviewWindow final : public PlacedWindow<juce::DocumentWindow>
{
public:
    static constexpr const char* title = "METERS / dBFS -60 .. 0 / yellow -18 / red CLIP";

    MeterOverviewWindow();

    MeterOverview& getOverview() noexcept { return *overview; }
    void closeButtonPressed() override { setVisible (false); }

private:
    MeterOverview* overview = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterOverviewWindow)
};

} // namespace nativeUI
