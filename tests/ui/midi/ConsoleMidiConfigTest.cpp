// "midi-controller.json", mapping files and commits: what is written, what
// is refused, and that a failed save never leaves memory and file apart.

#include "MidiConsoleTestSupport.h"

#include "TestSupport.h"
#include "engine/DataFolder.h"

namespace
{
using nativeUI::Console;
using velktest::MidiConsoleTest;
using velktest::midiRow;

// Reads raw bytes, so that a changed line ending or byte-order mark counts as a difference. A file
// that cannot be read gives an empty block.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Turns the table into one line of JSON, so that two tables can be compared by content with a
// plain string comparison.
juce::String rowsOf (const Console& console)
{
    return juce::JSON::toString (console.midi.genericMappings.toVar(), true);
}

class MidiConfig : public MidiConsoleTest
{
protected:
    // A CC row for strip 3's fader, and a note row whose target 110 is bank strip 3 and whose
    // button value 1 makes Mute last while the note is held. The commit test relies on that second
    // row.
    const juce::String twoRows = "[" + midiRow (1, 1, 7, 3, 1, "\"name\":\"Vox\"") + "," + midiRow (2, 2, 40, 110, 3, "\"button\":1") + "]";

    juce::File folder() const { return getDataFolder(); }
    juce::File config() const { return Console::midiConfigFile(); }
    juce::File scratch (const juce::String& name) const { return velktest::testHome().getChildFile (name); }
};
} // namespace

TEST_F (MidiConfig, WritesKeysInOrderWithCrLfAndNoHeaderAndReadsThemBack)
{
    useRows (twoRows);
    console.midi.xTouchDisplay = true;
    console.midi.lcdTop[0] = "Kick";
    console.getMidiSurface().inputId = "in-1";
    console.getMidiSurface().outputId = "out-1";
    ASSERT_TRUE (console.saveMidiConfig());

    const auto bytes = bytesOf (config());
    const auto text = bytes.toString();
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((juce::uint8)bytes[0], 0xef) << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CR LF pairs taken out, any line feed still present would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto parsed = juce::JSON::parse (text);
    juce::StringArray keys;

    // The object keeps its properties in the order they were parsed, so the joined names show the
    // order in the file.
    for (const auto& p : parsed.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    EXPECT_EQ (keys.joinIntoString (","), "version,input,output,generic,xTouchDisplay,lcdTop,mappings");
    EXPECT_EQ ((int)parsed["version"], 2);
    // Only the first text was set, yet eight entries are written.
    EXPECT_EQ (parsed["lcdTop"].size(), 8);

    // A fresh run applies it once.
    Console second (false, nullptr);
    const auto read = second.applyMidiConfig();
    EXPECT_TRUE (second.midi.midiGeneric);
    EXPECT_TRUE (second.midi.xTouchDisplay);
    EXPECT_EQ (second.midi.lcdTop[0], "Kick");
    // The port ids are checked in the returned settings, while the rows and flags are checked in
    // the console itself.
    EXPECT_EQ (read["input"].toString(), "in-1");
    EXPECT_EQ (rowsOf (second), rowsOf (console));

    // Emptied by hand, so that a second application would show up as rows coming back.
    second.midi.genericMappings.rows.clear();
    second.applyMidiConfig();
    EXPECT_TRUE (second.midi.genericMappings.rows.empty()) << "applied only once per run";
}

TEST_F (MidiConfig, ExportThenImportGivesTheSameRows)
{
    useRows (twoRows);
    const auto file = scratch ("KORVAN-MIDI.json");
    EXPECT_EQ (console.exportMidiMappings (file), "Exported");
    EXPECT_TRUE (bytesOf (file).toString().contains ("\r\n"));

    const auto before = rowsOf (console);
    // Emptied first, so the rows compared below can only have come from the file.
    console.midi.genericMappings.rows.clear();
    // An empty string means success; a refusal returns its message.
    EXPECT_EQ (console.importMidiMappingsFromEditor (file), "");
    EXPECT_EQ (rowsOf (console), before);
    const auto notAFolder = scratch ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    // An ordinary file stands where the parent folder should be, so the write must fail without
    // any change of permissions.
    EXPECT_EQ (console.exportMidiMappings (notAFolder.getChildFile ("KORVAN-MIDI.json")), "Export failed");
}

TEST_F (MidiConfig, RefusedImportsLeaveTableAndFileAsTheyWere)
{
    useRows (twoRows);
    ASSERT_TRUE (console.saveMidiConfig());
    // Both copies are taken before the first refusal and compared after each, so damage done by
    // one case cannot become the baseline of the next.
    const auto savedBytes = bytesOf (config());
    const auto before = rowsOf (console);

    const auto row = midiRow (1, 1, 9, 2, 1);
    // Pads valid JSON with trailing spaces to an exact size. The brackets take 2 characters, so
    // the total is 2 + row + (bytes - row - 2) = bytes, and the length is the only thing that can
    // cause a refusal.
    auto padded = [&] (int bytes) { return "[" + row + "]" + juce::String::repeatedString (" ", bytes - (int)row.length() - 2); };
    juce::StringArray many;

    // Gives each row its own address: 0 to 127 fall on channel 1, 128 to 255 on channel 2 and 256
    // on channel 3. The table is therefore refused for its count and not for a duplicate.
    for (int i = 0; i < 257; ++i)
        many.add (midiRow (1, 1 + i / 128, i % 128, 0, 1));

    // Channel 4294967297 is 2^32 + 1, which becomes a valid 1 if it is cut to 32 bits before the
    // range check. The nested brackets would drive a parser that recurses per level very deep.
    const struct
    {
        const char* what;
        juce::String text;
        bool directory;
    } refused[] = {
        {"1,048,577 bytes", padded (1048577), false},
        {"not JSON", "[{\"type\":1,", false},
        {"an object", row, false},
        {"257 rows", "[" + many.joinIntoString (",") + "]", false},
        {"60,000 nested [", juce::String::repeatedString ("[", 60000), false},
        {"channel 4294967297", "[" + row.replace ("\"channel\":1", "\"channel\":4294967297") + "]", false},
        {"an empty file", "", false},
        {"a directory", "", true},
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        const auto file = scratch ("import.json");
        // Clears whatever an earlier case or run left under this name, be it a file or a folder.
        file.deleteRecursively();

        if (c.directory)
            ASSERT_TRUE (file.createDirectory());
        else
            ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));

        EXPECT_EQ (console.importMidiMappingsFromEditor (file), "Invalid mapping file / current mappings retained");
        EXPECT_EQ (rowsOf (console), before);
        EXPECT_EQ (bytesOf (config()), savedBytes);
    }

    const auto exact = scratch ("exact.json");
    // The null line ending keeps the text as it is, so the size on disk stays exact. One byte less
    // than the refused file, this one is accepted, which puts the limit at 1,048,576 inclusive.
    ASSERT_TRUE (exact.replaceWithText (padded (1048576), false, false, nullptr));
    ASSERT_EQ (exact.getSize(), 1048576);
    EXPECT_EQ (console.importMidiMappingsFromEditor (exact), "");
    ASSERT_EQ (console.midi.genericMappings.rows.size(), 1u);
    EXPECT_EQ (console.midi.genericMappings.rows[0].number, 9);
}

TEST_F (MidiConfig, CommitReleasesAHeldMuteAndAReadOnlyFolderRestoresMemory)
{
    // A held Mute on bank strip 3 (strip 2).
    useRows (twoRows, true);
    ASSERT_TRUE (connect());
    // The note is not released, so strip 2 stays muted by a hold whose row the commit below takes
    // away.
    play (juce::MidiMessage::noteOn (2, 40, (juce::uint8)100));
    ASSERT_TRUE (m.strips[2].mute);
    // Switched off because a commit turns it on; only from this state can a rollback of the flag
    // be seen.
    console.midi.midiGeneric = false;
    ASSERT_TRUE (console.saveMidiConfig());
    const auto savedBytes = bytesOf (config());

    velktest::dropFileOverrides();
    // With the folder read-only the save fails, after the commit has already begun to change
    // things in memory.
    ASSERT_TRUE (folder().setReadOnly (true));

    auto edited = console.midi.genericMappings.rows;
    // Drops the row that holds the Mute. Once it is gone no note-off could match it, so the
    // release has to come before the rows change.
    edited.pop_back();
    const auto before = rowsOf (console);
    juce::String message;

    EXPECT_FALSE (console.commitMidiMappings (edited, message));
    EXPECT_EQ (message, "Save failed; old mapping retained");
    // The rollback covers the rows and the flag but not the release: the strip stays unmuted
    // although the old mapping is back.
    EXPECT_FALSE (m.strips[2].mute) << "the held Mute was released first";
    EXPECT_EQ (rowsOf (console), before);
    EXPECT_FALSE (console.midi.midiGeneric) << "the GENERIC flag is put back";
    EXPECT_EQ (bytesOf (config()), savedBytes);

    // The editor page's import says so too, and keeps the rows.
    const auto file = scratch ("one.json");
    ASSERT_TRUE (file.replaceWithText ("[" + midiRow (1, 5, 5, 5, 1) + "]", false, false, nullptr));
    EXPECT_EQ (console.importMidiMappingsFromEditor (file), "Save failed / previous mapping retained");
    EXPECT_EQ (rowsOf (console), before);

    ASSERT_TRUE (folder().setReadOnly (false));
    // The same edit that failed above now goes through, so the read-only folder was the only
    // obstacle.
    EXPECT_TRUE (console.commitMidiMappings (edited, message));
    EXPECT_EQ (message, "Saved / GENERIC active");
    EXPECT_TRUE (console.midi.midiGeneric);
    EXPECT_EQ (console.midi.genericMappings.rows.size(), 1u);

    // Two rows with the same type, channel and number. The folder is writable again, so this
    // refusal comes from validation.
    edited.push_back (edited.front());
    EXPECT_FALSE (console.commitMidiMappings (edited, message));
    EXPECT_EQ (message, "Invalid values or duplicate MIDI address");
}

TEST_F (MidiConfig, AnInvalidSettingsFileIsKeptAsideBeforeTheFirstSaveReplacesIt)
{
    // Nothing has been saved yet in this test, so the folder may not exist.
    ASSERT_TRUE (folder().createDirectory());
    // Valid JSON with a mapping that is refused, so the file parses but its rows cannot be used.
    const juce::String broken = "{\"generic\":true,\"mappings\":[{\"type\":9}]}";
    ASSERT_TRUE (config().replaceWithText (broken, false, false, nullptr));

    console.applyMidiConfig();
    EXPECT_EQ (console.getStatusLabel().getText(), "Invalid MIDI mappings ignored");
    EXPECT_TRUE (console.midi.genericMappings.rows.empty());
    EXPECT_EQ (config().loadFileAsString(), broken) << "untouched until a save";

    ASSERT_TRUE (console.saveMidiConfig());
    const auto kept = folder().findChildFiles (juce::File::findFiles, false, "midi-invalid-*.json");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), broken);
    // The literal is split because two question marks followed by a minus form a trigraph, which
    // some compilers would turn into a tilde.
    EXPECT_TRUE (kept[0].getFileName().matchesWildcard ("midi-invalid-????????" "-??????.json", false));
    EXPECT_TRUE (config().loadFileAsString().contains ("\"mappings\""));

    // Only before the first save.
    ASSERT_TRUE (console.saveMidiConfig());
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "midi-invalid-*.json").size(), 1);

    // Not JSON at all, and a copy that cannot be made fails the save.
    Console second (false, nullptr);
    ASSERT_TRUE (config().replaceWithText ("not json", false, false, nullptr));
    // The once-only rule belongs to the console object: this one still reads the file although the
    // fixture's console has applied its own.
    second.applyMidiConfig();
    EXPECT_EQ (second.getStatusLabel().getText(), "Invalid MIDI mappings ignored");
    velktest::dropFileOverrides();
    ASSERT_TRUE (folder().setReadOnly (true));
    // The unreadable file must be copied aside before it is replaced. When the copy fails the save
    // stops there, and the old text is still in place below.
    EXPECT_FALSE (second.saveMidiConfig());
    ASSERT_TRUE (folder().setReadOnly (false));
    EXPECT_EQ (config().loadFileAsString(), "not json");

    // Two copies in one second do not replace each other.
    ASSERT_TRUE (second.saveMidiConfig());
    // The copy from the fixture's console is still there. Had the second taken the same name and
    // overwritten it, only one would be found.
    EXPECT_GE (folder().findChildFiles (juce::File::findFiles, false, "midi-invalid-*.json").size(), 2);
}

TEST_F (MidiConfig, AHostedConsoleNeverWritesTheMidiFiles)
{
    useRows (twoRows);
    ASSERT_TRUE (console.saveMidiConfig());
    const auto savedBytes = bytesOf (config());
    const auto exported = scratch ("KORVAN-MIDI.json");
    ASSERT_EQ (console.exportMidiMappings (exported), "Exported");

    // Its own copies were never loaded: an unreadable file seen from it must
    // not be moved aside either.
    Console second (false, &console);
    // Set by hand, since this flag makes a primary console move the file aside at its first save.
    // A hosted one has to refuse before it gets that far.
    second.midi.midiConfigInvalid = true;
    juce::String message;

    // Each entry is a different way to a write, and each returns true on success. The import
    // reports success as an empty string, hence isEmpty.
    const struct
    {
        const char* what;
        std::function<bool()> run;
    } writes[] = {
        {"save", [&] { return second.saveMidiConfig(); }},
        {"commit", [&] { return second.commitMidiMappings (console.midi.genericMappings.rows, message); }},
        {"import", [&] { return second.importMidiMappingsFromEditor (exported).isEmpty(); }},
        {"X-Touch template", [&] { return second.installXTouchTemplate (true); }},
        {"selected encoders", [&] { return second.installSelectedEncoders (nullptr); }},
    };

    for (const auto& w : writes)
    {
        EXPECT_FALSE (w.run()) << w.what;
        EXPECT_EQ (bytesOf (config()), savedBytes) << w.what;
        // The one file is the saved configuration. The exported mapping lies outside this folder
        // and is not counted.
        EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*").size(), 1) << w.what << ": no copy set aside";
    }

    EXPECT_TRUE (second.midi.genericMappings.rows.empty()) << "refused writes leave its rows as they were";
    EXPECT_TRUE (console.saveMidiConfig()) << "the primary still saves";
}
