// The X-Touch feedback bytes: every message form against the bytes a
// surface in MCU mode expects, and the value rules behind them.

#include "midi/McuFeedback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Gives the raw bytes as upper-case pairs with blanks between them, the form in which the table
// below writes its messages, such as "D0 31".
juce::String hex (const juce::MidiMessage& m)
{
    return juce::String::toHexString (m.getRawData(), m.getRawDataSize()).toUpperCase();
}

// Turns a level in dBFS into the linear amplitude the meter functions take: 0 gives 1.0 and -20
// gives 0.1. Computed in double and narrowed only at the end.
float dbfs (double db)
{
    return (float)std::pow (10.0, db / 20.0);
}
} // namespace

TEST (McuFeedbackBytes, EachMessageFormMatchesTheSurfaceBytes)
{
    using namespace McuFeedback;

    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        // The whole message, status byte included. A change in length, padding or terminator
        // therefore fails the comparison too.
        const char* bytes;
    };

    // Cells are 7 characters apart, so lower cell 2 starts 14 after lowerRowStart: 56 + 14 = 70,
    // sent as 46. A meter byte holds the position in its high half and the segment or overload
    // state in its low half, so position 3 with segment 12 is 3C. A fader value goes out low 7
    // bits first: 75 % of 16383 rounds to 12287, which is 95 * 128 + 127, hence 7F 5F. The ring
    // row expects controller 20 + 32 = 52, which is 34 in hex.
    const Case cases[] = {
        {"Kick in lower cell 2", lcdCell (lowerRowStart + 7 * 2, "Kick"), "F0 00 00 66 14 12 46 4B 69 63 6B 20 20 20 F7"},
        {"upper cell 1, cut to 7", lcdCell (0, "Overhead"), "F0 00 00 66 14 12 00 4F 76 65 72 68 65 61 F7"},
        {"colours default..pink",
         scribbleColours ({scribbleColourCode ("ff146475"), scribbleColourCode ("ff922d35"), scribbleColourCode ("ff9b4f16"),
                           scribbleColourCode ("ff847014"), scribbleColourCode ("ff216839"), scribbleColourCode ("ff215b99"),
                           scribbleColourCode ("ff643c8d"), scribbleColourCode ("ff983c72")}),
         "F0 00 00 66 14 72 06 01 03 03 02 04 05 05 F7"},
        {"colours clamped", scribbleColours ({-3, 9, 0, 7, 1, 1, 1, 1}), "F0 00 00 66 14 72 00 07 00 07 01 01 01 01 F7"},
        {"position 3 at -57 dBFS", meter (3, mcuMeterSegment (dbfs (-57.0))), "D0 31"},
        {"position 3 at 1.0", meter (3, mcuMeterSegment (1.0f)), "D0 3C"},
        {"position 3 overload on", meter (3, overloadState (1.0f)), "D0 3E"},
        {"position 3 at 0.999 overload off", meter (3, overloadState (0.999f)), "D0 3F"},
        {"bank fader 1 at 75", rowValue (3, 1, 0, scaledValue (75.0f, 16383)), "E0 7F 5F"},
        {"master at 100", rowValue (3, 9, 0, scaledValue (100.0f, 16383)), "E8 7F 7F"},
        {"Pan ring on CC 20 at centre", rowValue (1, 1, 20 + 32, ringValue (50.0f, true)), "B0 34 06"},
        {"Pan ring on CC 20 at -0.5", rowValue (1, 1, 20 + 32, ringValue (25.0f, true)), "B0 34 03"},
        {"ring with no strip", rowValue (1, 1, 20 + 32, ringValue (50.0f, false)), "B0 34 00"},
        {"DCA-muted member's Mute", rowValue (2, 1, 16, 1), "90 10 01"},
        {"muted Mute", rowValue (2, 1, 16, scaledValue (100.0f, 127)), "90 10 7F"},
        {"dark LED", rowValue (2, 1, 16, 0), "90 10 00"},
        {"CC feedback on channel 3", rowValue (1, 3, 7, scaledValue (50.0f, 127)), "B2 07 40"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (hex (c.message), c.bytes) << c.what;
}

// Segments count up from -60 dBFS: -57 lies 3 dB above it and lights segment 1, -52 lies 8 dB
// above and lights 2, -4 lies 56 dB above and lights 12. Full scale and anything louder stay at
// 12.
TEST (McuFeedbackValues, MeterSegmentsSpanFiveDecibelsAndIgnoreNonFiniteLevels)
{
    struct Case
    {
        float level;
        int segment;
        // 14 switches the overload mark on and 15 switches it off. It comes on at exactly 1.0, not
        // just above it, while an infinite level leaves it off.
        int overload;
    };

    const Case cases[] = {
        {dbfs (-57.0), 1, 15},
        {dbfs (-52.0), 2, 15},
        {dbfs (-61.0), 0, 15},
        {dbfs (-60.5), 0, 15},
        {dbfs (-4.0), 12, 15},
        {1.0f, 12, 14},
        {0.999f, 12, 15},
        {4.0f, 12, 14},
        {0.0f, 0, 15},
        {-1.0f, 0, 15},
        {std::numeric_limits<float>::quiet_NaN(), 0, 15},
        {std::numeric_limits<float>::infinity(), 0, 15},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (McuFeedback::mcuMeterSegment (c.level), c.segment) << c.level;
        EXPECT_EQ (McuFeedback::overloadState (c.level), c.overload) << c.level;
    }
}

TEST (McuFeedbackValues, LcdTextIsSevenPrintableCharacters)
{
    using McuFeedback::lcdText;
    // Empty text still fills the cell with seven blanks, so an old name is overwritten rather than
    // left on the display.
    EXPECT_EQ (lcdText ({}), "       ");
    EXPECT_EQ (lcdText ("Kick"), "Kick   ");
    // Seventh character non-ASCII, the eighth cut.
    EXPECT_EQ (lcdText (juce::String::fromUTF8 ("Overh\xc3\xa9"
                                                "ad")),
               "Overh?a");
    // Length is counted in characters, not UTF-8 bytes: the two-byte letter is the seventh
    // character and becomes a single question mark.
    EXPECT_EQ (lcdText (juce::String::fromUTF8 ("Snare \xc3\xbc"
                                                "X")),
               "Snare ?");
    // Control characters are replaced like non-ASCII ones. A tab that got through would not be a
    // printable cell character.
    EXPECT_EQ (lcdText ("Tab\there"), "Tab?her");

    // The stored form makes the same replacement but drops trailing blanks instead of padding. The
    // literal is split because a hex escape takes in every hex digit after it, and the c of "ck"
    // is one.
    EXPECT_EQ (McuFeedback::storedLcdText (juce::String::fromUTF8 ("K\xc3\xbc"
                                                                   "ck  ")),
               "K?ck");
    EXPECT_EQ (McuFeedback::storedLcdText ("Drums  "), "Drums");
    EXPECT_EQ (McuFeedback::storedLcdText ("ABCDEF "), "ABCDEF");
}

TEST (McuFeedbackValues, ColoursOutsideTheConsoleTableFollowTheirHue)
{
    struct Case
    {
        const char* text;
        int code;
    };

    // The text is alpha, red, green, blue. In the codes 1 stands for red, 2 for green and 4 for
    // blue, and mixtures add up: yellow is 1 + 2 = 3, cyan 2 + 4 = 6, and grey has all three, 7.
    const Case cases[] = {
        {"ff444c50", 7}, // grey, from the table
        {"ff235c99", 4}, // near the console's blue, by hue
        {"ff101010", 0}, // too dark
        {"ff808080", 7}, // no saturation
        {"ffff0000", 1}, {"ffffff00", 3}, {"ff00ff00", 2}, {"ff00ffff", 6},
        {"ff0000ff", 4}, {"ffff00ff", 5}, {"ffff0010", 1}, // hue just below 1 wraps to red
    };

    for (const auto& c : cases)
        EXPECT_EQ (McuFeedback::scribbleColourCode (juce::String (c.text)), c.code) << c.text;
}

TEST (McuFeedbackValues, ScaledValuesRoundHalfToEvenAndClamp)
{
    EXPECT_EQ (McuFeedback::scaledValue (0.0f, 127), 0);
    EXPECT_EQ (McuFeedback::scaledValue (100.0f, 127), 127);
    EXPECT_EQ (McuFeedback::scaledValue (150.0f, 127), 127);
    EXPECT_EQ (McuFeedback::scaledValue (-5.0f, 16383), 0);
    // NaN fails every ordered comparison, so a plain clamp need not catch it. It has to come out
    // as 0 here.
    EXPECT_EQ (McuFeedback::scaledValue (std::numeric_limits<float>::quiet_NaN(), 127), 0);
    // 50 * 127 / 100 = 63.5 -> 64 (even).
    EXPECT_EQ (McuFeedback::scaledValue (50.0f, 127), 64);
    // A ring position is the value divided by 10, rounded, plus 1. That gives 1 to 11 and leaves 0
    // free for a ring with no strip.
    EXPECT_EQ (McuFeedback::ringValue (0.0f, true), 1);
    EXPECT_EQ (McuFeedback::ringValue (100.0f, true), 11);
    EXPECT_EQ (McuFeedback::ringValue (15.0f, true), 3); // 1.5 -> 2
    EXPECT_EQ (McuFeedback::ringValue (5.0f, true), 1);  // 0.5 -> 0
}
