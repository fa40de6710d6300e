// Remote commands taken from the control queue by the tick. Message thread.

#include "ui/console/Console.h"
#include "ui/remote/RemoteCommands.h"

namespace nativeUI
{

void Console::runRemoteCommand (const juce::var& command)
{
    RemoteCommands (*this).run (command);
}

} // namespace nativeUI
