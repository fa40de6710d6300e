// The remote part of the primary console's 25 Hz tick: runs the commands the
// server queued and publishes the state texts. The server's threads never
// touch the mixer; its lock is held only to take the queue and to store a
// text. Message thread.

#include "ui/console/Console.h"

#include "remote/RemoteJson.h"

namespace nativeUI
{

bool Console::publishRemoteText (const juce::var& state, bool fast)
{
    const auto text = RemoteJson::toText (state);

    // Too long: clients keep the previous text rather than a huge one.
    if (text.length() > (fast ? remoteSide.tick.fastTextLimit : remoteSide.tick.stateTextLimit))
        return false;

    return fast ? remoteServer.publishFastText (text) : remoteServer.publishStateText (text);
}

void Console::tickRemote()
{
    if (!remoteServer.isRunning())
    {
        // Nothing is run or published; the phone's plug-in window ends.
        stopMirror();
        return;
    }

    bool selected = false;

    for (const auto& command : remoteServer.takeQueuedCommands())
    {
        // A refused "select" still asks for a full state.
        selected = selected || command["type"].toString() == "select";
        runRemoteCommand (command);
    }

    auto& counter = ++remoteSide.tick.counter;

    if (counter % 2 == 0)
        publishRemoteText (remoteFastState(), true);

    if (model().rackBusy)
    {
        // No new full state during a rack job: a copy of the last one, with
        // fresh action results and peer values, every fourth tick.
        if (remoteSide.tick.cachedState.isObject() && counter % 4 == 0)
        {
            auto copy = juce::JSON::parse (RemoteJson::toText (remoteSide.tick.cachedState));

            if (auto* object = copy.getDynamicObject())
            {
                addPeerState (*object);
                publishRemoteText (copy, false);
            }
        }

        return;
    }

    tickPluginFrame();

    if (counter == 1 || counter % 12 == 0 || selected)
    {
        remoteSide.tick.cachedState = remoteState();
        publishRemoteText (remoteSide.tick.cachedState, false);
    }
}

} // namespace nativeUI
