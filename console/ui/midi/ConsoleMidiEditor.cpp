// The mapping editor page: one row of the generic table edited field by
// field, saved, learned, deleted; the whole table exported, imported or
// filled from the X-Touch template. Message thread.

#include "ui/console/Console.h"

#include "midi/MidiMappingFiles.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/text/ConsoleFileChooser.h"
#include "ui/text/PopupMenus.h"
#include "ui/widgets/RoutePanel.h"

namespace nativeUI
{

namespace
{
constexpr int pageWidth = 960;
constexpr int pageHeight = 680;
constexpr int labelHeight = 26;

// The text for an action id in the function list. The first table is indexed by id - 1, so its
// order must match the action numbers the dispatch switches on: 3 is mute, 4 is PFL. Ids 16-31
// become USER KEY 1-16, and ids not named here fall through to Console::actionName.
juce::String functionText (int id)
{
    static const char* const first[] = {"FADER / follows Send On Fader",
                                        "PAN",
                                        "MUTE",
                                        "PFL / AFL",
                                        "SEND / selected destination",
                                        "TAP TEMPO",
                                        "SELECT CHANNEL",
                                        "BANK PREVIOUS",
                                        "BANK NEXT",
                                        "SEND ON FADER toggle",
                                        "CLEAR SOLO",
                                        "OPEN CHANNEL",
                                        "OPEN SHOW",
                                        "OPEN PATCH",
                                        "OPEN SETUP"};

    if (id >= 1 && id <= 15)
        return first[id - 1];

    if (id >= 16 && id <= 31)
        return "USER KEY " + juce::String (id - 15);

    switch (id)
    {
    case 32:
        return "OPEN METERS";
    case 33:
        return "TRIM / -24 to +24 dB";
    case 34:
        return "POLARITY toggle";
    case 35:
        return "ASSIGN LR toggle";
    case 36:
        return "PLUGIN ON/OFF / rack slot";
    case 37:
        return "PLUGIN PARAMETER / rack slot + parameter index";
    case 80:
        return "GAIN / physical headamp";
    case 81:
        return "PHANTOM +48V / confirm toggle";
    case 82:
        return "ENCODERS: HA GAIN";
    default:
        return Console::actionName (id);
    }
}

// The shown number is one-based, so row 0 without a name reads "1 / MIDI".
juce::String rowItemText (int index, const GenericMidiMapping& r, bool withAddress)
{
    auto text = juce::String (index + 1) + " / " + (r.name.isEmpty() ? juce::String ("MIDI") : r.name);

    if (withAddress)
        text << " / CH " << r.channel << " #" << r.number;

    return text;
}

// The controls of one editor page; the panel owns the components.
struct EditorControls
{
    // Plain pointers into the panel, usable only while the panel exists. The button handlers
    // belong to components of that panel; callbacks that can run later hold a SafePointer instead.
    juce::ComboBox *rows = nullptr, *message = nullptr, *channel = nullptr, *address = nullptr, *target = nullptr, *function = nullptr,
                   *slot = nullptr, *continuous = nullptr, *buttonMode = nullptr, *direction = nullptr, *feedback = nullptr;
    juce::TextEditor *name = nullptr, *parameter = nullptr;
    juce::Label *status = nullptr, *rx = nullptr;
    // Kept here because the chooser answers after the click handler has returned; a local one
    // would be destroyed before the user picks a file.
    std::unique_ptr<ConsoleFileChooser> chooser;

    // Reads the page into a fresh row. A combo box uses id 0 for "nothing selected", so zero-based
    // fields are stored as id - 1, while type, channel and action use the id as it is. The
    // run-time fields keep their defaults, so saving an edited row also resets its pickup and
    // pressed state.
    GenericMidiMapping build() const
    {
        GenericMidiMapping r;
        r.name = name->getText().substring (0, 80);
        r.type = message->getSelectedId();
        r.channel = channel->getSelectedId();
        // Pitch bend has no controller or note number, so the address is forced to 0 whatever the
        // list shows. For the other types note 60 has id 61.
        r.number = r.type == 3 ? 0 : address->getSelectedId() - 1;
        r.target = target->getSelectedId() - 1;
        r.action = function->getSelectedId();
        r.slot = slot->getSelectedId() - 1;
        r.parameter = parameter->getText().getIntValue();
        r.mode = continuous->getSelectedId() - 1;
        r.button = buttonMode->getSelectedId() - 1;
        r.invert = direction->getSelectedId() == 2;
        r.feedback = feedback->getSelectedId() - 1;
        return r;
    }

    // The reverse of build: the same offsets are added back here, so a change to one must be made
    // in the other. Notifications are off, so filling the page triggers no change handlers.
    void show (const GenericMidiMapping& r) const
    {
        const auto q = juce::dontSendNotification;
        name->setText (r.name, false);
        slot->setSelectedId (r.slot + 1, q);
        parameter->setText (juce::String (r.parameter), false);
        message->setSelectedId (r.type, q);
        channel->setSelectedId (r.channel, q);
        address->setSelectedId (r.number + 1, q);
        target->setSelectedId (r.target + 1, q);
        function->setSelectedId (r.action, q);
        continuous->setSelectedId (r.mode + 1, q);
        buttonMode->setSelectedId (r.button + 1, q);
        direction->setSelectedId (r.invert ? 2 : 1, q);
        feedback->setSelectedId (r.feedback + 1, q);
    }

    // The edited row's index, or -1 for NEW MAPPING.
    int editedRow() const { return rows->getSelectedId() >= 2 ? rows->getSelectedId() - 2 : -1; }
};

juce::Label& addLabel (RoutePanel& panel, const juce::String& text)
{
    auto& l = panel.addRow (std::make_unique<juce::Label> (text, text), text, labelHeight);
    l.setJustificationType (juce::Justification::centredLeft);
    // Lets a long caption squeeze to 60 percent of its width before it is cut off.
    l.setMinimumHorizontalScale (0.6f);
    return l;
}

juce::ComboBox& addList (RoutePanel& panel, const juce::String& label)
{
    addLabel (panel, label);
    return panel.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), label);
}

juce::TextEditor& addField (RoutePanel& panel, const juce::String& label)
{
    addLabel (panel, label);
    return panel.addRow (std::make_unique<juce::TextEditor>(), label);
}

// An empty handler is allowed, and the caller can set onClick later through the returned
// reference, as the template button does.
juce::TextButton& addButton (RoutePanel& panel, const juce::String& text, std::function<void()> onClick)
{
    auto& b = panel.addRow (std::make_unique<juce::TextButton> (text), text);
    b.onClick = std::move (onClick);
    return b;
}
} // namespace

void Console::showGenericMidiAdvanced()
{
    // A console that has a host passes the request on, so the page edits the host's mappings and
    // not this console's.
    if (host != nullptr)
    {
        host->showGenericMidiAdvanced();
        return;
    }

    auto* panel = new RoutePanel();
    panel->setSize (pageWidth, pageHeight);
    auto& p = *panel;
    // Shared by the handlers below, which run long after this function has returned.
    auto controls = std::make_shared<EditorControls>();
    auto& c = *controls;
    // Handlers and posted calls check this before they touch the console, which may have been
    // deleted in the meantime.
    juce::Component::SafePointer<Console> safe (this);

    // The table page is opened from the message queue, after the click has finished. Opening it at
    // once could delete the button whose handler is still running.
    auto postTable = [safe]
    {
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->showGenericMidiTable();
            });
    };

    addButton (p, "BACK / MIDI PORTS",
               [safe]
               {
                   juce::MessageManager::callAsync (
                       [safe]
                       {
                           if (safe != nullptr)
                               safe->previousPage();
                       });
               });
    auto& loadTemplate = addButton (p, "LOAD FULL X-TOUCH TEMPLATE / all buttons + LEDs (backs up old mappings)", {});

    c.rx = &addLabel (p, "RX / waiting for MIDI input");
    c.rx->setName ("rx");
    addLabel (p, "GENERIC REMOTE / edit a mapping, APPLY, then LEARN if needed. MIDI addresses must be unique.");

    c.rows = &addList (p, "MAPPINGS / select a row or NEW");
    c.rows->addItem ("NEW MAPPING", 1);

    // Id 1 is NEW MAPPING, so row r gets id r + 2 and editedRow subtracts 2 again: row 0 is id 2.
    for (int r = 0; r < (int)midi.genericMappings.rows.size(); ++r)
        c.rows->addItem (rowItemText (r, midi.genericMappings.rows[(size_t)r], true), r + 2);

    c.name = &addField (p, "CONTROL NAME");
    c.name->setText ("New control", false);

    c.message = &addList (p, "MESSAGE");
    // These ids are the mapping's type values themselves; build stores them without an offset and
    // tests for 3 as pitch bend.
    c.message->addItem ("CC / Control Change", 1);
    c.message->addItem ("Note / buttons", 2);
    c.message->addItem ("Pitch Bend / 14-bit motor fader", 3);

    c.channel = &addList (p, "MIDI CHANNEL");
    for (int ch = 1; ch <= 16; ++ch)
        c.channel->addItem (juce::String (ch), ch);

    c.address = &addList (p, "CC / NOTE ADDRESS (Pitch Bend uses 0)");
    for (int n = 0; n <= 127; ++n)
        c.address->addItem (juce::String (n), n + 1);

    c.target = &addList (p, "MIXER TARGET / fixed, selected or bank-relative");
    // Each id in this list is the target plus 1, and mappingTarget depends on that numbering.
    // Strips start at id 1.
    for (int s = 0; s < StripIds::numStrips; ++s)
        c.target->addItem (model().strips[(size_t)s].name + " [" + juce::String (s + 1) + "]", s + 1);
    // DCA d has id 100 + d, hence target 99 + d, the first number after the strips. More than
    // eight DCAs would run into id 108 below.
    for (int d = 0; d < StripIds::numDcas; ++d)
        c.target->addItem ("DCA / " + model().dcas[(size_t)d].name, 100 + d);
    // Id 108 is target 107, the selected strip. Bank strips 1-8 take ids 109-116, hence targets
    // 108-115, which mappingTarget resolves through the bank offset.
    c.target->addItem ("FOLLOW SELECTED CHANNEL", 108);
    for (int b = 1; b <= 8; ++b)
        c.target->addItem ("BANK STRIP " + juce::String (b), 108 + b);

    c.function = &addList (p, "MIXER FUNCTION");
    // The ids are the action numbers. 83 to 99 are left out of the list, so a row holding one of
    // those would show no function.
    for (int a = 1; a <= 82; ++a)
        c.function->addItem (functionText (a), a);
    for (int a = 100; a <= 110; ++a)
        c.function->addItem (functionText (a), a);

    c.slot = &addList (p, "PLUGIN RACK SLOT");
    for (int s = 1; s <= 8; ++s)
        c.slot->addItem (juce::String (s), s);

    c.parameter = &addField (p, "PLUGIN PARAMETER INDEX / 0-based, 0 = first parameter");
    // Digits alone, four at most, so the index cannot be negative. Whether the plug-in has that
    // many parameters is checked when a message arrives.
    c.parameter->setInputRestrictions (4, "0123456789");
    c.parameter->setText ("0", false);

    c.continuous = &addList (p, "CONTINUOUS MODE");
    // The order is the mode number: the first entry becomes mode 0, the one mode that goes through
    // pickup in the dispatch.
    c.continuous->addItemList ({"Absolute / soft takeover (pickup)", "Absolute / immediate (motor fader)",
                                "Relative / signed bit (MCU V-Pot)", "Relative / two's complement", "Relative / offset 64"},
                               1);

    c.buttonMode = &addList (p, "BUTTON MODE");
    // Hold takes effect for mute and PFL only; with other functions the dispatch treats the row as
    // a rising-edge button.
    c.buttonMode->addItemList ({"Toggle / rising edge", "Hold / momentary (Mute and Solo)"}, 1);

    c.direction = &addList (p, "DIRECTION");
    c.direction->addItemList ({"Normal", "Reverse"}, 1);

    c.feedback = &addList (p, "FEEDBACK / same MIDI address; select OUTPUT in MIDI PORTS");
    // Entries become feedback 0, 1 and 2. The dispatch's motor echo check applies to value 1.
    c.feedback->addItemList ({"OFF", "ON / LED follows state or flashes for actions; CC / motor", "MCU V-Pot ring / CC address + 32"}, 1);

    c.status = &addLabel (p, {});
    c.status->setName ("status");

    // APPLY answers the saved row's index or -1.
    auto apply = [safe, controls]() -> int
    {
        auto* console = safe.getComponent();

        if (console == nullptr)
            return -1;

        auto& k = *controls;
        const auto row = k.build();
        const int edited = k.editedRow();
        // The change is made on a copy, so a row that fails validation leaves the live table as it
        // was.
        auto rows = console->midi.genericMappings.rows;

        if (edited < 0 || edited >= (int)rows.size())
            rows.push_back (row);
        else
            rows[(size_t)edited] = row;

        // The live table does not hold the new row yet, so its size still tells a new row from an
        // edited one. With 12 rows saved, a new one makes the copy 13 long and gets index 12.
        const int index = edited < 0 || edited >= (int)console->midi.genericMappings.rows.size() ? (int)rows.size() - 1 : edited;

        // The whole table is checked and not just this row, because a duplicate address involves
        // two rows.
        if (!GenericMidiMappingTable::validated (rows))
        {
            k.status->setText ("Invalid mapping / duplicate MIDI address or incompatible message", juce::dontSendNotification);
            return -1;
        }

        // The new rows go live before the save, and the old ones are kept so that a failed save
        // can put them back. Table and saved configuration then still agree.
        const auto kept = console->midi.genericMappings.rows;
        console->midi.genericMappings.rows = rows;

        if (!console->saveMidiConfig())
        {
            console->midi.genericMappings.rows = kept;
            k.status->setText ("Save failed / previous mapping retained", juce::dontSendNotification);
            return -1;
        }

        const auto text = rowItemText (index, rows[(size_t)index], false);

        if (edited < 0)
            k.rows->addItem (text, index + 2);
        else
            k.rows->changeItemText (index + 2, text);

        // Selects the saved row, so pressing APPLY again edits it instead of trying to add a
        // second one with the same address. No notification is needed because the fields already
        // show it.
        k.rows->setSelectedId (index + 2, juce::dontSendNotification);
        k.status->setText ("Mapping saved", juce::dontSendNotification);
        return index;
    };

    // Picking a row fills the fields from the live table. NEW MAPPING gives -1 and leaves them
    // alone, so the values of the last row shown can serve as the start of a new one.
    c.rows->onChange = [safe, controls]
    {
        auto* console = safe.getComponent();
        const int r = controls->editedRow();

        if (console != nullptr && juce::isPositiveAndBelow (r, (int)console->midi.genericMappings.rows.size()))
            controls->show (console->midi.genericMappings.rows[(size_t)r]);
    };

    addButton (p, "APPLY / SAVE MAPPING", [apply] { apply(); });

    addButton (p, "LEARN MIDI ADDRESS FOR THIS MAPPING",
               [safe, controls, apply]
               {
                   auto* console = safe.getComponent();

                   if (console == nullptr)
                       return;

                   auto& k = *controls;

                   // Learning needs generic mode and an open input; in the other mode
                   // handleMidiMessage parks the learn target for every message, so nothing would
                   // be learned.
                   if (!console->midi.midiGeneric || console->midiSurface.input == nullptr)
                   {
                       k.status->setText ("Connect GENERIC MIDI first", juce::dontSendNotification);
                       return;
                   }

                   auto& table = console->midi.genericMappings;

                   // A new mapping is not saved yet. Its fields wait in prototype and editRow -2
                   // marks it as new, while a learnTarget of 0 or more makes receiveGenericMidi
                   // treat the next message as the address.
                   if (k.editedRow() < 0)
                   {
                       const auto row = k.build();
                       table.prototype = row;
                       table.editRow = -2;
                       table.learnTarget = row.target;
                       table.learnAction = row.action;
                       k.status->setText ("LEARNING NEW CONTROL / move or press one control", juce::dontSendNotification);
                       return;
                   }

                   // An existing row is saved first, so the learn starts from what the page shows.
                   // On -1 apply has already written the reason to the status line, and nothing is
                   // armed.
                   const int index = apply();

                   if (index < 0)
                       return;

                   table.editRow = index;
                   table.learnTarget = table.rows[(size_t)index].target;
                   table.learnAction = table.rows[(size_t)index].action;
                   k.status->setText ("LEARNING / move or press one control; reopen editor to refresh address", juce::dontSendNotification);
               });

    addButton (p, "CANCEL LEARN",
               [safe, controls]
               {
                   if (auto* console = safe.getComponent())
                   {
                       // Resets the run-time state, the pending learn included; the saved rows are
                       // not edited here.
                       console->resetMidiRuntime();
                       controls->status->setText ("Learn cancelled", juce::dontSendNotification);
                   }
               });

    addButton (p, "DELETE SELECTED MAPPING",
               [safe, controls, postTable]
               {
                   auto* console = safe.getComponent();
                   const int r = controls->editedRow();

                   // NEW MAPPING gives -1 and an old selection may lie past the end; both leave
                   // the table alone.
                   if (console == nullptr || !juce::isPositiveAndBelow (r, (int)console->midi.genericMappings.rows.size()))
                       return;

                   const auto kept = console->midi.genericMappings.rows;
                   console->midi.genericMappings.rows.erase (console->midi.genericMappings.rows.begin() + r);
                   // Rows after the deleted one move down by one, so a learn armed on a row index
                   // could now point at the wrong mapping. The reset drops it before anything else
                   // arrives.
                   console->resetMidiRuntime();

                   if (console->saveMidiConfig())
                   {
                       // The list ids are built from row indices, which have just shifted, so the
                       // page is opened afresh instead of removing one item.
                       postTable();
                       return;
                   }

                   console->midi.genericMappings.rows = kept;
                   controls->status->setText ("Save failed", juce::dontSendNotification);
               });

    loadTemplate.onClick = [safe, postTable]
    {
        auto* console = safe.getComponent();

        if (console == nullptr)
            return;

        // True asks for the full template in place of the old rows; the button below passes false
        // to keep them and add what is missing.
        if (console->installXTouchTemplate (true))
            postTable();
        else if (console->midi.midiStatusLabel != nullptr)
            console->midi.midiStatusLabel->setText ("Template save/backup failed; old mapping retained", juce::dontSendNotification);
    };

    addButton (p, "ADD MISSING X-TOUCH CONTROLS / keep existing mapping",
               [safe, controls, postTable]
               {
                   if (auto* console = safe.getComponent())
                   {
                       const bool ok = console->installXTouchTemplate (false);
                       controls->status->setText (ok ? "Missing X-Touch controls added + saved" : "Template save failed",
                                                  juce::dontSendNotification);
                       postTable();
                   }
               });

    // The choosers answer later: the labels may be gone by then.
    juce::Component::SafePointer<juce::Label> safeStatus (c.status);

    addButton (p, "EXPORT MAPPINGS JSON",
               [safe, controls, safeStatus]
               {
                   // Assigning a new chooser destroys the one from an earlier click. The proposed
                   // file lies in the folder used last, by export or import.
                   controls->chooser = std::make_unique<ConsoleFileChooser> (
                       "Export MIDI mappings", MidiMappingFiles::defaultExportFile (safe->midi.mappingFilesFolder), "*.json",
                       juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                           juce::FileBrowserComponent::warnAboutOverwriting);
                   controls->chooser->launch (
                       [safe, safeStatus] (const juce::File& file)
                       {
                           // An empty file means the user cancelled; folder and status stay as
                           // they were.
                           if (safe == nullptr || file == juce::File())
                               return;

                           // Remembered for the next export or import, which both start from this
                           // folder.
                           safe->midi.mappingFilesFolder = file.getParentDirectory();
                           const auto text = safe->exportMidiMappings (file);

                           if (safeStatus != nullptr)
                               safeStatus->setText (text, juce::dontSendNotification);
                       });
               });

    addButton (p, "IMPORT MAPPINGS JSON / replaces current mapping set",
               [safe, controls, safeStatus]
               {
                   controls->chooser = std::make_unique<ConsoleFileChooser> (
                       "Import MIDI mappings", MidiMappingFiles::defaultExportFile (safe->midi.mappingFilesFolder).getParentDirectory(),
                       "*.json", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
                   controls->chooser->launch (
                       [safe, safeStatus] (const juce::File& file)
                       {
                           // Covers a cancelled dialog as well as a typed name that does not
                           // exist.
                           if (safe == nullptr || !file.existsAsFile())
                               return;

                           safe->midi.mappingFilesFolder = file.getParentDirectory();
                           const auto text = safe->importMidiMappingsFromEditor (file);

                           // An empty answer means there is nothing to report, and the status line
                           // keeps its text.
                           if (text.isNotEmpty() && safeStatus != nullptr)
                               safeStatus->setText (text, juce::dontSendNotification);
                       });
               });

    addLabel (p, "X-TOUCH: use MC/USB mode. Faders = Pitch CH 1-9; encoders = relative signed bit. Touch notes 104-112 suspend motor "
                 "feedback. Generic mode replaces fixed MCU functions.")
        .getProperties()
        .set ("rowHeight", 52);

    // Initial selection: NEW MAPPING and the defaults of a new row.
    c.rows->setSelectedId (1, juce::dontSendNotification);
    // From here each list gets the id of its default without a notification. Id 1 is the first
    // entry, so a new row starts as CC 0 on channel 1, fader, soft takeover, no feedback.
    c.message->setSelectedId (1, juce::dontSendNotification);
    c.channel->setSelectedId (1, juce::dontSendNotification);
    c.address->setSelectedId (1, juce::dontSendNotification);
    // A new mapping aims at the selected strip. The index is clamped to the strips and then
    // shifted to the list's ids, so strip 4 selects id 5.
    c.target->setSelectedId (juce::jlimit (0, StripIds::numStrips - 1, model().selectedStrip) + 1, juce::dontSendNotification);
    c.function->setSelectedId (1, juce::dontSendNotification);
    c.slot->setSelectedId (1, juce::dontSendNotification);
    c.continuous->setSelectedId (1, juce::dontSendNotification);
    c.buttonMode->setSelectedId (1, juce::dontSendNotification);
    c.direction->setSelectedId (1, juce::dontSendNotification);
    c.feedback->setSelectedId (1, juce::dontSendNotification);

    // Dispatch and learn write here while the page exists.
    juce::Component::SafePointer<juce::Label> safeRx (c.rx);
    juce::Component::SafePointer<juce::Component> safePanel (panel);
    // The hooks are stored in the console and outlive the page. With the SafePointer a call after
    // the page has closed does nothing, and the next opening of the editor replaces them.
    midi.midiEditorHooks.showRx = [safeRx] (const juce::String& text)
    {
        if (safeRx != nullptr)
            safeRx->setText (text, juce::dontSendNotification);
    };
    midi.midiEditorHooks.showLearnStatus = [safeStatus] (const juce::String& text)
    {
        if (safeStatus != nullptr)
            safeStatus->setText (text, juce::dontSendNotification);
    };
    // True only while this very panel is the content of a visible page window. Another page in the
    // same window gives false even if this panel still exists.
    midi.midiEditorHooks.isEditorShown = [safe, safePanel]
    {
        auto* window = safe != nullptr ? safe->getPageWindow() : nullptr;
        return safePanel != nullptr && window != nullptr && window->isVisible() &&
               window->getContentComponent() == safePanel.getComponent();
    };
    midi.midiEditorHooks.showTable = [safe]
    {
        if (safe != nullptr)
            safe->showGenericMidiTable();
    };
    midi.midiStatusLabel = c.status;
    // Shown last, when the rows, default values and hooks are in place.
    presentRouting (panel, "GENERIC MIDI / MAPPING EDITOR");
}

} // namespace nativeUI
