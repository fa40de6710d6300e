#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace nativeUI
{
class Console;
class ConsoleLayout;

// The console's rack controls: SCAN VST3 in the top bar and the editor row
// of the channel view. Each click reads the console's selection when it
// runs, so both consoles act on the shared selection. The buttons are
// children of the console. Message thread.
class RackControls final
{
public:
    enum Row
    {
        pluginList,
        importWebList,
        onOff,
        remove,
        copyPlugin,
        pastePlugin,
        copyRack,
        pasteRack,
        guiAsli,
        numRowButtons
    };

    explicit RackControls (Console& owner);

    void layout (const ConsoleLayout& layout, juce::Rectangle<int> editorArea);
    // Texts and enabled states from the model (busy, scan, bypass).
    void refresh();

    juce::TextButton& rowButton (Row row) noexcept { return rowButtons[(size_t)row]; }
    juce::TextButton& scanButton() noexcept { return scan; }

private:
    Console& console;
    std::array<juce::TextButton, numRowButtons> rowButtons;
    juce::TextButton scan{"SCAN VST3"};

    JUCE_DECLARE_NON_COPYABLE (RackControls)
};

} // namespace nativeUI
