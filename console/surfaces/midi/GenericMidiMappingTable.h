#pragma once

#include "GenericMidiMapping.h"

#include <optional>
#include <vector>

// A MIDI mapping table: at most 256 rows with unique MIDI addresses, first
// match wins, plus the learn state. Every table that is installed passes
// fromVar's rules, usually through a toVar/fromVar round trip. Message thread.
class GenericMidiMappingTable final
{
public:
    static constexpr int maxRows = 256;

    GenericMidiMappingTable() = default;

    std::vector<GenericMidiMapping> rows;
    GenericMidiMapping prototype;
    int learnTarget = -1;
    int learnAction = 0;
    // Row whose address the armed learn replaces, or appendRow.
    int editRow = -1;
    static constexpr int appendRow = -2;

    // The rows as a JSON array of objects, keys in file order.
    juce::var toVar() const;

    // Validates v as a whole and, only when every row passes, replaces the
    // rows, disarms learn and resets every row's run-time state. False leaves
    // the table untouched.
    bool fromVar (const juce::var& v);

    // Disarms learn (learnAction stays) and resets every row's run-time state.
    void resetRuntime();

    // Binds the message's address as the armed learn says; false when the
    // message does not suit or the result would not be a valid table.
    bool learn (const juce::MidiMessage& message);

    // The first row with this address, or null.
    GenericMidiMapping* find (const MidiAddress& address);

    // The rows after a toVar/fromVar round trip on a scratch table: run-time
    // state reset, names cut to 80 characters. Empty when they break a rule.
    static std::optional<std::vector<GenericMidiMapping>> validated (const std::vector<GenericMidiMapping>& candidate);
};
