// The X-Touch template row by row against the layout typed out here, and its
// invariants.

#include "midi/XTouchTemplate.h"
#include "midi/GenericMidiMappingTable.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace
{
// Note, name, action of the 64 global buttons, as laid out on the surface.
const char* const globalTable = R"(40 TRACK 82
41 SEND 72
42 PAN 71
43 PLUGIN 74
44 EQ 67
45 INSTRUMENT 72
46 BANK LEFT 8
47 BANK RIGHT 9
48 CHANNEL LEFT 44
49 CHANNEL RIGHT 45
50 FLIP 10
51 GLOBAL VIEW 41
52 NAME/VALUE 32
53 SMPTE/BEATS 6
54 F1 41
55 F2 12
56 F3 60
57 F4 14
58 F5 15
59 F6 32
60 F7 42
61 F8 43
62 MIDI TRACKS 100
63 INPUTS 101
64 AUDIO TRACKS 102
65 AUDIO INSTRUMENTS 104
66 AUX 107
67 BUSES 105
68 OUTPUTS 109
69 USER 103
70 SHIFT 77
71 OPTION 69
72 CONTROL 68
73 ALT 40
74 READ/OFF 106
75 WRITE 108
76 TRIM 72
77 TOUCH 71
78 LATCH 73
79 GROUP 110
80 SAVE 60
81 UNDO 11
82 CANCEL 70
83 ENTER 12
84 MARKER 60
85 NUDGE 47
86 CYCLE 10
87 DROP 51
88 REPLACE 52
89 CLICK 6
90 SOLO 4
91 REWIND 8
92 FAST FORWARD 9
93 STOP 57
94 PLAY 58
95 RECORD 59
96 UP 46
97 DOWN 47
98 LEFT 44
99 RIGHT 45
100 ZOOM 43
101 SCRUB 78
102 FOOT SWITCH 1 59
103 FOOT SWITCH 2 6)";

// One row as typed out here, with the fields the layout sets. Rows of type 3 keep number 0 and are
// told apart by their channel.
struct Expected
{
    juce::String name;
    int type, channel, number, target, action, mode, feedback;
};

// Builds the rows in template order, because the test compares them by index: 7 controls for each
// of 8 strips (56), then the 64 global buttons, then the master and jog rows, 122 in all. The
// seven rows of one strip stand together before the next strip begins.
std::vector<Expected> expectedRows()
{
    std::vector<Expected> rows;

    // Per strip: name stem, type, channel (0 = the strip's own), first number, action, mode, feedback.
    struct StripControl
    {
        const char* stem;
        int type, channel, firstNumber, action, mode, feedback;
    };

    const StripControl strip[] = {{"Fader ", 3, 0, 0, 1, 1, 1},
                                  {"Encoder ", 1, 1, 16, 75, 2, 2},
                                  {"REC / Phantom ", 2, 1, 0, 81, 0, 1},
                                  {"SOLO ", 2, 1, 8, 4, 0, 1},
                                  {"MUTE ", 2, 1, 16, 3, 0, 1},
                                  {"SELECT ", 2, 1, 24, 7, 0, 1},
                                  {"Encoder push / Pan center ", 2, 1, 32, 38, 0, 1}};

    // For i = 3 the MUTE row gets channel 1, number 16 + 3 - 1 = 18 and target 107 + 3 = 110,
    // while the Fader row takes channel 3 from i and keeps number 0.
    for (int i = 1; i <= 8; ++i)
        for (const auto& c : strip)
            rows.push_back ({c.stem + juce::String (i), c.type, c.channel == 0 ? i : 1, c.type == 3 ? 0 : c.firstNumber + i - 1, 107 + i,
                             c.action, c.mode, c.feedback});

    for (const auto& line : juce::StringArray::fromLines (globalTable))
    {
        // Names hold blanks and digits themselves, so the line is cut at its first and its last
        // blank only: "102 FOOT SWITCH 1 59" gives note 102, name "FOOT SWITCH 1" and action 59.
        const auto note = line.upToFirstOccurrenceOf (" ", false, false).getIntValue();
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false);
        rows.push_back ({rest.upToLastOccurrenceOf (" ", false, false), 2, 1, note, 107,
                         rest.fromLastOccurrenceOf (" ", false, false).getIntValue(), 0, 1});
    }

    rows.push_back ({"Master LR", 3, 9, 0, 48, 1, 1, 1});
    rows.push_back ({"Jog / selected fader", 1, 1, 60, 107, 76, 2, 0});
    return rows;
}

// Every stored field; the ones the layout leaves out are a new row's defaults.
auto fields (const GenericMidiMapping& r)
{
    // Both overloads must list the same fields in the same order, since the two tuples are
    // compared as a whole.
    return std::make_tuple (r.name, r.type, r.channel, r.number, r.target, r.action, r.mode, r.feedback, r.slot, r.parameter, r.button,
                            r.invert);
}

auto fields (const Expected& e)
{
    // The trailing values stand for slot, parameter, button and invert.
    return std::make_tuple (e.name, e.type, e.channel, e.number, e.target, e.action, e.mode, e.feedback, 0, 0, 0, false);
}

// Every run-time field as a new row has it: nothing sent, nothing held.
bool runtimeIsFresh (const GenericMidiMapping& r)
{
    return r.lastSent == -1 && r.ledUntil == 0.0 && r.lastTarget == -1 && r.heldTarget == -1 && r.pickupLast == -1.0f &&
           r.pickupValue == -1.0f && !r.pickedUp && !r.pressed;
}
} // namespace

TEST (XTouchTemplate, EveryRowMatchesTheSurfaceLayoutInOrder)
{
    const auto rows = xTouchTemplate();
    const auto expected = expectedRows();
    // Asserted before the loop, which indexes the expected rows by the template's row count.
    ASSERT_EQ (rows.size(), 122u);
    ASSERT_EQ (expected.size(), 122u);

    for (size_t k = 0; k < rows.size(); ++k)
    {
        EXPECT_EQ (fields (rows[k]), fields (expected[k])) << "row " << k << " " << expected[k].name;
        EXPECT_TRUE (runtimeIsFresh (rows[k])) << "row " << k;
    }

    // The whole template passes the table's rules as it stands.
    const auto validated = GenericMidiMappingTable::validated (rows);
    ASSERT_TRUE (validated.has_value());
    // The unchanged count shows that validation passed the rows without dropping or adding one.
    EXPECT_EQ (validated->size(), 122u);
}

TEST (XTouchTemplate, AddressesAreUniqueAndLeaveTheTouchNotesFree)
{
    std::set<std::tuple<int, int, int>> addresses;

    for (const auto& r : xTouchTemplate())
    {
        // The insert reports false for a triple already in the set, so a second row with the same
        // type, channel and number fails under its own name.
        EXPECT_TRUE (addresses.insert ({r.type, r.channel, r.number}).second) << r.name;

        // The strip buttons take notes 0 to 39 (the last is 32 + 8 - 1) and the global buttons 40
        // to 103, which leaves 104 and up for the touch notes.
        if (r.type == 2 && r.channel == 1)
        {
            EXPECT_LT (r.number, 104) << r.name;
        }
    }
}

TEST (XTouchTemplate, SelectedEncodersDriveGainTrimAndPanOfTheSelectedStrip)
{
    // Numbers 16 to 18 on channel 1 are also the addresses of encoders 1 to 3 in the full
    // template. The two sets would therefore collide in one table, and this one is validated by
    // itself. All three rows aim at target 107, as the jog row does.
    const auto rows = xTouchSelectedEncoders();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (fields (rows[0]), fields (Expected{"Selected HA", 1, 1, 16, 107, 80, 2, 2}));
    EXPECT_EQ (fields (rows[1]), fields (Expected{"Selected TRIM", 1, 1, 17, 107, 33, 2, 2}));
    EXPECT_EQ (fields (rows[2]), fields (Expected{"Selected PAN", 1, 1, 18, 107, 2, 2, 2}));
    EXPECT_TRUE (GenericMidiMappingTable::validated (rows).has_value());
}
