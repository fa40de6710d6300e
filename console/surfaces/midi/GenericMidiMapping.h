#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One row of a MIDI mapping table: a MIDI address (type, channel, number)
// bound to an action on a target, with how values are read and what is sent
// back. The stored fields are the row's JSON form; the run-time fields are
// never saved. Message thread.
struct GenericMidiMapping
{
    // Message types of a row and of a message's address.
    enum Type
    {
        noType = 0,
        controlChange = 1,
        note = 2,
        pitchBend = 3
    };

    // Stored fields.
    int type = 0;
    int channel = 1;
    int number = 0;
    int target = 0;
    int action = 1;
    juce::String name;
    int mode = 0;
    int button = 0;
    int feedback = 0;
    int slot = 0;
    int parameter = 0;
    bool invert = false;

    // Run-time fields.
    int lastSent = -1;
    double lastSentTime = 0.0;
    double ledUntil = 0.0;
    int lastTarget = -1;
    int heldTarget = -1;
    float pickupLast = -1.0f;
    float pickupValue = -1.0f;
    bool pickedUp = false;
    bool pressed = false;

    // Every run-time field back to its start, except lastSentTime (only ever
    // compared together with lastSent).
    void resetRuntime() noexcept;

    // The row's new value 0 to 100 from a message, given the current value.
    float toValue (const juce::MidiMessage& message, float current) const;

    // Soft takeover for Pickup rows: true once the control has caught the
    // console value; updates the pickup fields.
    bool pickup (float incoming, float current);

    bool isRelative() const noexcept { return mode >= 2; }
};

// A message's MIDI address: type 1 controller, 2 note-on/off, 3 pitch wheel,
// 0 anything else; channel 1-16; controller or note number, else 0.
struct MidiAddress
{
    int type = 0, channel = 0, number = 0;
};
MidiAddress midiAddress (const juce::MidiMessage& message);

// The message's absolute value 0 to 100.
float messageValue (const juce::MidiMessage& message);

// Value actions: Fader, Pan, Send, Trim, Plugin Parameter, encoder, jog and
// head-amp gain. Never on a Note row.
bool continuousAction (int action) noexcept;

// 1 to 82 and 100 to 110.
bool validAction (int action) noexcept;
