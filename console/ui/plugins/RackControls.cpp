/*
 * Puts the rack buttons on the console and keeps their captions, places and enabled states in step
 * with the model. The constructor parents the buttons and binds each click to a console method;
 * layout() places them for the current view and ends in refresh(), which can also run alone when
 * only the model changed. Nothing but the buttons is stored here: selection, busy and bypass
 * states are read from the model when needed.
 */
#include "ui/plugins/RackControls.h"

#include "ui/console/Console.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/plugins/JogControls.h"

namespace nativeUI
{

RackControls::RackControls (Console& owner) : console (owner)
{
    // In the order of the Row enum: the loop below uses one index for both, so moving an entry in
    // only one of them puts a caption on another button's action.
    static constexpr const char* texts[numRowButtons] = {"PLUGIN LIST",  "IMPORT WEB LIST", "ON",         "REMOVE",  "COPY PLUGIN",
                                                         "PASTE PLUGIN", "COPY RACK",       "PASTE RACK", "GUI ASLI"};

    for (int i = 0; i < numRowButtons; ++i)
    {
        rowButtons[(size_t)i].setButtonText (texts[i]);
        // Added hidden, unlike the scan button: layout() shows the row only in the channel view.
        console.addChildComponent (rowButtons[(size_t)i]);
    }

    console.addAndMakeVisible (scan);

    // The lambdas capture the Console itself through this reference, not the local name, so they
    // stay valid after the constructor returns.
    auto& c = console;
    scan.onClick = [&c] { c.scanPlugins(); };
    rowButtons[pluginList].onClick = [&c] { c.showPluginList(); };
    rowButtons[importWebList].onClick = [&c] { c.importWebList(); };
    rowButtons[onOff].onClick = [&c] { c.toggleSlotBypass (c.model().selectedStrip, c.model().selectedSlot); };
    rowButtons[remove].onClick = [&c] { c.removeSelectedPlugin(); };
    rowButtons[guiAsli].onClick = [&c] { c.openPluginWindow(); };

    rowButtons[copyPlugin].onClick = [&c] { c.copyPlugin(); };
    rowButtons[pastePlugin].onClick = [&c] { c.pastePluginState(); };
    rowButtons[copyRack].onClick = [&c] { c.copyRack(); };
    rowButtons[pasteRack].onClick = [&c] { c.pasteRackState(); };
}

void RackControls::layout (const ConsoleLayout& layout, juce::Rectangle<int> editorArea)
{
    scan.setBounds (layout.topBar (ConsoleLayout::scanVst3));
    scan.setVisible (layout.isTopBarControlShown (ConsoleLayout::scanVst3));

    for (int i = 0; i < numRowButtons; ++i)
    {
        auto& button = rowButtons[(size_t)i];
        button.setBounds (ConsoleLayout::editorRowButton (editorArea, i));
        button.setVisible (console.isChannelView());
        // Raised above its siblings; false leaves the keyboard focus where it is.
        button.toFront (false);
    }

    console.getJogControls().layout (editorArea, console.isChannelView());
    refresh();
}

void RackControls::refresh()
{
    const auto& m = console.model();
    scan.setButtonText (m.scanBusy ? "CANCEL SCAN" : "SCAN VST3");

    // The scan button is left out, so CANCEL SCAN stays clickable.
    for (auto& button : rowButtons)
        button.setEnabled (!m.rackBusy);

    const auto& record = m.strips[(size_t)m.selectedStrip];
    // The slot is clamped, so -1 reads slot 0; the strip is not and must already be a valid index.
    const bool bypassed = record.bypass[(size_t)juce::jlimit (0, 7, m.selectedSlot)];
    rowButtons[onOff].setButtonText (bypassed ? "OFF / BYPASS" : "ON");
}

} // namespace nativeUI
