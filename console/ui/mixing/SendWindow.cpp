#include "ui/mixing/SendWindow.h"

#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

SendWindow::SendWindow (const juce::String& title) : PlacedWindow (title, palette::backgroundColour, true, true)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
}

} // namespace nativeUI
