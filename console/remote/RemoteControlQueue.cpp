/*
 * Keeps remote commands in order until they are drained, merging repeated moves of one control. A
 * request's parsed body first becomes a checked list through commandsOfRequest, which accept then
 * works into a copy of the queue and adopts whole or not at all.
 */
#include "RemoteControlQueue.h"

namespace
{
// The members that together name a control. The value is left out, so two positions of one fader
// match.
const juce::Identifier coalescingKeys[] = {"type", "kind", "index", "bank", "route", "slot", "parameter", "owner", "generation"};

bool sameControl (const juce::var& queued, const juce::var& incoming)
{
    // Loose equality asked of the queued member: 2 equals 2.0, and a member
    // the new command lacks matches a queued 0, false or empty text.
    for (auto& key : coalescingKeys)
        if (!queued.getProperty (key, {}).equals (incoming.getProperty (key, {})))
            return false;

    return true;
}
} // namespace

bool RemoteControlQueue::isContinuousCommand (const juce::var& command)
{
    const auto type = command.getProperty ("type", {}).toString();

    if (type == "fader" || type == "pan" || type == "parameter")
        return true;

    if (type == "guiPointer")
        return command.getProperty ("action", {}).equals (1);

    // A send counts only when it carries nothing but a level: one that also has "on" or "pre" must
    // not be dropped for a newer one.
    if (type == "send")
    {
        auto* object = command.getDynamicObject();
        return object != nullptr && object->hasProperty ("value") && !object->hasProperty ("on") && !object->hasProperty ("pre");
    }

    return false;
}

juce::Array<juce::var> RemoteControlQueue::commandsOfRequest (const juce::var& parsedBody, bool isBatch)
{
    juce::Array<juce::var> list;

    // A batch body that is no array leaves the list empty and is refused below.
    if (!isBatch)
        list.add (parsedBody);
    else if (auto* array = parsedBody.getArray())
        list = *array;

    if (list.isEmpty() || list.size() > maxBatch)
        return {};

    // One element that is no object refuses the whole batch.
    for (auto& command : list)
        if (!command.isObject() || command.getDynamicObject() == nullptr)
            return {};

    return list;
}

bool RemoteControlQueue::accept (const juce::Array<juce::var>& incoming)
{
    auto copy = commands;

    for (auto& command : incoming)
    {
        if (isContinuousCommand (command))
        {
            // Walks back from the newest entry and stops at the first command that is not
            // continuous, so no move is merged across it.
            for (auto it = copy.end(); it != copy.begin();)
            {
                --it;

                if (!isContinuousCommand (*it))
                    break;

                if (sameControl (*it, command))
                {
                    // The newer move goes to the back, not into the old place: A, B, A leaves B,
                    // A. The erase invalidates the iterator, so the loop must end here.
                    copy.erase (it);
                    break;
                }
            }
        }

        copy.push_back (command);
    }

    // Counted after merging, so a queue of 128 still takes a move that replaces a waiting one.
    if (copy.size() > capacity)
        return false;

    commands = std::move (copy);
    return true;
}

std::vector<juce::var> RemoteControlQueue::takeAll()
{
    std::vector<juce::var> taken (commands.begin(), commands.end());
    commands.clear();
    return taken;
}
