// The phone's view of one plug-in window: its commands and the frame step.
// Message thread.

#include "ui/Console.h"

namespace nativeUI
{

void Console::runGuiCommand (const juce::var& command)
{
    juce::ignoreUnused (command);
}

void Console::tickPluginFrame()
{
}

} // namespace nativeUI
