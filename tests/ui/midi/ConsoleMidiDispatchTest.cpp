// The road from the surface's MIDI thread to the console's operations:
// soft takeover, motor echoes, button edges, held actions across banks,
// encoders, MCU fader touches and learn.

#include "MidiConsoleTestSupport.h"

#include <functional>

namespace
{
using velktest::MidiConsoleTest;
using velktest::midiRow;

juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// Fixed velocity, so presses that need another one, such as the fader touches, build their message
// themselves.
juce::MidiMessage noteOn (int channel, int note)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8)100);
}

// A true note-off message, unlike the note-on with velocity 0 that ends a fader touch further
// down.
juce::MidiMessage noteOff (int channel, int note)
{
    return juce::MidiMessage::noteOff (channel, note, (juce::uint8)0);
}

// Rows that fill a table: CC 0-127 on channels 1 and 2.
juce::String fullTable()
{
    // Uses CC addresses only, so a note can be learned against this table without meeting a
    // duplicate.
    juce::StringArray rows;

    for (int i = 0; i < 256; ++i)
        rows.add (midiRow (1, 1 + i / 128, i % 128, 0, 3));

    return "[" + rows.joinIntoString (",") + "]";
}

class MidiDispatch : public MidiConsoleTest
{
public:
    float fader (int s) { return m.strips[(size_t)s].fader; }
};
} // namespace

TEST_F (MidiDispatch, EachScenarioEndsInTheConsolesState)
{
    // Rows and table choice are data, because the loop below must load them after its resets and
    // before the surface connects.
    struct Case
    {
        const char* what;
        juce::String rows;
        bool generic;
        std::function<void (MidiDispatch&)> run;
    };

    // A 7-bit value is scaled by 100 / 127 to the fader's range: 25 gives about 19.7, 51 gives
    // 40.2, 64 gives 50.4 and 76 gives 59.8.
    const float v25 = 25 * 100.0f / 127.0f, v51 = 51 * 100.0f / 127.0f, v64 = 64 * 100.0f / 127.0f, v76 = 76 * 100.0f / 127.0f;

    const Case cases[] = {
        {"pickup: a far fader does nothing until it comes within 1, then follows", "[" + midiRow (1, 1, 7, 3, 1) + "]", true,
         [=] (MidiDispatch& t)
         {
             t.console.setFader (3, 20.0f);
             // CC 102 is about 80.3, far from 20, so it is ignored. CC 25 is 19.7, within 1 of the
             // console value, and takes over; after that even the jump to 50.4 follows.
             t.play (cc (1, 7, 102));
             EXPECT_FLOAT_EQ (t.fader (3), 20.0f);
             t.play (cc (1, 7, 25));
             EXPECT_FLOAT_EQ (t.fader (3), v25);
             t.play (cc (1, 7, 64));
             EXPECT_FLOAT_EQ (t.fader (3), v64);
         }},
        {"pickup: crossing the console value catches it", "[" + midiRow (1, 1, 7, 3, 1) + "]", true,
         [=] (MidiDispatch& t)
         {
             t.console.setFader (3, 20.0f);
             // CC 10 is about 7.9 and CC 51 is 40.2. Neither is within 1 of 20, but they lie on
             // opposite sides of it, and that counts as a catch.
             t.play (cc (1, 7, 10));
             EXPECT_FLOAT_EQ (t.fader (3), 20.0f);
             t.play (cc (1, 7, 51));
             EXPECT_FLOAT_EQ (t.fader (3), v51);
         }},
        {"pickup: an on-screen move must be caught again", "[" + midiRow (1, 1, 7, 3, 1) + "]", true,
         [=] (MidiDispatch& t)
         {
             t.console.setFader (3, 20.0f);
             t.play (cc (1, 7, 25));
             ASSERT_FLOAT_EQ (t.fader (3), v25);
             // The move on screen cancels the pickup. CC 30, about 23.6, neither reaches nor
             // passes 60, while CC 76 at 59.8 is within 1 of it.
             t.console.setFader (3, 60.0f);
             t.play (cc (1, 7, 30));
             EXPECT_FLOAT_EQ (t.fader (3), 60.0f);
             t.play (cc (1, 7, 76));
             EXPECT_FLOAT_EQ (t.fader (3), v76);
         }},
        {"echo: the sent value within 100 ms is ignored, after it applied",
         "[" + midiRow (1, 2, 7, 3, 1, "\"mode\":1,\"feedback\":1") + "]", true,
         [=] (MidiDispatch& t)
         {
             t.console.setFader (3, 20.0f);
             auto& row = t.console.midi.genericMappings.rows[0];
             // Pretends that the motor was sent 64 at 1000 ms. The same value at 1099 is taken for
             // its echo; at 1100 the window is over and it counts as a move.
             row.lastSent = 64;
             row.lastSentTime = 1000.0;
             t.now = 1099.0;
             t.play (cc (2, 7, 64));
             EXPECT_FLOAT_EQ (t.fader (3), 20.0f);
             t.now = 1100.0;
             t.play (cc (2, 7, 64));
             EXPECT_FLOAT_EQ (t.fader (3), v64);
         }},
        {"CC button: fires when rising to 50, again only after falling below", "[" + midiRow (1, 1, 20, 5, 3) + "]", true,
         [] (MidiDispatch& t)
         {
             // On the 0 to 100 scale 64 is 50.4 and 63 is 49.6, so the threshold lies between
             // them. 70 toggles the mute, 90 and 64 are no new edge, 63 only re-arms the button
             // and the next 64 toggles it back.
             const std::pair<int, bool> steps[] = {{70, true},  {90, true},   {64, true}, {63, true},
                                                   {64, false}, {127, false}, {0, false}, {64, true}};

             for (auto [value, muted] : steps)
             {
                 t.play (cc (1, 20, value));
                 EXPECT_EQ (t.m.strips[5].mute, muted) << "CC value " << value;
             }
         }},
        {"Hold Mute on a bank strip is released on the strip it held", "[" + midiRow (2, 1, 10, 108, 3, "\"button\":1") + "]", true,
         [] (MidiDispatch& t)
         {
             t.play (noteOn (1, 10));
             EXPECT_TRUE (t.m.strips[0].mute);
             // After the move bank strip 1 means strip 8. If the release looked up its target
             // again, strip 0 would stay muted, so the strip has to be remembered from the press.
             t.console.moveMidiBank (1);
             ASSERT_EQ (t.console.getMidiSurface().bankOffset, 8);
             t.play (noteOff (1, 10));
             EXPECT_FALSE (t.m.strips[0].mute);
             EXPECT_FALSE (t.m.strips[8].mute);
         }},
        {"offset-64 encoder: one click is 0.02 of pan, a tenth with fine control", "[" + midiRow (1, 2, 21, 4, 2, "\"mode\":4") + "]", true,
         [] (MidiDispatch& t)
         {
             // The value is an offset from 64: 65 is one click up, and 62 is two clicks down. With
             // fine control a click is 0.002, so 0.022 - 2 * 0.002 = 0.018.
             t.play (cc (2, 21, 65));
             EXPECT_NEAR (t.m.strips[4].pan, 0.02f, 1e-5f);
             t.console.midi.midiFineToggle = true;
             t.play (cc (2, 21, 65));
             EXPECT_NEAR (t.m.strips[4].pan, 0.022f, 1e-5f);
             t.play (cc (2, 21, 62));
             EXPECT_NEAR (t.m.strips[4].pan, 0.018f, 1e-5f);
         }},
        {"CC 17 on channel 1 always trims the selected strip", "[" + midiRow (1, 1, 17, 0, 75, "\"mode\":1") + "]", true,
         [] (MidiDispatch& t)
         {
             t.console.selectChannel (6);

             for (int mode : {0, 2, 3})
             {
                 t.console.midi.midiEncoderMode = mode;
                 // Alternates between the two ends, so that each pass has to move the trim and
                 // cannot pass on the value left by the one before.
                 t.play (cc (1, 17, mode == 2 ? 0 : 127));
                 EXPECT_FLOAT_EQ (t.m.strips[6].trim, mode == 2 ? -24.0f : 24.0f) << "encoder mode " << mode;
                 EXPECT_FLOAT_EQ (t.m.strips[6].pan, 0.0f);
             }
         }},
        {"MCU: a touched fader blocks the bank keys; its release re-sends the motor", "[]", false,
         [] (MidiDispatch& t)
         {
             // With GENERIC off the dispatch works from this second table: a bank key, and the
             // motor fader of bank strip 3.
             ASSERT_TRUE (t.console.midi.xTouchMappings.fromVar (
                 juce::JSON::parse ("[" + midiRow (2, 1, 47, 0, 9) + "," + midiRow (3, 3, 0, 110, 1, "\"feedback\":1") + "]")));
             auto& surface = t.console.getMidiSurface();
             // An arbitrary marker. It stays as long as nothing is sent to the motor and is
             // replaced once something is.
             t.console.midi.xTouchMappings.rows[1].lastSent = 500;

             // Touch notes start at 104, so 106 is the third fader, index 2. Velocity 0 on the
             // same note ends the touch.
             t.play (juce::MidiMessage::noteOn (1, 106, (juce::uint8)127));
             EXPECT_TRUE (surface.touched[2]);
             t.play (noteOn (1, 47));
             t.play (noteOff (1, 47));
             EXPECT_EQ (surface.bankOffset, 0);
             EXPECT_EQ (t.console.midi.xTouchMappings.rows[1].lastSent, 500);

             t.play (juce::MidiMessage::noteOn (1, 106, (juce::uint8)0));
             EXPECT_FALSE (surface.touched[2]);
             // The release forgot the motor's last value; the poll's feedback pass sent the live one.
             EXPECT_NE (t.console.midi.xTouchMappings.rows[1].lastSent, 500);
             // The same key that was ignored during the touch now moves the bank by 8.
             t.play (noteOn (1, 47));
             EXPECT_EQ (surface.bankOffset, 8);
             EXPECT_TRUE (t.console.midi.genericMappings.rows.empty()) << "the user's rows are back in place";
         }},
        {"learn ignores a note-off and then re-addresses the row",
         "[" + midiRow (1, 1, 1, 0, 3) + "," + midiRow (1, 1, 2, 1, 3) + "," + midiRow (1, 1, 3, 2, 3) + "]", true,
         [] (MidiDispatch& t)
         {
             auto& table = t.console.midi.genericMappings;
             // A target of 0 or more arms the learn and -1 disarms it. The edited row decides
             // whether an existing row gets the new address or a new one is appended.
             table.learnTarget = 0;
             table.learnAction = 3;
             table.editRow = 2;

             t.play (noteOff (4, 60));
             EXPECT_EQ (table.rows[2].type, 1);
             EXPECT_EQ (table.learnTarget, 0) << "still armed";

             t.play (noteOn (4, 60));
             EXPECT_EQ (table.rows[2].type, 2);
             EXPECT_EQ (table.rows[2].channel, 4);
             EXPECT_EQ (table.rows[2].number, 60);
             EXPECT_EQ (table.rows[2].target, 2) << "target and action stay";
             EXPECT_EQ (table.learnTarget, -1);
             // Row 2 mutes strip 2 and matches this note as soon as it is learned, so the message
             // must be used up by the learn.
             EXPECT_FALSE (t.m.strips[2].mute) << "the learning message is not dispatched";
             EXPECT_TRUE (nativeUI::Console::midiConfigFile().existsAsFile()) << "a learn is saved";
         }},
        {"learn refuses an address another row holds and stays armed", "[" + midiRow (2, 4, 60, 0, 3) + "," + midiRow (1, 1, 2, 1, 3) + "]",
         true,
         [] (MidiDispatch& t)
         {
             auto& table = t.console.midi.genericMappings;
             table.learnTarget = 0;
             table.learnAction = 3;
             table.editRow = 1;
             // Row 0 already holds note 60 on channel 4. The press changes no address, and it does
             // not mute strip 0 through row 0 either.
             t.play (noteOn (4, 60));
             EXPECT_EQ (table.rows[1].type, 1);
             EXPECT_EQ (table.learnTarget, 0);
             EXPECT_FALSE (t.m.strips[0].mute);
         }},
        {"learn appends a row whose learning press is not a later edge", "[]", true,
         [] (MidiDispatch& t)
         {
             auto& table = t.console.midi.genericMappings;
             table.learnTarget = 110;
             table.learnAction = 3;
             table.editRow = GenericMidiMappingTable::appendRow;
             // The press that creates the row also counts as its last known button state. The 110
             // that follows is still above the threshold, so it is no rising edge and bank strip 3
             // stays unmuted.
             t.play (cc (1, 40, 100));
             ASSERT_EQ (table.rows.size(), 1u);
             EXPECT_EQ (table.rows[0].target, 110);
             EXPECT_EQ (table.rows[0].action, 3);
             t.play (cc (1, 40, 110));
             EXPECT_FALSE (t.m.strips[2].mute);
         }},
        {"learn cannot append a 257th row", fullTable(), true,
         [] (MidiDispatch& t)
         {
             auto& table = t.console.midi.genericMappings;
             table.learnTarget = 5;
             table.learnAction = 3;
             table.editRow = GenericMidiMappingTable::appendRow;
             // The address is free, so the size of the table is the only ground for refusal. The
             // learn stays armed for target 5.
             t.play (noteOn (9, 9));
             EXPECT_EQ (table.rows.size(), 256u);
             EXPECT_EQ (table.learnTarget, 5);
         }},
        {"bank moves stop at the last full start: 16 strips stay at 8, 17 move to 16", "[]", true,
         [] (MidiDispatch& t)
         {
             auto& surface = t.console.getMidiSurface();

             // Both sizes start at offset 8. Sixteen strips have starts 0 and 8, so the move goes
             // nowhere; the seventeenth opens one more bank at 16, holding a single strip.
             for (auto [size, expected] : {std::pair<int, int>{16, 8}, {17, 16}})
             {
                 t.console.midi.midiBankStrips.resize ((size_t)size);
                 surface.bankOffset = 8;
                 t.console.moveMidiBank (1);
                 EXPECT_EQ (surface.bankOffset, expected) << size << " strips";
             }

             // From 16 the steps are 8, 0 and 0: the third has nowhere left to go and must not
             // turn negative.
             t.console.moveMidiBank (-1);
             t.console.moveMidiBank (-1);
             t.console.moveMidiBank (-1);
             EXPECT_EQ (surface.bankOffset, 0);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiDispatch& t = *this;
        // One console serves the whole table, so pickups, held buttons and the settings that cases
        // change are reset here. Faders are not, and a case that reads one sets it first.
        t.console.resetMidiRuntime();
        t.console.midi.midiBankStrips = nativeUI::Console::defaultMidiBank();
        t.console.getMidiSurface().bankOffset = 0;
        t.console.midi.midiEncoderMode = 0;
        t.console.midi.midiFineToggle = false;
        t.console.selectChannel (0);

        for (int s = 0; s < nativeUI::StripIds::numStrips; ++s)
        {
            m.strips[(size_t)s].mute = false;
            m.strips[(size_t)s].pan = m.strips[(size_t)s].trim = 0.0f;
        }

        // Loaded after the runtime reset, so no state from the previous case is applied to the new
        // rows.
        useRows (c.rows, c.generic);
        ASSERT_TRUE (connect());
        c.run (t);
    }
}

TEST_F (MidiDispatch, PluginEncoderModeDrivesTheSelectedSlotsFirstEightParameters)
{
    console.selectChannel (12);
    m.selectedSlot = 5;
    console.midi.midiEncoderMode = 3;

    struct Case
    {
        int number, action, parameter, target;
    };

    // Parameters follow the CC number minus 16, so 19 gives 3 and 23 gives 7; 30 gives 7 as well,
    // the last of the eight. CC 16 to 18 keep fixed jobs on the selected channel, target 107. A
    // target of -1 is not compared.
    const Case cases[] = {
        {23, 37, 7, -1}, {19, 37, 3, -1}, {30, 37, 7, -1}, {16, 80, 0, 107}, {17, 33, 0, 107}, {18, 2, 0, 107},
    };

    for (const auto& c : cases)
    {
        GenericMidiMapping row;
        row.type = 1;
        row.channel = 1;
        row.number = c.number;
        row.action = 75;
        // Deliberately not the selected strip: the resolved target below is 12, so an encoder row
        // follows the selection and ignores its own target.
        row.target = 40;

        const auto e = console.effectiveMapping (row);
        EXPECT_EQ (e.action, c.action) << "CC " << c.number;
        EXPECT_EQ (console.mappingTarget (row), 12) << "CC " << c.number;

        if (c.action == 37)
        {
            EXPECT_EQ (e.parameter, c.parameter) << "CC " << c.number;
            EXPECT_EQ (e.slot, 5);
        }
        else
        {
            EXPECT_EQ (e.target, c.target);
        }
    }
}

// The tick rewrites the selected label only for a new selection or a rename
// of the selected strip: a DCA named there by the surface or for renaming
// stays through any number of ticks.
TEST_F (MidiDispatch, ADcaInTheSelectedLabelStaysUntilTheSelectionOrItsNameChanges)
{
    m.strips[4].name = "Kick";
    m.strips[7].name = "Snare";
    m.dcas[2].name = "Drums";
    m.dcas[5].name = "Vocals";
    // Target 101 is DCA index 101 - 99 = 2, and action 7 selects it.
    useRows ("[" + midiRow (2, 1, 30, 101, 7) + "]");
    ASSERT_TRUE (connect());
    console.selectChannel (4);
    tickAt (960.0); // the surface's bank follows the selection first
    tickAt (1000.0);

    const auto label = [this] { return console.getSelectedLabel().getText(); };
    // Ten ticks 40 ms apart, long enough for a tick that rewrites the label without cause to be
    // caught. The start times in this test keep rising, so the clock does not run backwards.
    const auto ticks = [this] (double from)
    {
        for (int i = 0; i < 10; ++i)
            tickAt (from + 40.0 * i);
    };

    play (noteOn (1, 30));
    play (noteOff (1, 30));
    EXPECT_EQ (console.midi.midiSelectedDca, 2);
    EXPECT_EQ (label(), "SELECTED\nDrums");
    ticks (1040.0);
    EXPECT_EQ (label(), "SELECTED\nDrums") << "after ticks, the surface's Select on a DCA";

    console.selectDcaRename (5);
    EXPECT_EQ (label(), "SELECTED\nVocals");
    ticks (1500.0);
    EXPECT_EQ (label(), "SELECTED\nVocals") << "after ticks, the DCA chosen for renaming";

    // A rename of the selected strip elsewhere still shows, and so does a
    // selection made elsewhere.
    m.strips[4].name = "Kick In";
    ticks (2000.0);
    EXPECT_EQ (label(), "SELECTED\nKick In");
    // Puts the DCA's name back first, so that the strip's name below can only come from the new
    // selection.
    play (noteOn (1, 30));
    ASSERT_EQ (label(), "SELECTED\nDrums");
    // Written straight into the model, past selectChannel, so the tick has to notice the change on
    // its own.
    m.selectedStrip = 7;
    tickAt (2500.0);
    EXPECT_EQ (label(), "SELECTED\nSnare");
}
