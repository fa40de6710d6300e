#include "ui/mixing/SendWindow.h"

#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

SendWindow::SendWindow (const juce::String& title) : PlacedWindow (title, palette::backgroundColour, true, false)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    // On the desktop after the settings that make its native window anew.
    addToDesktop();
}

} // namespace nativeUI
