// The states phones and a second console poll, built now from the model.
// Message thread.

#include "ui/console/Console.h"
#include "ui/remote/RemoteStates.h"

namespace nativeUI
{

juce::var Console::remoteState()
{
    return RemoteStates (*this).state (remoteSide.tick.counter, remoteSide.tick.selection);
}

juce::var Console::remoteFastState()
{
    return RemoteStates (*this).fastState (remoteSide.tick.counter, remoteSide.tick.selection);
}

juce::var Console::remoteHeadAmpState()
{
    return RemoteStates (*this).headAmpState();
}

} // namespace nativeUI
