// The MIDI mapping table page. Message thread.

#include "ui/midi/GenericMidiTablePage.h"

#include "midi/MidiMappingFiles.h"
#include "ui/text/Dialogs.h"
#include "ui/text/PopupMenus.h"

namespace nativeUI
{

namespace
{
constexpr int pageWidth = 1120;
constexpr int pageHeight = 700;
constexpr int rowHeight = 26;

// Indexed by a row's mode, 0-4, in the same order as menu entries 1-5 in showMenu. Modes from 2 up
// are the relative ones, which refreshMidiFeedback treats differently.
const char* const modeNames[] = {"Pickup", "Absolute", "Signed bit", "Twos complement", "Offset 64"};

// Heading and width of one column position in both tables: the upper describes the MIDI side of a
// mapping, the lower the mixer side.
struct Column
{
    const char* upper;
    int upperWidth;
    const char* lower;
    int lowerWidth;
};

// The position here fixes the column id, k + 1. cellText, edit, showMenu and applyMenuChoice all
// test these ids, so a reordered column must be changed there as well.
constexpr Column columns[] = {{"Control Name", 130, "Control Name", 140},  {"MIDI Status", 180, "Device", 140},
                              {"Channel", 130, "Channel / Category", 140}, {"Address", 130, "Value / Action", 190},
                              {"Max Value", 130, "Slot / Parameter", 140}, {"Mode / Feedback", 130, "Flags", 140}};
} // namespace

// Serves both tables; lowerSide tells which half of a mapping it shows. It holds no rows of its
// own but reads the console's live table, so both halves describe the same data.
class Console::GenericMidiTablePage::Model final : public juce::TableListBoxModel
{
public:
    Model (GenericMidiTablePage& p, bool lower) : page (p), lowerSide (lower) {}

    int getNumRows() override { return (int)page.console.midi.genericMappings.rows.size(); }

    void paintRowBackground (juce::Graphics& g, int row, int, int, bool selected) override
    {
        g.fillAll (selected ? juce::Colour (0xff177789) : (row % 2 != 0 ? juce::Colour (0xff202c32) : juce::Colour (0xff182329)));
    }

    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool) override
    {
        g.setColour (juce::Colours::white);
        g.setFont (13.0f);
        g.drawText (page.cellText (row, column, lowerSide), 5, 0, width - 10, height, juce::Justification::centredLeft, true);
    }

    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override { page.edit (row, column, lowerSide); }

    // Passes the selection on to the page, which mirrors it in the other table. A cleared
    // selection arrives as -1 and is dropped by the range check in selectRow.
    void selectedRowsChanged (int lastRowSelected) override { page.selectRow (lastRowSelected); }

private:
    GenericMidiTablePage& page;
    const bool lowerSide;
};

// The tables need their models before refresh can fill them, and the size comes last so that
// resized finds the children in place.
Console::GenericMidiTablePage::GenericMidiTablePage (Console& c) : console (c)
{
    build();
    refresh();
    startTimerHz (10);
    setSize (pageWidth, pageHeight);
}

// The tables hold plain pointers to the models, so they are detached first; after that the order
// in which the members are destroyed does not matter.
Console::GenericMidiTablePage::~GenericMidiTablePage()
{
    upperTable.setModel (nullptr);
    lowerTable.setModel (nullptr);
}

void Console::GenericMidiTablePage::build()
{
    upperModel = std::make_unique<Model> (*this, false);
    lowerModel = std::make_unique<Model> (*this, true);

    for (auto* table : {&upperTable, &lowerTable})
    {
        const bool lower = table == &lowerTable;
        table->setModel (lower ? lowerModel.get() : upperModel.get());
        table->setRowHeight (rowHeight);

        // Column ids start at 1, since the JUCE header does not accept 0. The last two arguments
        // set a minimum width of 30 and no maximum.
        for (int k = 0; k < 6; ++k)
            table->getHeader().addColumn (lower ? columns[k].lower : columns[k].upper, k + 1,
                                          lower ? columns[k].lowerWidth : columns[k].upperWidth, 30, -1);

        addAndMakeVisible (*table);
    }

    for (auto* b : {&portsButton, &addButton, &deleteButton, &editMidiButton, &editFunctionButton, &importButton, &exportButton,
                    &templateButton, &advancedButton, &encodersButton})
        addAndMakeVisible (*b);

    addAndMakeVisible (learnToggle);
    statusLabel.setName ("status");
    hintLabel.setName ("hint");
    hintLabel.setText ("Double-click a cell to edit. Upper and lower rows describe the same control.", juce::dontSendNotification);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (hintLabel);

    auto& surface = console.midiSurface;
    statusLabel.setText ("RX " + juce::String ((juce::int64)surface.receivedCount) + " / " +
                             (surface.input != nullptr ? "INPUT connected" : "INPUT disconnected") + " / " +
                             (surface.output != nullptr ? "OUTPUT connected" : "OUTPUT disconnected"),
                         juce::dontSendNotification);
    // Marks the current count as shown, so the timer leaves this connection text standing until
    // another message arrives.
    shownCount = surface.receivedCount;

    // Opening another page can remove this one along with the button whose click is still running,
    // so the call is posted instead of made here.
    portsButton.onClick = [this] { later ([] (Console& c) { c.showMidiSurface(); }); };
    advancedButton.onClick = [this] { later ([] (Console& c) { c.showGenericMidiAdvanced(); }); };
    addButton.onClick = [this] { addRow(); };
    deleteButton.onClick = [this] { deleteRow(); };
    // The edit buttons open the same menus as a double-click: the status type in the upper table,
    // the action in the lower one. Without a valid selection, edit returns at once.
    editMidiButton.onClick = [this] { edit (selectedRow, 2, false); };
    editFunctionButton.onClick = [this] { edit (selectedRow, 4, true); };
    importButton.onClick = [this] { importFile(); };
    exportButton.onClick = [this] { exportFile(); };
    templateButton.onClick = [this]
    {
        // True replaces the whole table with the template, so the user's own rows go;
        // installXTouchTemplate makes a backup first. On failure the rows are unchanged and need
        // no refresh.
        if (console.installXTouchTemplate (true))
            refresh();
        else
            statusLabel.setText ("Template backup/save failed", juce::dontSendNotification);
    };
    encodersButton.onClick = [this]
    {
        juce::String failure;
        const bool ok = console.installSelectedEncoders (&failure);
        refresh();
        // Written after the refresh and for both outcomes; failure holds the reason only when the
        // installation was refused.
        statusLabel.setText (ok ? "Saved: CC16 HA / CC17 TRIM / CC18 PAN -> SELECTED. LCD enabled. Other mappings retained." : failure,
                             juce::dontSendNotification);
    };
    learnToggle.onClick = [this] { toggleLearn(); };
}

juce::String Console::GenericMidiTablePage::targetLabel (const Console& c, int target)
{
    return c.midiTargetLabel (target);
}

// Produces the text of one cell from the live row. Column 1 is the same in both tables; the others
// depend on the side.
juce::String Console::GenericMidiTablePage::cellText (int row, int column, bool lowerSide) const
{
    const auto& rows = console.midi.genericMappings.rows;

    // A table may still ask for a row that was just removed, before updateContent has told it the
    // new count.
    if (!juce::isPositiveAndBelow (row, (int)rows.size()))
        return {};

    const auto& r = rows[(size_t)row];

    if (column == 1)
        return r.name;

    if (lowerSide)
    {
        switch (column)
        {
        case 2:
            return "KORVAN Mixer";
        case 3:
            return targetLabel (console, r.target);
        case 4:
            return Console::actionName (r.action);
        case 5:
            // Slots are shown from 1 but stored from 0, while parameters are shown as stored: slot
            // 0 with parameter 3 reads "1 / 3".
            return juce::String (r.slot + 1) + " / " + juce::String (r.parameter);
        case 6:
            return juce::String (r.button == 1 ? "Hold" : "Toggle") + (r.feedback != 0 ? " / LED" : "") + (r.invert ? " / Reverse" : "");
        default:
            return {};
        }
    }

    switch (column)
    {
    case 2:
        return r.type == 1 ? "Controller (CC)" : r.type == 2 ? "Note" : "Pitch Bend";
    case 3:
        return juce::String (r.channel);
    case 4:
        return juce::String (r.number);
    case 5:
        // The maximum follows from the message type alone, which is why edit shows a hint for this
        // column and changes nothing.
        return r.type == 3 ? "16383" : "127";
    case 6:
        // The range check keeps a mode outside 0-4 from reading past modeNames; such a row shows
        // no mode name.
        return juce::String (juce::isPositiveAndBelow (r.mode, 5) ? modeNames[r.mode] : "") + (r.feedback != 0 ? " / TX" : " / RX only");
    default:
        return {};
    }
}

// Brings both tables in line with the rows and then restores the selection within the new count.
void Console::GenericMidiTablePage::refresh()
{
    for (auto* table : {&upperTable, &lowerTable})
    {
        table->updateContent();
        table->repaint();
    }

    const int n = (int)console.midi.genericMappings.rows.size();

    if (n > 0)
        selectRow (juce::jlimit (0, n - 1, selectedRow));
}

// Keeps one selection for both tables and remembers it for the buttons. Rows out of range are
// ignored, so selectedRow keeps its last good value.
void Console::GenericMidiTablePage::selectRow (int row)
{
    if (selecting || !juce::isPositiveAndBelow (row, (int)console.midi.genericMappings.rows.size()))
        return;

    // Selecting a row in a table calls back through selectedRowsChanged into this method. The flag
    // stops that second entry and is reset on leaving.
    const juce::ScopedValueSetter<bool> guard (selecting, true);
    selectedRow = row;

    for (auto* table : {&upperTable, &lowerTable})
    {
        table->selectRow (row, false, true);
        table->scrollToEnsureRowIsOnscreen (row);
    }
}

// The single way by which edits on this page reach the console. Callers change a copy of the rows
// and hand over the whole list; the console's message is shown either way, and the tables are
// refreshed only when it accepted.
bool Console::GenericMidiTablePage::commitMappings (const std::vector<GenericMidiMapping>& rows)
{
    juce::String message;
    const bool ok = console.commitMidiMappings (rows, message);
    statusLabel.setText (message, juce::dontSendNotification);

    if (ok)
        refresh();

    return ok;
}

// Runs f on a later message. It watches the console and not the page, because the call must still
// go through when the page has been closed by then.
void Console::GenericMidiTablePage::later (std::function<void (Console&)> f)
{
    juce::Component::SafePointer<Console> safe (&console);
    juce::MessageManager::callAsync (
        [safe, f]
        {
            if (auto* c = safe.getComponent())
                f (*c);
        });
}

// Adds a controller row on the first free CC address, searching channel 1 from number 0 upwards,
// then channel 2 and so on. With CC 0 and 1 taken on channel 1, the new row gets number 2.
void Console::GenericMidiTablePage::addRow()
{
    const auto& rows = console.midi.genericMappings.rows;
    int channel = 1, number = 0;
    bool found = false;

    for (int ch = 1; ch <= 16 && !found; ++ch)
        for (int n = 0; n <= 127 && !found; ++n)
        {
            // Only CC rows count as taken: a note with the same channel and number is a different
            // address.
            const bool used = std::any_of (rows.begin(), rows.end(),
                                           [&] (const GenericMidiMapping& r) { return r.type == 1 && r.channel == ch && r.number == n; });

            if (!used)
            {
                channel = ch;
                number = n;
                found = true;
            }
        }

    GenericMidiMapping row;
    row.type = 1;
    row.channel = channel;
    row.number = number;
    row.name = "Control " + juce::String ((int)rows.size() + 1);
    // The new row starts as a mute control, action 3, with its LED feedback switched on.
    row.target = 107;
    row.action = 3;
    row.feedback = 1;

    auto next = rows;
    next.push_back (row);

    if (commitMappings (next))
        selectRow ((int)console.midi.genericMappings.rows.size() - 1);
}

void Console::GenericMidiTablePage::deleteRow()
{
    auto rows = console.midi.genericMappings.rows;

    if (!juce::isPositiveAndBelow (selectedRow, (int)rows.size()))
        return;

    // Erased from the copy, so a refused commit leaves the live table as it was. On success,
    // refresh moves the selection to a row that still exists.
    rows.erase (rows.begin() + selectedRow);
    commitMappings (rows);
}

// Starts or stops learning for the selected row. The request lives in the console's mapping table,
// not in the page: the row's target and action, and in editRow the row meant to take the address.
void Console::GenericMidiTablePage::toggleLearn()
{
    auto& table = console.midi.genericMappings;

    if (learnToggle.getToggleState())
    {
        // Learning needs both a row to fill and an open input that can deliver a message.
        if (juce::isPositiveAndBelow (selectedRow, (int)table.rows.size()) && console.midiSurface.input != nullptr)
        {
            // Learning works on the generic table, so the console is switched out of MCU mode for
            // it.
            console.midi.midiGeneric = true;
            const auto& r = table.rows[(size_t)selectedRow];
            table.learnTarget = r.target;
            table.learnAction = r.action;
            table.editRow = selectedRow;
        }
        else
        {
            // Put back silently, so the toggle does not claim a learn that never began.
            learnToggle.setToggleState (false, juce::dontSendNotification);
            statusLabel.setText ("CONNECT MIDI INPUT first", juce::dontSendNotification);
        }

        return;
    }

    // A negative learnTarget means that no learning is going on; timerCallback reads the same
    // value to set the toggle.
    table.learnTarget = -1;
    table.editRow = -1;
}

// Dialogs and menus answer later, when a deletion, import or learn may have moved the rows. The
// index and the name seen at the start must both still fit, or the answer is dropped.
bool Console::GenericMidiTablePage::rowStillMatches (int row, const juce::String& keptName) const
{
    const auto& rows = console.midi.genericMappings.rows;
    return juce::isPositiveAndBelow (row, (int)rows.size()) && rows[(size_t)row].name == keptName;
}

// Sends a cell to the editor that suits it: text fields for the name and for slot with parameter,
// a hint for the fixed maximum, a menu for the rest.
void Console::GenericMidiTablePage::edit (int row, int column, bool lowerSide)
{
    if (!juce::isPositiveAndBelow (row, (int)console.midi.genericMappings.rows.size()))
        return;

    selectRow (row);
    // A copy, because a reference into the vector could dangle once the table is replaced.
    const auto kept = console.midi.genericMappings.rows[(size_t)row];

    if (column == 1 || (column == 5 && lowerSide))
    {
        FieldsRequest request;
        request.title = "Edit MIDI mapping";
        request.message = column == 1 ? "Control name" : "Rack slot (1-8) and parameter index (0-based)";
        request.fieldNames.add ("value");
        request.texts.add (column == 1 ? kept.name : juce::String (kept.slot + 1));

        // Here column 5 can only be the lower table's slot and parameter cell; the upper one was
        // excluded above.
        if (column == 5)
        {
            request.fieldNames.add ("parameter");
            request.texts.add (juce::String (kept.parameter));
        }

        request.buttons = {"SAVE", "CANCEL"};
        juce::Component::SafePointer<GenericMidiTablePage> safe (this);

        Dialogs::askFields (request,
                            [safe, row, column, keptName = kept.name] (int result, const juce::StringArray& texts)
                            {
                                auto* page = safe.getComponent();

                                // Result 1 is SAVE, the first button. The page itself may also
                                // have been closed while the dialog was open.
                                if (result != 1 || page == nullptr || !page->rowStillMatches (row, keptName))
                                    return;

                                // Starts from the rows as they are now, not as they were when the
                                // dialog opened, so changes made to other rows meanwhile survive.
                                auto rows = page->console.midi.genericMappings.rows;
                                auto& r = rows[(size_t)row];

                                if (column == 1)
                                {
                                    r.name = texts[0].substring (0, 80);
                                }
                                else
                                {
                                    // Back to the stored count from 0: an entered 3 becomes slot
                                    // 2. The parameter is already counted from 0.
                                    r.slot = texts[0].getIntValue() - 1;
                                    r.parameter = texts[1].getIntValue();
                                }

                                page->commitMappings (rows);
                            });
        return;
    }

    if (column == 5 && !lowerSide)
    {
        statusLabel.setText ("MIDI range: CC/Note 0-127, Pitch Bend 0-16383", juce::dontSendNotification);
        return;
    }

    showMenu (row, column, lowerSide, kept);
}

// Offers the choices for one cell and passes the result to applyMenuChoice, which must decode the
// ids in the same way. A closed menu returns 0, so no entry may use that id.
void Console::GenericMidiTablePage::showMenu (int row, int column, bool lowerSide, const GenericMidiMapping& kept)
{
    juce::PopupMenu menu;

    if (lowerSide && column == 3)
    {
        // Targets start at 0, so their ids are shifted by one: target 0 has id 1, target 115 has
        // id 116.
        for (int t = 0; t <= 115; ++t)
            menu.addItem (t + 1, targetLabel (console, t));
    }
    else if (lowerSide && (column == 2 || column == 4))
    {
        // Action numbers start at 1 and serve as ids directly. The gap between 82 and 100 is left
        // out of the menu.
        for (int a = 1; a <= 82; ++a)
            menu.addItem (a, Console::actionName (a));

        for (int a = 100; a <= 110; ++a)
            menu.addItem (a, Console::actionName (a));
    }
    else if (!lowerSide && column == 2)
    {
        menu.addItem (1, "Controller / CC");
        menu.addItem (2, "Note");
        menu.addItem (3, "Pitch Bend");
    }
    else if (!lowerSide && column == 3)
    {
        for (int ch = 1; ch <= 16; ++ch)
            menu.addItem (ch, juce::String (ch));
    }
    else if (!lowerSide && column == 4)
    {
        // Shifted by one like the targets, so that number 0 can be chosen.
        for (int n = 0; n <= 127; ++n)
            menu.addItem (n + 1, juce::String (n));
    }
    else
    {
        // One menu for the last column of both tables, editing four fields of the row. Each field
        // has its own band of ids: 1-5 mode, 10-12 feedback, 20-21 button, 30-31 direction.
        menu.addItem (1, "Pickup");
        menu.addItem (2, "Absolute immediate");
        menu.addItem (3, "Relative signed bit");
        menu.addItem (4, "Relative twos complement");
        menu.addItem (5, "Relative offset 64");
        menu.addSeparator();
        menu.addItem (10, "Feedback OFF");
        menu.addItem (11, "Feedback ON / LED + motor");
        menu.addItem (12, "MCU encoder ring");
        menu.addItem (20, "Button Toggle");
        menu.addItem (21, "Button Hold");
        menu.addItem (30, "Normal direction");
        menu.addItem (31, "Reverse direction");
    }

    juce::Component::SafePointer<GenericMidiTablePage> safe (this);
    PopupMenus::show (menu, juce::PopupMenu::Options(),
                      [safe, row, column, lowerSide, keptName = kept.name] (int result)
                      {
                          if (auto* page = safe.getComponent(); page != nullptr && result > 0)
                              page->applyMenuChoice (row, column, lowerSide, keptName, result);
                      });
}

// Turns a menu id back into a field value, testing side and column in the same way as showMenu. In
// the shared menu the id's band decides: 5 sets mode 4, 12 sets feedback 2, 31 sets invert. Ids
// outside the bands change nothing.
void Console::GenericMidiTablePage::applyMenuChoice (int row, int column, bool lowerSide, const juce::String& keptName, int r)
{
    if (!rowStillMatches (row, keptName))
        return;

    auto rows = console.midi.genericMappings.rows;
    auto& m = rows[(size_t)row];

    if (lowerSide && (column == 2 || column == 4))
        m.action = r;
    else if (lowerSide && column == 3)
        m.target = r - 1;
    else if (!lowerSide && column == 2)
    {
        m.type = r;

        // Pitch bend is addressed by channel alone, so the number is set to a fixed 0.
        if (r == 3)
            m.number = 0;

        // The relative modes describe controller steps. A note or pitch bend row therefore falls
        // back to mode 0, Pickup.
        if (r == 2 || r == 3)
            m.mode = 0;
    }
    else if (!lowerSide && column == 3)
        m.channel = r;
    else if (!lowerSide && column == 4)
        m.number = r - 1;
    else if (r <= 5)
        m.mode = r - 1;
    else if (r >= 10 && r <= 12)
        m.feedback = r - 10;
    else if (r == 20 || r == 21)
        m.button = r - 20;
    else if (r == 30 || r == 31)
        m.invert = r == 31;
    else
        return;

    commitMappings (rows);
}

// Replaces the whole table with the rows of a file; nothing is merged. The dialog runs
// asynchronously, so the chooser is a member and outlives this call.
void Console::GenericMidiTablePage::importFile()
{
    chooser = std::make_unique<ConsoleFileChooser> (
        "Import MIDI", MidiMappingFiles::defaultExportFile (console.midi.mappingFilesFolder).getParentDirectory(), "*.json",
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    juce::Component::SafePointer<GenericMidiTablePage> safe (this);
    chooser->launch (
        [safe] (const juce::File& file)
        {
            auto* page = safe.getComponent();

            // A cancelled dialog ends here too, as it yields no existing file.
            if (page == nullptr || !file.existsAsFile())
                return;

            // Remembered before the file is read, so the next dialog opens in this folder even if
            // the file proves invalid.
            page->console.midi.mappingFilesFolder = file.getParentDirectory();
            const auto rows = MidiMappingFiles::readRows (file);

            if (!rows)
            {
                page->statusLabel.setText ("Invalid mapping file", juce::dontSendNotification);
                return;
            }

            page->commitMappings (*rows);
        });
}

// Same pattern as the import: the chooser member lives on while its dialog is open, and the safe
// pointer covers a page closed meanwhile.
void Console::GenericMidiTablePage::exportFile()
{
    chooser = std::make_unique<ConsoleFileChooser> ("Export MIDI", MidiMappingFiles::defaultExportFile (console.midi.mappingFilesFolder),
                                                    "*.json",
                                                    juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                                        juce::FileBrowserComponent::warnAboutOverwriting);
    juce::Component::SafePointer<GenericMidiTablePage> safe (this);
    chooser->launch (
        [safe] (const juce::File& file)
        {
            auto* page = safe.getComponent();

            // An empty File means that the dialog was cancelled. Unlike the import, the file need
            // not exist yet.
            if (page == nullptr || file == juce::File())
                return;

            page->console.midi.mappingFilesFolder = file.getParentDirectory();
            page->statusLabel.setText (page->console.exportMidiMappings (file), juce::dontSendNotification);
        });
}

void Console::GenericMidiTablePage::timerCallback()
{
    // Learning can end outside this page, so the toggle follows the table's state. Without
    // notification, the change does not run toggleLearn again.
    learnToggle.setToggleState (console.midi.genericMappings.learnTarget >= 0, juce::dontSendNotification);
    const auto& surface = console.midiSurface;

    // Only new input triggers the redraw, which also shows a row changed by learning. Until then
    // the last status message stays readable.
    if (surface.receivedCount != shownCount)
    {
        shownCount = surface.receivedCount;
        statusLabel.setText ("RX " + juce::String ((juce::int64)shownCount) + " / " + surface.lastDescription, juce::dontSendNotification);
        refresh();
    }
}

// Cuts the area from the outside in, so the order of the cuts decides the layout: buttons, hint
// and status first, then the side column, and the tables share the rest.
void Console::GenericMidiTablePage::resized()
{
    auto area = getLocalBounds().reduced (10);

    auto top = area.removeFromTop (38);
    portsButton.setBounds (top.removeFromLeft (std::min (200, top.getWidth())));
    templateButton.setBounds (top.removeFromLeft (std::min (220, top.getWidth())));
    advancedButton.setBounds (top.removeFromLeft (std::min (140, top.getWidth())));
    // Takes what the three fixed widths leave: at the full page width, 1100 - 560 = 540.
    encodersButton.setBounds (top);

    hintLabel.setBounds (area.removeFromTop (std::min (30, area.getHeight())));
    area.removeFromTop (10);
    statusLabel.setBounds (area.removeFromBottom (std::min (32, area.getHeight())));

    auto column = area.removeFromRight (std::min (165, area.getWidth()));

    for (auto* b : {&importButton, &exportButton, &addButton, &deleteButton, &editMidiButton, &editFunctionButton})
        b->setBounds (column.removeFromTop (36).reduced (3));

    learnToggle.setBounds (column.removeFromTop (std::min (48, column.getHeight())));

    // At the page's own height of 700, 570 pixels remain here, so each table gets 285 before its 3
    // pixel margin.
    upperTable.setBounds (area.removeFromTop (area.getHeight() / 2).reduced (3));
    lowerTable.setBounds (area.reduced (3));
}

} // namespace nativeUI
