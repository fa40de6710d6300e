#include "ui/mixing/MeterOverviewWindow.h"

namespace nativeUI
{

MeterOverviewWindow::MeterOverviewWindow() : PlacedWindow (title, juce::Colour (0xff071217), juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (900, 700, 2400, 1800);
    overview = new MeterOverview();
    setContentOwned (overview, true);
    centreWithSize (1100, 820);
    // On the desktop after the settings that make its native window anew.
    addToDesktop();
}

} // namespace nativeUI
