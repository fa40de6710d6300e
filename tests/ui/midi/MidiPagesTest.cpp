// The MIDI pages in the console's page window on the test display: their
// texts, columns and sizes through the component tree, what their controls
// do to the console's table, flags, surface and settings file, and a
// screenshot of each among the test artefacts.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "MidiConsoleFixture.h"
#include "TestSupport.h"
#include "ui/midi/GenericMidiTablePage.h"
#include "ui/widgets/RoutePanel.h"
#include "ui/pages/RoutingDialog.h"

namespace
{
using velktest::findIn;
using velktest::XTouchConsoleTest;
using TablePage = nativeUI::Console::GenericMidiTablePage;

// Answers the console's text-field boxes; a test reads the request and answers.
class FieldsRecorder
{
public:
    // Swaps in a presenter that shows no box: it stores the request and its callback until
    // answer() is called. The lambda holds this object's address, so the destructor has to put the
    // previous presenter back.
    FieldsRecorder()
    {
        previous = nativeUI::Dialogs::setFieldsPresenter (
            [this] (const nativeUI::FieldsRequest& request, std::function<void (int, const juce::StringArray&)> onResult)
            {
                requests.push_back (request);
                pending.push_back (std::move (onResult));
            });
    }

    ~FieldsRecorder() { nativeUI::Dialogs::setFieldsPresenter (std::move (previous)); }

    // Answers the oldest box still open. The callback is moved out and its entry erased before it
    // runs, so a callback that opens another box can append to the list without disturbing this
    // call. At least one box must be pending.
    void answer (int result, const juce::StringArray& texts)
    {
        auto callback = std::move (pending.front());
        pending.erase (pending.begin());
        callback (result, texts);
    }

    // Requests stay listed after they are answered, unlike the callbacks in pending, so a test can
    // still read the title and fields of an earlier box by its index.
    std::vector<nativeUI::FieldsRequest> requests;
    std::vector<std::function<void (int, const juce::StringArray&)>> pending;

private:
    nativeUI::Dialogs::FieldsPresenter previous;
};

// Each test opens a page through the console and works on the live components. The accessors look
// the page up on every call, so they follow the window when a test opens a page again, but they
// need a page to be open.
class MidiPages : public XTouchConsoleTest
{
protected:
    void SetUp() override
    {
        XTouchConsoleTest::SetUp();
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no page is opened
        // without a display.
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
    }

    juce::Component& page() { return *console.getPageWindow()->getContentComponent(); }
    juce::String title() { return console.getPageWindow()->getName(); }
    // The cast is to a reference, so a window showing some other page throws std::bad_cast instead
    // of yielding a null pointer.
    TablePage& table() { return dynamic_cast<TablePage&> (page()); }
    nativeUI::RoutePanel& panel() { return dynamic_cast<nativeUI::RoutePanel&> (page()); }

    juce::TextButton& button (const juce::String& text)
    {
        auto* b = findIn<juce::TextButton> (page(), [&] (juce::TextButton& c) { return c.getButtonText() == text; });
        EXPECT_NE (b, nullptr) << text;
        return *b;
    }

    // Finds a component by type and component name, not by its visible text; button() is the one
    // that goes by text.
    template <typename Type> Type& named (const juce::String& name)
    {
        auto* c = findIn<Type> (page(), [&] (Type& t) { return t.getName() == name; });
        EXPECT_NE (c, nullptr) << name;
        return *c;
    }

    // triggerClick() only posts the click, so the message loop has to run before its effect can be
    // checked; the 60 ms of pumping does that.
    void click (const juce::String& text)
    {
        button (text).triggerClick();
        velktest::pump (60);
    }

    // Finds the window by its title, so it must be on the display first, for which it allows 10 s.
    // The size check catches an empty or missing picture but does not compare its contents.
    void shoot (const juce::String& fileName)
    {
        ASSERT_TRUE (velktest::waitForWindow (title(), 10000)) << title();
        const auto id = velktest::findWindow (title());
        EXPECT_GT (velktest::paintedScreenshot (id, fileName).getSize(), 1000) << fileName;
    }

    // Target 107 is what the table page shows as "Selected channel". Tests that need a fixed strip
    // or a bank strip overwrite the target afterwards.
    static GenericMidiMapping row (int type, int channel, int number, int action, const juce::String& name)
    {
        return velktest::mappingRow (type, channel, number, 107, action, name);
    }

    // Being a member, the recorder is installed before SetUp() runs and stays until the fixture is
    // destroyed, so any text-field box opened in between lands here.
    FieldsRecorder fields;
};
} // namespace

TEST_F (MidiPages, theTablePageShowsBothSidesWithTheirColumnsTextsAndRowColours)
{
    // The slot is stored from 0 and shown from 1, the parameter is shown as stored: slot 2 with
    // parameter 12 reads "3 / 12". Target 110 reads "Bank strip 3", and feedback 0 reads "RX
    // only".
    auto slotRow = row (1, 3, 7, 37, "Drive");
    slotRow.slot = 2;
    slotRow.parameter = 12;
    slotRow.mode = 4;
    slotRow.feedback = 0;
    slotRow.target = 110;
    // One row that lights up all three flags: button 1 gives "Hold", feedback 1 gives "LED" and
    // invert gives "Reverse". Its mode keeps the default, which the upper table shows as "Pickup".
    auto holdRow = row (2, 1, 9, 3, "Hold mute");
    holdRow.button = 1;
    holdRow.feedback = 1;
    holdRow.invert = true;
    // Type 3 is Pitch Bend, whose 14-bit value explains the maximum of 16383 where the CC row
    // shows 127. Target 4 is a fixed strip, so its cell shows that strip's own name, "Snare".
    auto fader = row (3, 2, 0, 1, "Fader");
    fader.mode = 1;
    fader.feedback = 1;
    fader.target = 4;
    m.strips[4].name = "Snare";
    console.midi.genericMappings.rows = {slotRow, holdRow, fader};

    console.showGenericMidiTable();
    velktest::pump (60);
    EXPECT_EQ (title(), "GENERIC MIDI / INPUT CONTROLS + KORVAN FUNCTIONS");
    EXPECT_EQ (page().getWidth(), 1120);
    EXPECT_EQ (page().getHeight(), 700);

    auto& p = table();
    const struct
    {
        juce::TableListBox* box;
        const char* name;
        std::vector<std::pair<const char*, int>> columns;
    } tables[] = {
        {&p.getUpperTable(),
         "MIDI controls",
         {{"Control Name", 130}, {"MIDI Status", 180}, {"Channel", 130}, {"Address", 130}, {"Max Value", 130}, {"Mode / Feedback", 130}}},
        {&p.getLowerTable(),
         "KORVAN assignments",
         {{"Control Name", 140},
          {"Device", 140},
          {"Channel / Category", 140},
          {"Value / Action", 190},
          {"Slot / Parameter", 140},
          {"Flags", 140}}}};

    for (const auto& t : tables)
    {
        EXPECT_EQ (t.box->getName(), t.name);
        EXPECT_EQ (t.box->getRowHeight(), 26);
        auto& header = t.box->getHeader();
        ASSERT_EQ (header.getNumColumns (true), 6);

        for (int k = 0; k < 6; ++k)
        {
            // Column ids start at 1 because JUCE does not allow 0 as a column id. The cell texts
            // below use the same numbering, so column 1 is the control name in both tables.
            EXPECT_EQ (header.getColumnIdOfIndex (k, true), k + 1);
            EXPECT_EQ (header.getColumnName (k + 1), t.columns[(size_t)k].first);
            EXPECT_EQ (header.getColumnWidth (k + 1), t.columns[(size_t)k].second);
        }
    }

    // The same row and column pair means different things in the two tables, so lower picks the
    // side: row 0, column 5 is "127" above and "3 / 12" below. The last entry asks for row 3, one
    // past the end, and expects empty text rather than a failure.
    const struct
    {
        int row, column;
        bool lower;
        const char* text;
    } cells[] = {
        {0, 1, false, "Drive"},
        {0, 2, false, "Controller (CC)"},
        {0, 3, false, "3"},
        {0, 4, false, "7"},
        {0, 5, false, "127"},
        {0, 6, false, "Offset 64 / RX only"},
        {0, 2, true, "KORVAN Mixer"},
        {0, 3, true, "Bank strip 3"},
        {0, 4, true, "Plugin Parameter"},
        {0, 5, true, "3 / 12"},
        {0, 6, true, "Toggle"},
        {1, 2, false, "Note"},
        {1, 6, false, "Pickup / TX"},
        {1, 6, true, "Hold / LED / Reverse"},
        {1, 3, true, "Selected channel"},
        {2, 2, false, "Pitch Bend"},
        {2, 5, false, "16383"},
        {2, 6, false, "Absolute / TX"},
        {2, 3, true, "Snare"},
        {2, 4, true, "Fader"},
        {3, 1, false, ""},
    };

    for (const auto& c : cells)
        EXPECT_EQ (p.cellText (c.row, c.column, c.lower), c.text) << c.row << "/" << c.column << (c.lower ? " lower" : " upper");

    // Row colours, read where no text is drawn.
    auto* model = p.getUpperTable().getModel();
    const juce::uint32 expected[] = {0xff177789, 0xff202c32, 0xff182329};

    // Row 1 is painted selected and unselected, then row 2 unselected, which covers the highlight
    // and both alternating shades. The image starts out transparent, so a background that is not
    // painted fails too.
    for (const auto& [rowNumber, selected, colour] :
         {std::tuple{1, true, expected[0]}, std::tuple{1, false, expected[1]}, std::tuple{2, false, expected[2]}})
    {
        juce::Image image (juce::Image::ARGB, 40, 26, true);
        juce::Graphics g (image);
        model->paintRowBackground (g, rowNumber, 40, 26, selected);
        EXPECT_EQ (image.getPixelAt (20, 13).getARGB(), colour) << rowNumber << (selected ? " selected" : "");
    }

    EXPECT_EQ (named<juce::Label> ("status").getText(), "RX 0 / INPUT disconnected / OUTPUT disconnected");
    EXPECT_EQ (named<juce::Label> ("hint").getText(), "Double-click a cell to edit. Upper and lower rows describe the same control.");

    // Selecting in one table selects the same row in the other.
    p.getLowerTable().selectRow (2);
    // The selection was made in the lower table, so the page's own row and the upper table have to
    // follow it without any pumping.
    EXPECT_EQ (p.getSelectedRow(), 2);
    EXPECT_EQ (p.getUpperTable().getSelectedRow(), 2);
    shoot ("midi-table-page.png");
}

TEST_F (MidiPages, addTakesTheFirstFreeControllerAddress)
{
    // All 128 controller numbers of channel 1, so the search finds nothing there and has to go on
    // to channel 2, number 0.
    std::vector<GenericMidiMapping> fullChannel;

    for (int n = 0; n <= 127; ++n)
        fullChannel.push_back (row (1, 1, n, 3, "CC " + juce::String (n)));

    // An address is the message type, channel and number together. That is why the Note on channel
    // 1, number 0 leaves CC 0 free, while two controllers on 0 and 1 push the new row to 2.
    const struct
    {
        const char* what;
        std::vector<GenericMidiMapping> rows;
        int channel, number;
    } cases[] = {
        {"empty table", {}, 1, 0},
        {"a Note on channel 1, number 0 does not block CC 0", {row (2, 1, 0, 3, "Note 0")}, 1, 0},
        {"CC 0 and 1 used", {row (1, 1, 0, 3, "a"), row (1, 1, 1, 3, "b")}, 1, 2},
        {"channel 1 full", fullChannel, 2, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        console.midi.genericMappings.rows = c.rows;
        // The rows were replaced behind the page's back, so the page is opened again for each case
        // before ADD is pressed.
        console.showGenericMidiTable();
        velktest::pump (60);
        click ("ADD");

        const auto& rows = console.midi.genericMappings.rows;
        ASSERT_EQ (rows.size(), c.rows.size() + 1);
        const auto& added = rows.back();
        // The name counts the new row itself: an empty table gives "Control 1", the full channel
        // "Control 129".
        EXPECT_EQ (added.name, "Control " + juce::String ((int)c.rows.size() + 1));
        EXPECT_EQ (added.type, 1);
        EXPECT_EQ (added.channel, c.channel);
        EXPECT_EQ (added.number, c.number);
        EXPECT_EQ (added.target, 107);
        EXPECT_EQ (added.action, 3);
        EXPECT_EQ (added.feedback, 1);
        EXPECT_EQ (table().getSelectedRow(), (int)rows.size() - 1);
        EXPECT_EQ (named<juce::Label> ("status").getText(), "Saved / GENERIC active");
        // ADD leaves the console in generic mode, the mode in which these rows are used.
        EXPECT_TRUE (console.midi.midiGeneric);
    }
}

TEST_F (MidiPages, menusAndBoxesChangeTheirRowUnlessItWasReplacedMeanwhile)
{
    console.midi.genericMappings.rows = {row (1, 1, 5, 3, "Mute A"), row (1, 1, 6, 3, "Mute B")};
    console.showGenericMidiTable();
    velktest::pump (60);
    auto& p = table();

    // The action menu (lower column 4) changes the action.
    p.edit (0, 4, true);
    // The fixture records popup menus instead of showing them, and pick() answers the latest one.
    // Choosing 6 must end up as action 6 in row 0.
    ASSERT_EQ (menus.menus.size(), 1u);
    EXPECT_EQ (menus.menus[0].size(), 82u + 11u);
    EXPECT_EQ (menus.menus[0][22].text, "User Key 8");
    menus.pick (6);
    EXPECT_EQ (console.midi.genericMappings.rows[0].action, 6);

    // A menu answered after its row was replaced does nothing.
    p.edit (1, 4, true);
    // The replacement has the same type, channel, number and action as the row the menu was opened
    // for, and only its name differs. Comparing addresses alone would therefore not notice the
    // change, and action 7 would be written into someone else's row.
    console.midi.genericMappings.rows[1] = row (1, 1, 6, 3, "Someone else");
    menus.pick (7);
    EXPECT_EQ (console.midi.genericMappings.rows[1].action, 3);

    // Slot box: "8" stores slot 7; "0" would store -1 and is refused.
    p.edit (0, 5, true);
    // The first box of this test. Result 1 stands for SAVE, and the texts come back in the order
    // of the field names, slot before parameter.
    ASSERT_EQ (fields.requests.size(), 1u);
    EXPECT_EQ (fields.requests[0].title, "Edit MIDI mapping");
    EXPECT_EQ (fields.requests[0].message, "Rack slot (1-8) and parameter index (0-based)");
    EXPECT_EQ (fields.requests[0].fieldNames, juce::StringArray ({"value", "parameter"}));
    EXPECT_EQ (fields.requests[0].buttons, juce::StringArray ({"SAVE", "CANCEL"}));
    fields.answer (1, {"8", "12"});
    EXPECT_EQ (console.midi.genericMappings.rows[0].slot, 7);
    EXPECT_EQ (console.midi.genericMappings.rows[0].parameter, 12);

    p.edit (0, 5, true);
    // Typing 0 gives 0 - 1 = -1, which is outside the slots, so the row keeps slot 7 from the
    // previous answer and the status line says why.
    fields.answer (1, {"0", "12"});
    EXPECT_EQ (console.midi.genericMappings.rows[0].slot, 7);
    EXPECT_EQ (named<juce::Label> ("status").getText(), "Invalid values or duplicate MIDI address");

    // The Max Value cell has no menu, only the range.
    p.edit (0, 5, false);
    // Still the two action menus from above, so editing this cell opened none. Column 5 of the
    // lower table opens the slot box instead; only the last argument differs.
    EXPECT_EQ (menus.menus.size(), 2u);
    EXPECT_EQ (named<juce::Label> ("status").getText(), "MIDI range: CC/Note 0-127, Pitch Bend 0-16383");

    // A Fader row cannot become a Note row.
    console.midi.genericMappings.rows[0].action = 1;
    // Action 1 is the fader, set directly in the row. Picking type 2, a Note, must be refused, so
    // the row stays a controller.
    p.edit (0, 2, false);
    menus.pick (2);
    EXPECT_EQ (console.midi.genericMappings.rows[0].type, 1);
}

TEST_F (MidiPages, learnNeedsAnOpenInput)
{
    console.midi.genericMappings.rows = {row (1, 1, 5, 3, "Mute A")};
    console.showGenericMidiTable();
    velktest::pump (60);

    // The synchronous notification runs the page's handler before the call returns. With no input
    // open, the handler switches the toggle back off, and learnTarget keeps -1, its idle value.
    table().getLearnToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (table().getLearnToggle().getToggleState());
    EXPECT_EQ (named<juce::Label> ("status").getText(), "CONNECT MIDI INPUT first");
    EXPECT_EQ (console.midi.genericMappings.learnTarget, -1);

    ASSERT_TRUE (connect (true));
    table().getLearnToggle().setToggleState (true, juce::sendNotificationSync);
    // Learning takes its target from the row being edited, here 107 in row 0, so the address that
    // arrives next has a row to go to.
    EXPECT_EQ (console.midi.genericMappings.learnTarget, 107);
    EXPECT_EQ (console.midi.genericMappings.editRow, 0);
}

TEST_F (MidiPages, theSurfacePageConnectsByModeAndSaysSo)
{
    console.showMidiSurface();
    velktest::pump (60);
    EXPECT_EQ (title(), "MIDI CONTROLLER / MCU + MIDI LEARN");

    // The controls are found by their position in the panel, so this order is part of what the
    // test fixes: text, mode, input, output, status, then the four buttons. The size check comes
    // first because the indexing below is unchecked.
    const auto& rows = panel().getRows();
    ASSERT_EQ (rows.size(), 9u);
    EXPECT_EQ (dynamic_cast<juce::Label&> (*rows[0]).getText(),
               "MCU: full X-Touch + LEDs / GENERIC: editable CC, Note, Pitch, relative encoders + feedback");
    auto& mode = dynamic_cast<juce::ComboBox&> (*rows[1]);
    EXPECT_EQ (mode.getItemText (0), "MCU / FULL X-TOUCH + motor + LED");
    EXPECT_EQ (mode.getItemText (1), "GENERIC / custom mapping + feedback");
    EXPECT_EQ (mode.getSelectedId(), 1);
    auto& input = dynamic_cast<juce::ComboBox&> (*rows[2]);
    auto& output = dynamic_cast<juce::ComboBox&> (*rows[3]);
    EXPECT_EQ (input.getTextWhenNothingSelected(), "MIDI INPUT - controller to KORVAN");
    EXPECT_EQ (output.getTextWhenNothingSelected(), "MIDI OUTPUT - motor / LEDs");
    EXPECT_EQ (input.getItemText (0), "Desk in");
    auto& status = dynamic_cast<juce::Label&> (*rows[4]);
    EXPECT_EQ (status.getText(), "DISCONNECTED / 0 mappings");
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*rows[5]).getButtonText(), "CONNECT / MCU ENABLES MOTOR + LED");
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*rows[6]).getButtonText(), "DISCONNECT MIDI CONTROLLER");
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*rows[7]).getButtonText(), "GENERIC MAPPING EDITOR / all controls, modes and feedback");
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*rows[8]).getButtonText(), "X-TOUCH LCD / CUSTOM TOP + CHANNEL NAME BELOW");
    shoot ("midi-surface-page.png");

    auto connectButton = [&]
    {
        dynamic_cast<juce::TextButton&> (*rows[5]).triggerClick();
        velktest::pump (60);
    };

    // MCU needs both ports.
    input.setSelectedId (1, juce::dontSendNotification);
    connectButton();
    EXPECT_EQ (status.getText(), "Select INPUT; MCU also requires OUTPUT");
    // The refusal has to come before any port is opened, not after the input was opened and closed
    // again.
    EXPECT_EQ (devices.openPortCount ("in-1"), 0);

    output.setSelectedId (1, juce::dontSendNotification);
    connectButton();
    EXPECT_EQ (status.getText(), "CONNECTED MCU / motors enabled; touch fader before moving");
    EXPECT_EQ (devices.openPortCount ("in-1"), 1);
    EXPECT_EQ (devices.openPortCount ("out-1"), 1);
    EXPECT_TRUE (console.midiConfigFile().existsAsFile());

    // A mode change closes the ports at once.
    mode.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (status.getText(), "Mode changed / CONNECT again");
    EXPECT_EQ (devices.openPortCount ("in-1"), 0);
    EXPECT_EQ (devices.openPortCount ("out-1"), 0);
    EXPECT_TRUE (console.midi.midiGeneric);

    // GENERIC connects an input alone.
    output.setSelectedId (0, juce::dontSendNotification);
    connectButton();
    EXPECT_EQ (status.getText(), "CONNECTED INPUT ONLY / select OUTPUT for LED + motor feedback");
    EXPECT_EQ (devices.openPortCount ("in-1"), 1);

    output.setSelectedId (1, juce::dontSendNotification);
    connectButton();
    EXPECT_EQ (status.getText(), "CONNECTED GENERIC / feedback OUTPUT ready");

    dynamic_cast<juce::TextButton&> (*rows[6]).triggerClick();
    velktest::pump (60);
    EXPECT_EQ (status.getText(), "DISCONNECTED");
    EXPECT_EQ (devices.openPortCount ("in-1"), 0);

    // An output that fails to open leaves nothing open.
    devices.unplugOutput ("out-1");
    connectButton();
    EXPECT_EQ (status.getText(), "Cannot open MIDI ports. Close other applications using these ports.");
    EXPECT_EQ (devices.openPortCount ("in-1"), 0);
}

// Only a connection that opened is remembered: a failed CONNECT leaves the
// settings file as it was, and writes none where there was none.
TEST_F (MidiPages, aConnectThatFailsSavesNothing)
{
    console.showMidiSurface();
    velktest::pump (60);
    const auto& rows = panel().getRows();
    ASSERT_EQ (rows.size(), 9u);
    auto& mode = dynamic_cast<juce::ComboBox&> (*rows[1]);
    auto& input = dynamic_cast<juce::ComboBox&> (*rows[2]);
    auto& output = dynamic_cast<juce::ComboBox&> (*rows[3]);
    auto& status = dynamic_cast<juce::Label&> (*rows[4]);
    const auto file = console.midiConfigFile();
    const juce::String failed ("Cannot open MIDI ports. Close other applications using these ports.");

    auto connectButton = [&]
    {
        dynamic_cast<juce::TextButton&> (*rows[5]).triggerClick();
        velktest::pump (60);
    };

    // The output listed on the page is gone when CONNECT is pressed.
    input.setSelectedId (1, juce::dontSendNotification);
    output.setSelectedId (1, juce::dontSendNotification);
    devices.unplugOutput ("out-1");
    connectButton();
    ASSERT_EQ (status.getText(), failed);
    // SetUp() deletes the data folder, so a file found here could only come from the failed
    // attempt.
    EXPECT_FALSE (file.exists()) << "a failed first CONNECT wrote the settings";

    // A working MCU connection is saved; a mode change and a failed CONNECT in
    // the new mode leave that file unchanged.
    devices.plugOutput ("Desk out", "out-1");
    connectButton();
    ASSERT_EQ (status.getText(), "CONNECTED MCU / motors enabled; touch fader before moving");
    ASSERT_TRUE (file.existsAsFile());
    // The whole text is kept, so the comparison at the end notices any rewrite that changes a
    // value, including the new mode.
    const auto kept = file.loadFileAsString();

    // From here the console runs in generic mode while the file still describes the MCU
    // connection. They may differ until a CONNECT succeeds.
    mode.setSelectedId (2, juce::sendNotificationSync);
    devices.unplugOutput ("out-1");
    connectButton();
    ASSERT_EQ (status.getText(), failed);
    EXPECT_EQ (file.loadFileAsString(), kept) << "a failed CONNECT replaced the saved settings";
}

TEST_F (MidiPages, theLcdPageStoresPrintableTextWithoutTrailingSpaces)
{
    console.showMidiLcdEditor();
    velktest::pump (60);
    EXPECT_EQ (title(), "X-TOUCH LCD TEXT");
    EXPECT_EQ (named<juce::Label> ("info").getText(),
               "TOP: fixed custom text per physical strip (7 ASCII characters). BOTTOM: channel name follows bank/layer.");
    EXPECT_EQ (named<juce::Label> ("label 3").getText(), "LCD 3 / TOP");

    // The literal is split because a hex escape takes in every hex digit that follows, and the "c"
    // of "ck" is one. The two UTF-8 bytes form one character, so they become a single question
    // mark: "K?ck", with the two trailing spaces dropped.
    named<juce::TextEditor> ("lcd 1").setText (juce::String::fromUTF8 ("K\xc3\xbc"
                                                                       "ck  "),
                                               false);
    named<juce::TextEditor> ("lcd 2").setText ("ABCDEF ", false);
    named<juce::TextEditor> ("lcd 3").setText ("Vox", false);
    shoot ("midi-lcd-page.png");
    click ("SAVE LCD TEXT");

    EXPECT_EQ (named<juce::Label> ("status").getText(), "Saved / LCD updated");
    EXPECT_EQ (console.midi.lcdTop[0], "K?ck");
    EXPECT_EQ (console.midi.lcdTop[1], "ABCDEF");
    EXPECT_EQ (console.midi.lcdTop[2], "Vox");
    // Saving the texts also switches the LCD option on, which is what lets generic mode drive the
    // display further down.
    EXPECT_TRUE (console.midi.xTouchDisplay);
    const auto saved = juce::JSON::parse (console.midiConfigFile());
    EXPECT_EQ (saved["lcdTop"][0].toString(), "K?ck");

    // The next pass sends the padded cell.
    ASSERT_TRUE (connect (true));
    // Position 00 is the first cell of the upper line. 4B 3F 63 6B is "K?ck", and three spaces
    // (20) fill it to seven characters, so the padding removed on saving is added again only when
    // sending.
    EXPECT_TRUE (velktest::contains (passAt (now), "F0 00 00 66 14 12 00 4B 3F 63 6B 20 20 20 F7"));

    // A failed save puts the old texts back.
    makeDataFolderReadOnly (true);
    named<juce::TextEditor> ("lcd 1").setText ("New", false);
    click ("SAVE LCD TEXT");
    makeDataFolderReadOnly (false);
    EXPECT_EQ (named<juce::Label> ("status").getText(), "Save failed");
    EXPECT_EQ (console.midi.lcdTop[0], "K?ck");
}

TEST_F (MidiPages, theSecondConsoleOpensThePrimarysPages)
{
    // The second console is given the first as its primary. Its request must open the page in the
    // primary's window, and its own window must be absent or hidden.
    nativeUI::Console second (false, &console);
    second.showMidiSurface();
    velktest::pump (60);
    ASSERT_NE (console.getPageWindow(), nullptr);
    EXPECT_EQ (title(), "MIDI CONTROLLER / MCU + MIDI LEARN");
    EXPECT_TRUE (second.getPageWindow() == nullptr || !second.getPageWindow()->isVisible());
}

TEST_F (MidiPages, theEditorPageEditsAppliesAndRefusesByTheTableRules)
{
    // The second row has no name, so the list falls back to a general label with its address, "2 /
    // MIDI / CH 2 #6". Item 0 is NEW MAPPING, so the item index equals the row's number counted
    // from 1, and its id is one higher.
    console.midi.genericMappings.rows = {row (1, 1, 5, 3, "A"), row (1, 2, 6, 3, ""), row (2, 1, 7, 6, "C")};
    m.selectedStrip = 4;
    console.showGenericMidiAdvanced();
    velktest::pump (60);
    EXPECT_EQ (title(), "GENERIC MIDI / MAPPING EDITOR");
    EXPECT_EQ (page().getWidth(), 960);
    EXPECT_EQ (page().getHeight(), 680);

    auto& rowsList = named<juce::ComboBox> ("MAPPINGS / select a row or NEW");
    EXPECT_EQ (rowsList.getItemText (0), "NEW MAPPING");
    EXPECT_EQ (rowsList.getItemText (2), "2 / MIDI / CH 2 #6");
    EXPECT_EQ (rowsList.getSelectedId(), 1);
    // A new mapping starts on the selected strip: index 4 is id 5, since ids start at 1.
    EXPECT_EQ (named<juce::ComboBox> ("MIXER TARGET / fixed, selected or bank-relative").getSelectedId(), 5);
    EXPECT_EQ (named<juce::ComboBox> ("MIXER FUNCTION").getItemText (0), "FADER / follows Send On Fader");
    EXPECT_EQ (named<juce::Label> ("rx").getText(), "RX / waiting for MIDI input");
    shoot ("midi-editor-page.png");

    // A new row on a free address: item 4 / name, id 5, selected.
    named<juce::TextEditor> ("CONTROL NAME").setText ("Kick mute", false);
    // Id 21 stands for controller number 20, which no row uses.
    named<juce::ComboBox> ("CC / NOTE ADDRESS (Pitch Bend uses 0)").setSelectedId (21, juce::dontSendNotification);
    named<juce::ComboBox> ("MIXER FUNCTION").setSelectedId (3, juce::dontSendNotification);
    click ("APPLY / SAVE MAPPING");
    ASSERT_EQ (console.midi.genericMappings.rows.size(), 4u);
    EXPECT_EQ (console.midi.genericMappings.rows[3].number, 20);
    EXPECT_EQ (rowsList.getItemText (4), "4 / Kick mute");
    EXPECT_EQ (rowsList.getSelectedId(), 5);
    EXPECT_EQ (named<juce::Label> ("status").getText(), "Mapping saved");

    // A new row on a used address is refused.
    rowsList.setSelectedId (1, juce::dontSendNotification);
    named<juce::ComboBox> ("CC / NOTE ADDRESS (Pitch Bend uses 0)").setSelectedId (6, juce::dontSendNotification);
    click ("APPLY / SAVE MAPPING");
    EXPECT_EQ (console.midi.genericMappings.rows.size(), 4u);
    EXPECT_EQ (named<juce::Label> ("status").getText(), "Invalid mapping / duplicate MIDI address or incompatible message");

    // Pitch Bend stores number 0 whatever the address list shows.
    named<juce::ComboBox> ("MESSAGE").setSelectedId (3, juce::dontSendNotification);
    named<juce::ComboBox> ("MIDI CHANNEL").setSelectedId (5, juce::dontSendNotification);
    named<juce::ComboBox> ("MIXER FUNCTION").setSelectedId (1, juce::dontSendNotification);
    click ("APPLY / SAVE MAPPING");
    ASSERT_EQ (console.midi.genericMappings.rows.size(), 5u);
    EXPECT_EQ (console.midi.genericMappings.rows[4].number, 0);

    // LEARN in MCU mode.
    console.midi.midiGeneric = false;
    click ("LEARN MIDI ADDRESS FOR THIS MAPPING");
    EXPECT_EQ (named<juce::Label> ("status").getText(), "Connect GENERIC MIDI first");
    EXPECT_EQ (console.midi.genericMappings.learnTarget, -1);
}
