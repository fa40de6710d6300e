// Remote commands taken from the control queue by the tick. Message thread.

#include "ui/Console.h"

namespace nativeUI
{

void Console::runRemoteCommand (const juce::var& command)
{
    // Until commands are executed here, a queued command changes nothing.
    juce::ignoreUnused (command);
}

} // namespace nativeUI
