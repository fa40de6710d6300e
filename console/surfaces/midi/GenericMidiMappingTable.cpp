/*
 * Loads, saves and learns the rows that bind MIDI addresses to actions. Loading builds a complete
 * scratch list and swaps it in only when every row passes, so a refused load leaves the table as
 * it was. Learning takes the address from a live message and either moves an existing row to it or
 * appends a new one. Both paths run the result through the same checks as a load, by writing it to
 * JSON form and reading it back, so a learned row can be loaded again.
 */
#include "GenericMidiMappingTable.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int maxNameLength = 80;

// A stored int field. JSON from a file may hold numbers that JUCE narrows
// silently (4294967297 reads as 1): those, and non-finite ones, are refused
// rather than narrowed. Other kinds follow JUCE's conversions.
bool readInt (const juce::var& object, const char* key, int& out)
{
    const auto& v = object[juce::Identifier (key)];
    double value = 0.0;

    // Numbers too wide for int arrive as int64 or double, so these go through the range check
    // below. A missing key takes the last branch and reads as 0, which fails for type, channel and
    // action but is a valid default for mode or slot.
    if (v.isInt64() || v.isDouble())
        value = (double)v;
    else if (v.isString())
        value = v.toString().trim().getDoubleValue();
    else
    {
        out = (int)v;
        return true;
    }

    if (!std::isfinite (value))
        return false;

    // Fractions drop towards zero before the range test, so 2.9 reads as 2 and -0.5 as 0. The test
    // has to come before the cast, because casting an out-of-range double to int is undefined.
    value = std::trunc (value);

    if (value < (double)std::numeric_limits<int>::min() || value > (double)std::numeric_limits<int>::max())
        return false;

    out = (int)value;
    return true;
}

bool inRange (int value, unsigned int low, unsigned int high)
{
    // Unsigned so that negatives fail.
    const auto u = (unsigned int)value;
    return u >= low && u <= high;
}

bool readRow (const juce::var& element, GenericMidiMapping& row)
{
    if (!element.isObject())
        return false;

    struct Field
    {
        const char* key;
        int* field;
        unsigned int low, high;
    };

    // These are plain bounds for each field. The action range still includes the gap from 83 to
    // 99, which validAction refuses afterwards.
    const Field fields[] = {{"type", &row.type, 1, 3},
                            {"channel", &row.channel, 1, 16},
                            {"number", &row.number, 0, 127},
                            {"target", &row.target, 0, 115},
                            {"action", &row.action, 1, 110},
                            {"slot", &row.slot, 0, 7},
                            {"parameter", &row.parameter, 0, 4095},
                            {"mode", &row.mode, 0, 4},
                            {"button", &row.button, 0, 1},
                            {"feedback", &row.feedback, 0, 2}};

    // A failure can leave the row partly filled, so the caller must discard it.
    for (const auto& f : fields)
        if (!readInt (element, f.key, *f.field) || !inRange (*f.field, f.low, f.high))
            return false;

    row.invert = (bool)element["invert"];
    row.name = element["name"].toString().substring (0, maxNameLength);

    if (!validAction (row.action))
        return false;

    const bool cc = row.type == GenericMidiMapping::controlChange;

    // A note carries only pressed or released, which cannot set a continuous value.
    if (row.type == GenericMidiMapping::note && continuousAction (row.action))
        return false;

    // midiAddress reports pitch bend with number 0, so a row with another number would never match
    // a message.
    if (row.type == GenericMidiMapping::pitchBend && row.number != 0)
        return false;

    // toValue decodes relative steps from controller messages alone.
    if (row.mode >= 2 && !cc)
        return false;

    // The ring answers on number + 32, which must stay a controller number.
    if (row.feedback == 2)
    {
        const bool ringAction = row.action == 2 || row.action == 33 || row.action == 75 || row.action == 80;

        // 95 is the highest number that fits, as 95 + 32 = 127.
        if (!cc || !ringAction || row.number > 95)
            return false;
    }

    return true;
}

bool sameAddress (const GenericMidiMapping& a, int type, int channel, int number)
{
    return a.type == type && a.channel == channel && a.number == number;
}
} // namespace

juce::var GenericMidiMappingTable::toVar() const
{
    juce::Array<juce::var> list;

    for (const auto& row : rows)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", row.type);
        o->setProperty ("channel", row.channel);
        o->setProperty ("number", row.number);
        o->setProperty ("target", row.target);
        o->setProperty ("action", row.action);
        o->setProperty ("name", row.name);
        o->setProperty ("slot", row.slot);
        o->setProperty ("parameter", row.parameter);
        o->setProperty ("mode", row.mode);
        o->setProperty ("button", row.button);
        o->setProperty ("feedback", row.feedback);
        o->setProperty ("invert", row.invert);
        // The var takes shared ownership of the new object, so nothing has to delete it.
        list.add (juce::var (o));
    }

    return list;
}

bool GenericMidiMappingTable::fromVar (const juce::var& v)
{
    const auto* list = v.getArray();

    if (list == nullptr || list->size() > maxRows)
        return false;

    std::vector<GenericMidiMapping> scratch;
    scratch.reserve ((size_t)list->size());

    for (const auto& element : *list)
    {
        GenericMidiMapping row;

        if (!readRow (element, row))
            return false;

        // Two rows may not share an address, because find answers with the first match and the
        // second would never be reached.
        for (const auto& other : scratch)
            if (sameAddress (other, row.type, row.channel, row.number))
                return false;

        scratch.push_back (std::move (row));
    }

    rows = std::move (scratch);
    // A learn in progress is cancelled, since editRow is an index into the rows just replaced.
    learnTarget = -1;
    editRow = -1;

    for (auto& row : rows)
        row.resetRuntime();

    return true;
}

void GenericMidiMappingTable::resetRuntime()
{
    learnTarget = -1;
    editRow = -1;

    for (auto& row : rows)
        row.resetRuntime();
}

GenericMidiMapping* GenericMidiMappingTable::find (const MidiAddress& address)
{
    for (auto& row : rows)
        if (sameAddress (row, address.type, address.channel, address.number))
            return &row;

    return nullptr;
}

// Checks rows by a round trip through toVar and fromVar. Run-time fields are not part of the JSON
// form, so the returned rows have them at their starting values.
std::optional<std::vector<GenericMidiMapping>> GenericMidiMappingTable::validated (const std::vector<GenericMidiMapping>& candidate)
{
    GenericMidiMappingTable source, scratch;
    source.rows = candidate;

    if (!scratch.fromVar (source.toVar()))
        return std::nullopt;

    return std::move (scratch.rows);
}

bool GenericMidiMappingTable::learn (const juce::MidiMessage& message)
{
    const auto address = midiAddress (message);

    if (address.type == GenericMidiMapping::noType)
        return false;

    // A refusal from here on leaves learnTarget and editRow alone, so the next message can try
    // again.
    if (learnTarget < 0 || learnTarget > 115 || !validAction (learnAction))
        return false;

    const bool isNote = address.type == GenericMidiMapping::note;

    if (isNote && continuousAction (learnAction))
        return false;

    // A button learned from a note needs the press, not the release.
    if (isNote && !message.isNoteOn (false))
        return false;

    // Tells whether a row other than the one at index except holds the address; -1 leaves none
    // out.
    auto taken = [&] (int except)
    {
        for (int i = 0; i < (int)rows.size(); ++i)
            if (i != except && sameAddress (rows[(size_t)i], address.type, address.channel, address.number))
                return true;

        return false;
    };

    if (editRow >= 0 && editRow < (int)rows.size())
    {
        // The edited row is left out, so learning its present address again is accepted.
        if (taken (editRow))
            return false;

        // Edited as a copy, because the new type may not suit the row's other settings: a row with
        // a relative mode cannot move to a note, and the table must then stay unchanged.
        auto candidate = rows;
        auto& row = candidate[(size_t)editRow];
        row.type = address.type;
        row.channel = address.channel;
        row.number = address.number;

        auto checked = validated (candidate);

        if (!checked)
            return false;

        rows = std::move (*checked);
        // Also ends the learn by setting learnTarget and editRow back to -1.
        resetRuntime();
        return true;
    }

    if (editRow != appendRow || taken (-1) || (int)rows.size() >= maxRows)
        return false;

    // The prototype supplies the remaining settings, such as name, mode and feedback.
    auto row = prototype;
    row.type = address.type;
    row.channel = address.channel;
    row.number = address.number;
    row.target = learnTarget;
    row.action = learnAction;

    // Only the new row is checked, so the existing rows keep their run-time state. Clashes with
    // them were ruled out by taken.
    auto checked = validated ({row});

    if (!checked)
        return false;

    // For controllers, the threshold of 50 falls between 63, which reads as about 49.6 and counts
    // as released, and 64, which reads as about 50.4 and counts as pressed.
    auto added = checked->front();
    // The learning press must not count as a later press edge.
    added.pressed = message.isNoteOn (false) || messageValue (message) >= 50.0f;
    rows.push_back (std::move (added));
    learnTarget = -1;
    editRow = -1;
    return true;
}
