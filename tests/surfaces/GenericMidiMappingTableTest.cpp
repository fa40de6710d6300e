/*
 * Feeds JSON text to the MIDI mapping table and to the mapping file helpers, then checks what is
 * taken, what is refused and what state is left behind. The row helper builds each row from a
 * valid base, parse turns the text into a var, and fromVar loads it. The tests then look at the
 * rows or compare the text that toVar gives. A refused load has to leave the table as it was,
 * while an accepted one replaces the rows and disarms learning. The last test works on real files
 * in a temporary folder.
 */
#include "midi/GenericMidiMappingTable.h"
#include "midi/MidiMappingFiles.h"

#include <gtest/gtest.h>

namespace
{
// A valid CC fader row; cases change one or two keys of it.
juce::String row (const juce::String& changes = {})
{
    // The object is left open here, so that changes can follow a comma as further keys and the
    // brace can be added last.
    auto text = juce::String (R"({"type":1,"channel":1,"number":7,"target":3,"action":1,"name":"Fader 4",)"
                              R"("slot":0,"parameter":0,"mode":0,"button":0,"feedback":0,"invert":false)");
    // With "slot":8 as the change, the row holds "slot":0 and later "slot":8, and the parser keeps
    // the 8.
    return text + (changes.isEmpty() ? "" : "," + changes) + "}";
}

juce::var parse (const juce::String& text)
{
    return juce::JSON::parse (text);
}

GenericMidiMappingTable tableWithOneRow()
{
    // EXPECT_TRUE is used because the function returns a value, and gtest's ASSERT macros work
    // only in void functions. Number 1 and action 3 differ from the base row's 7 and 1, so a
    // refused load that still replaced the rows would show up in a text comparison.
    GenericMidiMappingTable table;
    EXPECT_TRUE (table.fromVar (parse ("[" + row (R"("number":1,"action":3)") + "]")));
    return table;
}
} // namespace

TEST (MidiMappingTable, FromVarAcceptsOrRefusesEachRowChangeAsAWhole)
{
    // Each case is one whole JSON document with the expected verdict. Type, channel and number
    // together form a row's address: a second CC 7 on channel 1 is refused even with another
    // action, while CC 7 on channel 2 or note 7 is a new address. Several limits are tried from
    // both sides, such as target 115 against 116 and parameter 4095 against 4096. Actions 83, 99
    // and 111 are sent as notes, and 110 passes in the same form, so the note type alone does not
    // explain those refusals.
    struct Case
    {
        const char* what;
        juce::String json;
        bool accepted;
    };

    // JSON's later duplicate key wins, so a change overrides the base row.
    const Case cases[] = {
        {"the base row", "[" + row() + "]", true},
        {"not an array", row(), false},
        {"an element that is not an object", "[" + row() + ",3]", false},
        {"same address, other action", "[" + row() + "," + row (R"("action":2)") + "]", false},
        {"same number on another channel", "[" + row() + "," + row (R"("channel":2)") + "]", true},
        {"same number as a note", "[" + row() + "," + row (R"("type":2,"action":3)") + "]", true},
        {"note row with Fader", "[" + row (R"("type":2)") + "]", false},
        {"CC Fader in relative mode", "[" + row (R"("mode":2)") + "]", true},
        {"note row in relative mode", "[" + row (R"("type":2,"action":3,"mode":2)") + "]", false},
        {"pitch bend with number 5", "[" + row (R"("type":3,"number":5)") + "]", false},
        {"pitch bend with number 0", "[" + row (R"("type":3,"number":0)") + "]", true},
        {"ring on CC 96", "[" + row (R"("number":96,"action":75,"feedback":2)") + "]", false},
        {"ring on CC 95, encoder", "[" + row (R"("number":95,"action":75,"feedback":2)") + "]", true},
        {"ring on CC 95, Fader", "[" + row (R"("number":95,"action":1,"feedback":2)") + "]", false},
        {"ring on a pitch bend", "[" + row (R"("type":3,"number":0,"action":2,"feedback":2)") + "]", false},
        {"target -1", "[" + row (R"("target":-1)") + "]", false},
        {"target 115", "[" + row (R"("target":115)") + "]", true},
        {"target 116", "[" + row (R"("target":116)") + "]", false},
        {"slot 8", "[" + row (R"("slot":8)") + "]", false},
        {"parameter 4096", "[" + row (R"("parameter":4096)") + "]", false},
        {"parameter 4095", "[" + row (R"("parameter":4095)") + "]", true},
        {"button 2", "[" + row (R"("button":2)") + "]", false},
        {"action 0", "[" + row (R"("action":0)") + "]", false},
        {"action 83", "[" + row (R"("action":83,"type":2)") + "]", false},
        {"action 99", "[" + row (R"("action":99,"type":2)") + "]", false},
        {"action 110", "[" + row (R"("action":110,"type":2)") + "]", true},
        {"action 111", "[" + row (R"("action":111,"type":2)") + "]", false},
        {"channel 0", "[" + row (R"("channel":0)") + "]", false},
        {"channel 17", "[" + row (R"("channel":17)") + "]", false},
        {"number 128", "[" + row (R"("number":128)") + "]", false},
        {"mode 5", "[" + row (R"("mode":5)") + "]", false},
        {"feedback 3", "[" + row (R"("feedback":3)") + "]", false},
        {"without type", R"([{"channel":1,"number":7,"target":3,"action":1}])", false},
        {"channel 4294967297 (reads as 1 if narrowed)", "[" + row (R"("channel":4294967297)") + "]", false},
        {"target 1e300", "[" + row (R"("target":1e300)") + "]", false},
        {"a fraction is cut toward zero", "[" + row (R"("number":7.9)") + "]", true},
        {"a text number out of int range", "[" + row (R"("channel":"4294967297")") + "]", false},
        {"an empty array", "[]", true},
    };

    // All cases run even after one fails, since the checks are EXPECTs, and the streamed case name
    // tells which one it was.
    for (const auto& c : cases)
    {
        // A fresh table for each case keeps an accepted load from changing the starting point of
        // the next case.
        auto table = tableWithOneRow();
        // Learning is armed beforehand, so that an accepted load has something to clear and a
        // refused one has something to keep.
        table.learnTarget = 5;
        table.editRow = GenericMidiMappingTable::appendRow;
        // This text covers the rows but not the learn state, which is why learnTarget is compared
        // separately below.
        const auto before = juce::JSON::toString (table.toVar());

        const bool accepted = table.fromVar (parse (c.json));
        EXPECT_EQ (accepted, c.accepted) << c.what;

        if (accepted)
        {
            EXPECT_EQ (table.learnTarget, -1) << c.what;
            EXPECT_EQ (table.editRow, -1) << c.what;
        }
        else
        {
            EXPECT_EQ (juce::JSON::toString (table.toVar()), before) << c.what << ": the table must stay as it was";
            EXPECT_EQ (table.learnTarget, 5) << c.what;
        }
    }
}

TEST (MidiMappingTable, TakesAtMostTwoHundredFiftySixRows)
{
    // Builds n rows with distinct addresses, so that a refusal can come only from the count and
    // not from a duplicate. Rows 0 to 127 go to channel 1 and rows 128 to 255 to channel 2. Row
    // 256, the one too many, gets channel 3 and number 0, which would be a valid row by itself.
    auto rows = [] (int n)
    {
        juce::StringArray list;

        for (int i = 0; i < n; ++i)
            list.add (row ("\"channel\":" + juce::String (1 + i / 128) + ",\"number\":" + juce::String (i % 128)));

        return "[" + list.joinIntoString (",") + "]";
    };

    GenericMidiMappingTable table;
    EXPECT_TRUE (table.fromVar (parse (rows (256))));
    EXPECT_EQ (table.rows.size(), 256u);
    EXPECT_FALSE (table.fromVar (parse (rows (257))));
    // The 256 rows are those of the earlier load: the longer list is refused as a whole, not cut
    // to fit.
    EXPECT_EQ (table.rows.size(), 256u);
}

TEST (MidiMappingTable, ReadsNamesAndInvertAndFillsMissingKeys)
{
    GenericMidiMappingTable table;
    // A name of 100 characters is not a reason to refuse the row; it is cut to its first 80.
    const auto longName = juce::String::repeatedString ("N", 100);
    ASSERT_TRUE (table.fromVar (
        parse ("[" + row ("\"name\":\"" + longName + "\",\"invert\":true") + R"(,{"type":2,"number":5,"action":3,"channel":2}])")));

    EXPECT_EQ (table.rows[0].name, longName.substring (0, 80));
    EXPECT_TRUE (table.rows[0].invert);

    // The second row gave only type, number, action and channel. The other keys read as zero,
    // empty or false, unlike a missing type, which refuses the load.
    const auto& sparse = table.rows[1];
    EXPECT_EQ (sparse.name, "");
    EXPECT_EQ (sparse.target, 0);
    EXPECT_EQ (sparse.slot, 0);
    EXPECT_EQ (sparse.mode, 0);
    EXPECT_FALSE (sparse.invert);
}

TEST (MidiMappingTable, WritesKeysInFileOrderAndRoundTripsWithRunTimeStateReset)
{
    GenericMidiMappingTable table;
    // The three rows have the addresses CC 7, note 20 and CC 16, and between them set the optional
    // fields to values other than zero, so that a field lost on the way would show in the round
    // trip.
    ASSERT_TRUE (table.fromVar (parse ("[" + row (R"("invert":true,"slot":3,"parameter":17)") + "," +
                                       row (R"("type":2,"number":20,"action":9,"target":110,"button":1,"feedback":1)") + "," +
                                       row (R"("number":16,"action":75,"mode":4,"feedback":2)") + "]")));

    const auto written = table.toVar();
    auto* first = written[0].getDynamicObject();
    ASSERT_NE (first, nullptr);
    // JUCE keeps an object's properties in the order they were set, so joining the names pins the
    // order in which toVar writes them.
    juce::StringArray keys;

    for (const auto& p : first->getProperties())
        keys.add (p.name.toString());

    EXPECT_EQ (keys.joinIntoString (","), "type,channel,number,target,action,name,slot,parameter,mode,button,feedback,invert");
    EXPECT_TRUE (first->getProperty ("invert").isBool());
    EXPECT_TRUE (first->getProperty ("name").isString());
    EXPECT_TRUE (first->getProperty ("slot").isInt());

    // Every run-time field set here gets a value unlike its default. If one were written to the
    // JSON and read again, the copy would not start with the defaults checked below.
    for (auto& r : table.rows)
    {
        r.lastSent = 40;
        r.pickedUp = r.pressed = true;
        r.heldTarget = r.lastTarget = 7;
        r.pickupLast = r.pickupValue = 3.0f;
        r.ledUntil = 99.0;
    }

    GenericMidiMappingTable copy;
    // The table goes through text and the parser rather than straight from var to var, as it would
    // with a saved file.
    ASSERT_TRUE (copy.fromVar (parse (juce::JSON::toString (table.toVar()))));
    ASSERT_EQ (copy.rows.size(), table.rows.size());
    EXPECT_EQ (juce::JSON::toString (copy.toVar()), juce::JSON::toString (table.toVar()));

    for (const auto& r : copy.rows)
    {
        EXPECT_EQ (r.lastSent, -1);
        EXPECT_FALSE (r.pickedUp || r.pressed);
        EXPECT_EQ (r.heldTarget, -1);
        EXPECT_EQ (r.lastTarget, -1);
        EXPECT_FLOAT_EQ (r.pickupLast, -1.0f);
        EXPECT_FLOAT_EQ (r.pickupValue, -1.0f);
        EXPECT_DOUBLE_EQ (r.ledUntil, 0.0);
    }
}

TEST (MidiMappingTable, ResetRuntimeDisarmsLearnButKeepsTheSendTime)
{
    // The loaded row gives resetRuntime both row state and table state to work on.
    auto table = tableWithOneRow();
    table.learnTarget = 4;
    table.learnAction = 3;
    table.editRow = 0;
    table.rows[0].lastSent = 12;
    table.rows[0].lastSentTime = 500.0;

    table.resetRuntime();

    EXPECT_EQ (table.learnTarget, -1);
    EXPECT_EQ (table.editRow, -1);
    EXPECT_EQ (table.learnAction, 3);
    // The last value sent is forgotten, but the time of that send stays, as the next check shows.
    EXPECT_EQ (table.rows[0].lastSent, -1);
    EXPECT_DOUBLE_EQ (table.rows[0].lastSentTime, 500.0);
}

TEST (MidiMappingFiles, ACopyNeverReplacesAFileAndFilesAreReadWithinTheirBounds)
{
    // createTempFile only picks an unused name, so the folder has to be created before files can
    // go into it.
    const auto folder = juce::File::createTempFile ("midi-files");
    ASSERT_TRUE (folder.createDirectory());

    const auto first = MidiMappingFiles::uniqueFile (folder, "midi-before-xtouch-20261214-010203");
    EXPECT_EQ (first.getFileName(), "midi-before-xtouch-20261214-010203.json");
    // Each name is written to disk before the next call, so that the call finds it taken and
    // counts on: no suffix, then -2, then -3.
    ASSERT_TRUE (first.replaceWithText ("a"));
    const auto second = MidiMappingFiles::uniqueFile (folder, "midi-before-xtouch-20261214-010203");
    EXPECT_EQ (second.getFileName(), "midi-before-xtouch-20261214-010203-2.json");
    ASSERT_TRUE (second.replaceWithText ("b"));
    EXPECT_EQ (MidiMappingFiles::uniqueFile (folder, "midi-before-xtouch-20261214-010203").getFileName(),
               "midi-before-xtouch-20261214-010203-3.json");

    // Written as the settings files are: CR LF, read back to the same rows.
    GenericMidiMappingTable table;
    ASSERT_TRUE (table.fromVar (parse ("[" + row() + "]")));
    const auto file = folder.getChildFile ("rows.json");
    ASSERT_TRUE (MidiMappingFiles::write (file, table.toVar()));
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    const auto rows = MidiMappingFiles::readRows (file);
    ASSERT_TRUE (rows.has_value());
    EXPECT_EQ (rows->size(), 1u);

    // Deeper than 16 levels never reaches JUCE's parser.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("[", 17) + juce::String::repeatedString ("]", 17)));
    // Seventeen opening brackets nest one level past the limit, and each is closed, so the text is
    // otherwise well-formed JSON.
    EXPECT_FALSE (MidiMappingFiles::readRows (file).has_value());
    // A missing file gives no value at all, which callers can tell apart from a file with an empty
    // list of rows.
    EXPECT_FALSE (MidiMappingFiles::readRows (folder.getChildFile ("missing.json")).has_value());

    folder.deleteRecursively();
}
