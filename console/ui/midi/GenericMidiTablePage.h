#pragma once

#include "ui/console/Console.h"
#include "ui/text/ConsoleFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace nativeUI
{

// The user's MIDI mapping table as two linked tables (the control on the
// surface above, what it does in the console below), with every cell
// editable and every change committed through commitMappings, so the page
// never installs an invalid table. Message thread only; must not outlive
// its console.
class Console::GenericMidiTablePage final : public juce::Component, private juce::Timer
{
public:
    explicit GenericMidiTablePage (Console& console);
    ~GenericMidiTablePage() override;

    void refresh();
    void selectRow (int row);
    // One cell: a text box (names, slot and parameter) or a menu.
    void edit (int row, int column, bool lowerSide);
    // Validates, installs and saves rows; the status label gets the result.
    bool commitMappings (const std::vector<GenericMidiMapping>& rows);
    // Runs f later on the message thread while the console exists.
    void later (std::function<void (Console&)> f);

    static juce::String targetLabel (const Console& console, int target);
    juce::String cellText (int row, int column, bool lowerSide) const;

    int getSelectedRow() const noexcept { return selectedRow; }
    juce::TableListBox& getUpperTable() noexcept { return upperTable; }
    juce::TableListBox& getLowerTable() noexcept { return lowerTable; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::ToggleButton& getLearnToggle() noexcept { return learnToggle; }

    void resized() override;

    class Model;

private:
    void timerCallback() override;
    void build();
    void addRow();
    void deleteRow();
    void importFile();
    void exportFile();
    void toggleLearn();
    void showMenu (int row, int column, bool lowerSide, const GenericMidiMapping& kept);
    void applyMenuChoice (int row, int column, bool lowerSide, const juce::String& keptName, int choice);
    bool rowStillMatches (int row, const juce::String& keptName) const;

    Console& console;
    int selectedRow = 0;
    bool selecting = false;
    std::unique_ptr<Model> upperModel, lowerModel;
    juce::TableListBox upperTable{"MIDI controls"}, lowerTable{"KORVAN assignments"};
    juce::TextButton portsButton{"MIDI INPUT / OUTPUT"}, addButton{"ADD"}, deleteButton{"DELETE"}, editMidiButton{"EDIT MIDI"},
        editFunctionButton{"EDIT FUNCTION"}, importButton{"IMPORT"}, exportButton{"EXPORT"}, templateButton{"X-TOUCH TEMPLATE"},
        advancedButton{"ADVANCED"}, encodersButton{"X-TOUCH: HA / TRIM / PAN + LCD"};
    juce::ToggleButton learnToggle{"LEARN selected control"};
    juce::Label statusLabel, hintLabel;
    std::uint64_t shownCount = 0;
    std::unique_ptr<ConsoleFileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenericMidiTablePage)
};

} // namespace nativeUI
