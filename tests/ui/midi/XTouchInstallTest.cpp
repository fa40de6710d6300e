// Installing the X-Touch template and the selected-channel encoders into the
// user's table: what the table, the flags, "midi-controller.json" and its
// backups hold afterwards, and what a refused installation leaves alone.

#include "MidiConsoleFixture.h"
#include "midi/XTouchTemplate.h"

namespace
{
using velktest::XTouchConsoleTest;

// Each test writes rows straight into the console's table, runs an installation and then reads
// back three places: the rows and flags in memory, the settings file, and the backups beside it in
// the data folder. A test that needs an earlier settings file must call saveMidiConfig() itself,
// because setting the rows writes nothing to disk.
class XTouchInstall : public XTouchConsoleTest
{
protected:
    juce::File config() { return console.midiConfigFile(); }

    // The result of the load is dropped, so an unreadable file gives an empty block and two
    // missing files would compare equal. Tests that compare bytes therefore assert a successful
    // save first.
    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The search stays in the data folder itself and matches on the start of the name, so the
    // short prefix "midi-before-" finds the backups of both installations.
    juce::Array<juce::File> backups (const juce::String& prefix)
    {
        return dataFolder().findChildFiles (juce::File::findFiles, false, prefix + "*.json");
    }

    // Type 1 makes a CC row and type 2 a note row. The fixed 0 fills the argument between number
    // and action.
    static GenericMidiMapping row (int type, int channel, int number, int action, const juce::String& name = {})
    {
        return velktest::mappingRow (type, channel, number, 0, action, name);
    }

    // n CC rows on channels 2 to 16, none sharing an address with the template.
    static std::vector<GenericMidiMapping> userRows (int n)
    {
        std::vector<GenericMidiMapping> rows;

        // Numbers run 0 to 127 before the channel moves on: k = 127 is channel 2, CC 127, and k =
        // 128 is channel 3, CC 0. No two rows share an address, so 256 rows fill channels 2 and 3
        // exactly.
        for (int k = 0; k < n; ++k)
            rows.push_back (row (1, 2 + k / 128, k % 128, 3, "User " + juce::String (k)));

        return rows;
    }

    // Packs a row's fields into a tuple so that one EXPECT_EQ compares them all. lastSent is left
    // out and checked on its own; a field added to the mapping goes unnoticed by these tests until
    // it is added here.
    static auto stored (const GenericMidiMapping& r)
    {
        return std::make_tuple (r.type, r.channel, r.number, r.target, r.action, r.name, r.mode, r.button, r.feedback, r.slot, r.parameter,
                                r.invert);
    }
};
} // namespace

TEST_F (XTouchInstall, replacingYieldsExactlyTheTemplateAndSavesItWithGenericAndLcdOn)
{
    // These rows lie on other channels than the template's, so nothing but a real replacement
    // removes them; a merge would end with 127 rows.
    console.midi.genericMappings.rows = userRows (5);
    ASSERT_TRUE (console.installXTouchTemplate (true));

    const auto expected = xTouchTemplate();
    const auto& rows = console.midi.genericMappings.rows;
    ASSERT_EQ (rows.size(), 122u);

    for (size_t k = 0; k < rows.size(); ++k)
    {
        EXPECT_EQ (stored (rows[k]), stored (expected[k])) << k;
        EXPECT_EQ (rows[k].lastSent, -1) << k;
    }

    EXPECT_TRUE (console.midi.midiGeneric);
    EXPECT_TRUE (console.midi.xTouchDisplay);

    // Read from disk without a saveMidiConfig() call in this test, which shows that the
    // installation saves by itself. A file that fails to parse has no "mappings", so the size
    // check stops the test before the last row is looked up.
    const auto file = juce::JSON::parse (config());
    EXPECT_TRUE ((bool)file["generic"]);
    EXPECT_TRUE ((bool)file["xTouchDisplay"]);
    ASSERT_EQ (file["mappings"].size(), 122);
    EXPECT_EQ (file["mappings"][121]["name"].toString(), "Jog / selected fader");
    EXPECT_TRUE (backups ("midi-before-xtouch-").isEmpty()) << "no settings file, no backup";
}

TEST_F (XTouchInstall, mergingKeepsAnExistingRowOnATemplateAddress)
{
    // Note 16 on channel 1 is the template's MUTE 1; the user's row wins.
    console.midi.genericMappings.rows = {row (2, 1, 16, 6, "My tap")};
    // 122 again, but made up differently: the user's row stays first and 121 template rows follow,
    // with the one on the same address left out.
    ASSERT_TRUE (console.installXTouchTemplate (false));

    const auto& rows = console.midi.genericMappings.rows;
    ASSERT_EQ (rows.size(), 122u);
    EXPECT_EQ (rows[0].name, "My tap");
    EXPECT_EQ (rows[0].action, 6);
    EXPECT_TRUE (std::none_of (rows.begin(), rows.end(), [] (const GenericMidiMapping& r) { return r.name == "MUTE 1"; }));

    // Merging on an empty table gives the template itself.
    console.midi.genericMappings.rows.clear();
    ASSERT_TRUE (console.installXTouchTemplate (false));
    EXPECT_EQ (console.midi.genericMappings.rows.size(), 122u);
    EXPECT_EQ (console.midi.genericMappings.rows[0].name, "Fader 1");
}

TEST_F (XTouchInstall, aMergePastTheTableLimitIsRefusedWithoutBackupAndChangesNothing)
{
    // 200 rows and the template's 122 share no address, so the merge would need 322 rows where the
    // table holds 256. The refusal covers the whole merge: no part of the template is added up to
    // the limit.
    console.midi.genericMappings.rows = userRows (200);
    ASSERT_TRUE (console.saveMidiConfig());
    const auto before = bytesOf (config());

    EXPECT_FALSE (console.installXTouchTemplate (false));
    EXPECT_EQ (console.midi.genericMappings.rows.size(), 200u);
    EXPECT_FALSE (console.midi.midiGeneric);
    EXPECT_FALSE (console.midi.xTouchDisplay);
    EXPECT_EQ (bytesOf (config()), before);
    EXPECT_TRUE (backups ("midi-before-").isEmpty());
}

TEST_F (XTouchInstall, backupsKeepTheOldFileAndNeverReplaceOne)
{
    console.midi.genericMappings.rows = userRows (3);
    ASSERT_TRUE (console.saveMidiConfig());
    const auto original = bytesOf (config());

    // Whatever second the installation falls in, its plain name is taken.
    const auto t = juce::Time::getCurrentTime();
    juce::StringArray taken;

    // Backup names carry a time stamp down to the second. Occupying the current second and the
    // next two makes both installations meet a taken name even if the clock ticks over in between.
    for (int s = 0; s < 3; ++s)
    {
        const auto name = "midi-before-xtouch-" + (t + juce::RelativeTime::seconds (s)).formatted ("%Y%m%d-%H%M%S") + ".json";
        // The content is plain text rather than JSON, so any overwrite by a backup shows up when
        // it is read again.
        ASSERT_TRUE (dataFolder().getChildFile (name).replaceWithText ("earlier"));
        taken.add (name);
    }

    // Two in a row must give two backups: the first of the user's three rows, the second of the
    // file that the first installation wrote.
    ASSERT_TRUE (console.installXTouchTemplate (true));
    ASSERT_TRUE (console.installXTouchTemplate (true));

    for (const auto& name : taken)
        EXPECT_EQ (dataFolder().getChildFile (name).loadFileAsString(), "earlier") << name;

    juce::StringArray made;

    for (const auto& f : backups ("midi-before-xtouch-"))
        if (!taken.contains (f.getFileName()))
            made.add (f.getFileName());

    // Sorting puts the earlier backup first, by time stamp and then by the digit after it,
    // whatever order the folder listing had.
    made.sort (false);
    ASSERT_EQ (made.size(), 2) << made.joinIntoString (", ");
    // The pattern is split into pieces because two question marks followed by a dash form a
    // trigraph, which a compiler that honours trigraphs would turn into a tilde. Adjacent literals
    // are joined after that step, so keep the splits.
    EXPECT_TRUE (made[0].matchesWildcard ("midi-before-xtouch-????????" "-??????" "-?.json", false)) << made[0];
    EXPECT_EQ (bytesOf (dataFolder().getChildFile (made[0])), original) << "the first backup holds the user's table";

    // The encoders' backup is named by milliseconds since 1970.
    ASSERT_TRUE (console.installSelectedEncoders());
    const auto enc = backups ("midi-before-selected-encoders-");
    ASSERT_EQ (enc.size(), 1);
    // Takes the digits after the last dash. They need a 64-bit integer, since milliseconds since
    // 1970 no longer fit in 32 bits.
    const auto ms = enc[0].getFileNameWithoutExtension().fromLastOccurrenceOf ("-", false, false).getLargeIntValue();
    EXPECT_NEAR ((double)ms, (double)juce::Time::currentTimeMillis(), 60000.0);
}

TEST_F (XTouchInstall, selectedEncodersOverwriteTheirAddressesInPlaceAndKeepOtherRows)
{
    // An address is type, channel and number together. "Old fader" sits on channel 1, CC 17, and
    // is the one to be overwritten; "Other channel" has the same number on channel 2, and "Note
    // 18" is a note, not a CC.
    console.midi.genericMappings.rows = {row (1, 1, 5, 3, "A"), row (1, 2, 17, 3, "Other channel"), row (1, 1, 17, 1, "Old fader"),
                                    row (2, 1, 18, 3, "Note 18")};
    ASSERT_TRUE (console.installSelectedEncoders());

    const auto& rows = console.midi.genericMappings.rows;
    // Three encoders go in: one takes over row 2 and two are appended, so 4 + 2 = 6. The other
    // rows keep their positions.
    ASSERT_EQ (rows.size(), 6u);
    EXPECT_EQ (rows[1].name, "Other channel");
    EXPECT_EQ (rows[2].name, "Selected TRIM");
    EXPECT_EQ (rows[2].action, 33);
    EXPECT_EQ (rows[2].feedback, 2);
    EXPECT_EQ (rows[3].name, "Note 18");
    EXPECT_EQ (rows[4].name, "Selected HA");
    EXPECT_EQ (rows[5].name, "Selected PAN");
    EXPECT_TRUE (console.midi.midiGeneric);
    EXPECT_TRUE (console.midi.xTouchDisplay);
}

TEST_F (XTouchInstall, selectedEncodersOnAFullTableAreRefusedWithoutBackup)
{
    // All 256 rows are on channels 2 and 3, so there is no channel 1 row to overwrite and the
    // encoders would need new ones.
    console.midi.genericMappings.rows = userRows (256);
    ASSERT_TRUE (console.saveMidiConfig());
    const auto before = bytesOf (config());

    juce::String why;
    // The optional string receives the reason for a refusal; the other tests call without it.
    EXPECT_FALSE (console.installSelectedEncoders (&why));
    EXPECT_EQ (why, "Mapping table full (256 rows); mapping unchanged");
    EXPECT_EQ (console.midi.genericMappings.rows.size(), 256u);
    EXPECT_FALSE (console.midi.midiGeneric);
    EXPECT_EQ (bytesOf (config()), before);
    EXPECT_TRUE (backups ("midi-before-").isEmpty());
}

TEST_F (XTouchInstall, aFailedSaveRestoresRowsAndFlags)
{
    console.midi.genericMappings.rows = userRows (2);
    ASSERT_TRUE (console.saveMidiConfig());
    makeDataFolderReadOnly (true);

    // EXPECT rather than ASSERT here, because a failed ASSERT would leave the function before the
    // folder is made writable again.
    EXPECT_FALSE (console.installXTouchTemplate (true));
    EXPECT_FALSE (console.installSelectedEncoders());
    makeDataFolderReadOnly (false);

    // Neither attempt leaves a trace: a failed save has to undo the new rows and both flags, not
    // just report false.
    EXPECT_EQ (console.midi.genericMappings.rows.size(), 2u);
    EXPECT_FALSE (console.midi.midiGeneric);
    EXPECT_FALSE (console.midi.xTouchDisplay);
}

TEST_F (XTouchInstall, afterEitherInstallationTheNextPassResendsEveryLcdCellAndTheColours)
{
    ASSERT_TRUE (connect (true));
    console.midi.xTouchDisplay = true;
    // 0xf0 is the status byte that starts a SysEx message. The first pass sends the display's
    // content, and the second, with nothing changed, must send none; without this quiet state the
    // counts below would prove nothing.
    passAt (now);
    ASSERT_EQ (velktest::count (passAt (now + 20.0), 0xf0), 0);

    ASSERT_TRUE (console.installXTouchTemplate (true));
    // One message for each of the 16 LCD cells and one for the colours. The check after it shows
    // that the resend happens once, so the next 17 belong to the encoders' installation.
    EXPECT_EQ (velktest::count (passAt (now + 20.0), 0xf0), 16 + 1);
    ASSERT_EQ (velktest::count (passAt (now + 20.0), 0xf0), 0);

    ASSERT_TRUE (console.installSelectedEncoders());
    EXPECT_EQ (velktest::count (passAt (now + 20.0), 0xf0), 16 + 1);
}
