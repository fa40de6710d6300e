/*
 * Builds lists of GenericMidiMapping rows from fixed numbers and labels. The template comes from
 * two loops and two single rows, appended in a fixed order, while the selected encoders are a
 * separate list of three. The rows all go through makeRow, which sets eight fields and leaves the
 * others at their defaults. Nothing is shared between calls, so the caller owns the vector it
 * gets.
 */
#include "XTouchTemplate.h"

namespace
{
// These values go into a row's type field, so they must match what the mapping code expects there.
constexpr int cc = 1, note = 2, pitchBend = 3;
constexpr int selectedStrip = 107, masterStrip = 48;

// A button's note is not stored here. It follows from its place in the table, so inserting or
// moving an entry shifts the notes of those after it.
struct GlobalButton
{
    const char* name;
    int action;
};

// Notes 40 to 103 in order.
constexpr GlobalButton globalButtons[64] = {
    {"TRACK", 82},
    {"SEND", 72},
    {"PAN", 71},
    {"PLUGIN", 74},
    {"EQ", 67},
    {"INSTRUMENT", 72},
    {"BANK LEFT", 8},
    {"BANK RIGHT", 9},
    {"CHANNEL LEFT", 44},
    {"CHANNEL RIGHT", 45},
    {"FLIP", 10},
    {"GLOBAL VIEW", 41},
    {"NAME/VALUE", 32},
    {"SMPTE/BEATS", 6},
    {"F1", 41},
    {"F2", 12},
    {"F3", 60},
    {"F4", 14},
    {"F5", 15},
    {"F6", 32},
    {"F7", 42},
    {"F8", 43},
    {"MIDI TRACKS", 100},
    {"INPUTS", 101},
    {"AUDIO TRACKS", 102},
    {"AUDIO INSTRUMENTS", 104},
    {"AUX", 107},
    {"BUSES", 105},
    {"OUTPUTS", 109},
    {"USER", 103},
    {"SHIFT", 77},
    {"OPTION", 69},
    {"CONTROL", 68},
    {"ALT", 40},
    {"READ/OFF", 106},
    {"WRITE", 108},
    {"TRIM", 72},
    {"TOUCH", 71},
    {"LATCH", 73},
    {"GROUP", 110},
    {"SAVE", 60},
    {"UNDO", 11},
    {"CANCEL", 70},
    {"ENTER", 12},
    {"MARKER", 60},
    {"NUDGE", 47},
    {"CYCLE", 10},
    {"DROP", 51},
    {"REPLACE", 52},
    {"CLICK", 6},
    {"SOLO", 4},
    {"REWIND", 8},
    {"FAST FORWARD", 9},
    {"STOP", 57},
    {"PLAY", 58},
    {"RECORD", 59},
    {"UP", 46},
    {"DOWN", 47},
    {"LEFT", 44},
    {"RIGHT", 45},
    {"ZOOM", 43},
    {"SCRUB", 78},
    {"FOOT SWITCH 1", 59},
    {"FOOT SWITCH 2", 6},
};
GenericMidiMapping makeRow (const juce::String& name, int type, int channel, int number, int target, int action, int mode, int feedback)
{
    GenericMidiMapping r;
    r.name = name;
    r.type = type;
    r.channel = channel;
    r.number = number;
    r.target = target;
    r.action = action;
    r.mode = mode;
    r.feedback = feedback;
    return r;
}
} // namespace

std::vector<GenericMidiMapping> xTouchTemplate()
{
    std::vector<GenericMidiMapping> rows;
    rows.reserve (XTouchLayout::numRows);

    // For i = 3 the strip target is 107 + 3 = 110, the fader is pitch bend on channel 3, the
    // encoder is CC 18, and the five buttons are notes 2, 10, 18, 26 and 34. Over all eight strips
    // the buttons fill notes 0 to 39, just below the global ones.
    for (int i = 1; i <= 8; ++i)
    {
        const juce::String n (i);
        const int target = selectedStrip + i;
        rows.push_back (makeRow ("Fader " + n, pitchBend, i, 0, target, 1, 1, 1));
        rows.push_back (makeRow ("Encoder " + n, cc, 1, 15 + i, target, 75, 2, 2));
        rows.push_back (makeRow ("REC / Phantom " + n, note, 1, i - 1, target, 81, 0, 1));
        rows.push_back (makeRow ("SOLO " + n, note, 1, i + 7, target, 4, 0, 1));
        rows.push_back (makeRow ("MUTE " + n, note, 1, i + 15, target, 3, 0, 1));
        rows.push_back (makeRow ("SELECT " + n, note, 1, i + 23, target, 7, 0, 1));
        rows.push_back (makeRow ("Encoder push / Pan center " + n, note, 1, i + 31, target, 38, 0, 1));
    }

    // Index 0 gives note 40 and index 63 gives note 103.
    for (int j = 0; j < 64; ++j)
        rows.push_back (makeRow (globalButtons[j].name, note, 1, 40 + j, selectedStrip, globalButtons[j].action, 0, 1));

    rows.push_back (makeRow ("Master LR", pitchBend, 9, 0, masterStrip, 1, 1, 1));
    rows.push_back (makeRow ("Jog / selected fader", cc, 1, 60, selectedStrip, 76, 2, 0));
    // 8 x 7 strip rows, 64 buttons and 2 single rows make 122.
    jassert ((int)rows.size() == XTouchLayout::numRows);
    return rows;
}

// CC 16 to 18 are also the numbers of encoders 1 to 3 in the template; here they target the
// selected strip instead.
std::vector<GenericMidiMapping> xTouchSelectedEncoders()
{
    return {makeRow ("Selected HA", cc, 1, 16, selectedStrip, 80, 2, 2), makeRow ("Selected TRIM", cc, 1, 17, selectedStrip, 33, 2, 2),
            makeRow ("Selected PAN", cc, 1, 18, selectedStrip, 2, 2, 2)};
}
