#include "ui/widgets/TouchInput.h"

namespace nativeUI
{
void registerWindowForTouch (juce::ComponentPeer&)
{
    // X11 gives JUCE's windows core pointer events only (source 0), without
    // any per-window registration; the per-source rules still hold for it.
}
} // namespace nativeUI
