/*
 * Turns incoming MIDI into an address that rows are matched by and a value from 0 to 100 that
 * actions use. Absolute messages scale straight to that range, while relative controller modes add
 * a signed step to the current value. Pickup keeps state between messages, so its result depends
 * on what the control sent before.
 */
#include "GenericMidiMapping.h"

#include <cmath>

void GenericMidiMapping::resetRuntime() noexcept
{
    // -1 stands for "none yet" in these fields, since real values start at 0.
    lastSent = -1;
    ledUntil = 0.0;
    lastTarget = -1;
    heldTarget = -1;
    pickupLast = -1.0f;
    pickupValue = -1.0f;
    pickedUp = false;
    pressed = false;
}

float GenericMidiMapping::toValue (const juce::MidiMessage& message, float current) const
{
    if (mode < 2 || !message.isController())
    {
        const float x = messageValue (message);
        return invert ? 100.0f - x : x;
    }

    const int v = message.getControllerValue();
    int d = 0;

    // One step down arrives as 65 in mode 2, as 127 in mode 3 and as 63 in mode 4; each gives d =
    // -1.
    if (mode == 2)
        d = (v & 64) != 0 ? -(v & 63) : (v & 63);
    else if (mode == 3)
        d = v >= 64 ? v - 128 : v;
    else
        d = v - 64;

    return juce::jlimit (0.0f, 100.0f, invert ? current - (float)d : current + (float)d);
}

bool GenericMidiMapping::pickup (float incoming, float current)
{
    // The console value moved by something else since this control wrote it.
    if (pickupValue >= 0.0f && std::abs (current - pickupValue) > 0.5f)
    {
        pickedUp = false;
        // The old position is forgotten too, so a crossing is measured only from positions sent
        // after the change. If the value jumps from 50 to 60, an incoming 51 is refused and
        // remembered, and a following 61 crosses 60 and catches it.
        pickupLast = pickupValue = -1.0f;
    }

    if (!pickedUp)
    {
        const bool near = std::abs (incoming - current) <= 1.0f;
        // The product is zero or negative when the last and the new position lie on opposite sides
        // of the current value, so a fast move that skips the 1.0 window still catches.
        const bool crossed = pickupLast >= 0.0f && (pickupLast - current) * (incoming - current) <= 0.0f;

        if (near || crossed)
        {
            pickupLast = pickupValue = incoming;
            pickedUp = true;
            return true;
        }
    }

    pickupLast = incoming;

    if (pickedUp)
        pickupValue = incoming;

    return pickedUp;
}

MidiAddress midiAddress (const juce::MidiMessage& message)
{
    MidiAddress a;
    a.channel = message.getChannel();

    if (message.isController())
    {
        a.type = GenericMidiMapping::controlChange;
        a.number = message.getControllerNumber();
    }
    else if (message.isNoteOnOrOff())
    {
        a.type = GenericMidiMapping::note;
        a.number = message.getNoteNumber();
    }
    else if (message.isPitchWheel())
    {
        // The number stays 0, which is also what readRow demands of a pitch bend row.
        a.type = GenericMidiMapping::pitchBend;
    }

    return a;
}

float messageValue (const juce::MidiMessage& message)
{
    if (message.isController())
        return (float)message.getControllerValue() * 100.0f / 127.0f;

    if (message.isPitchWheel())
        return (float)message.getPitchWheelValue() * 100.0f / 16383.0f;

    // Passing false leaves out note-ons with velocity 0, which count as releases and fall through
    // to 0. Any other velocity reads as a full 100.
    if (message.isNoteOn (false))
        return 100.0f;

    return 0.0f;
}

bool continuousAction (int action) noexcept
{
    switch (action)
    {
    case 1:
    case 2:
    case 5:
    case 33:
    case 37:
    case 75:
    case 76:
    case 80:
        return true;
    default:
        return false;
    }
}

bool validAction (int action) noexcept
{
    return (action >= 1 && action <= 82) || (action >= 100 && action <= 110);
}
