// The MIDI controller page (mode, ports, CONNECT) and the X-Touch LCD text
// page, both rows of a RoutePanel in the page window. A hosted console opens
// its host's pages: there is one real surface. Message thread.

#include "ui/console/Console.h"
#include "ui/pages/PageLabel.h"

#include "midi/McuFeedback.h"
#include "ui/midi/GenericMidiTablePage.h"
#include "ui/text/PopupMenus.h"
#include "ui/widgets/RoutePanel.h"

namespace nativeUI
{

namespace
{
constexpr int pageWidth = 760;
constexpr int pageHeight = 600;

// The name serves as both component name and row name. Long texts are squeezed to 60 percent of
// their width before they are cut.
juce::Label& addText (RoutePanel& panel, const juce::String& name, const juce::String& text, int height = 0)
{
    auto& l = panel.addRow (std::make_unique<juce::Label> (name, text), name, height);
    l.setJustificationType (juce::Justification::centredLeft);
    l.setMinimumHorizontalScale (0.6f);
    return l;
}

juce::TextButton& addButton (RoutePanel& panel, const juce::String& text, std::function<void()> onClick)
{
    auto& b = panel.addRow (std::make_unique<juce::TextButton> (text), text);
    b.onClick = std::move (onClick);
    return b;
}

// Item ids are the device index plus 1, because a ComboBox uses id 0 for no selection. If the
// chosen device is not plugged in, nothing is selected and the box shows its prompt.
void fillDevices (juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& chosen)
{
    for (int k = 0; k < devices.size(); ++k)
    {
        box.addItem (devices[k].name, k + 1);

        if (chosen.isNotEmpty() && devices[k].identifier == chosen)
            box.setSelectedId (k + 1, juce::dontSendNotification);
    }
}

// Undoes the id offset of fillDevices, so it needs the same device array. With nothing selected, k
// is -1 and the result is an empty identifier.
juce::String deviceAt (const juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& devices)
{
    const int k = box.getSelectedId() - 1;
    return juce::isPositiveAndBelow (k, devices.size()) ? devices[k].identifier : juce::String();
}
} // namespace

// Builds the page from one reading of the device lists. The saved settings are applied first,
// because the mode box and the port choices below depend on them.
void Console::showMidiSurface()
{
    // The one real surface is the primary's.
    if (host != nullptr)
    {
        host->showMidiSurface();
        return;
    }

    const auto settings = applyMidiConfig();
    auto& surface = midiSurface;
    auto& layer = surface.getDevices();
    const auto inputs = layer.getInputs();
    const auto outputs = layer.getOutputs();

    auto* panel = new RoutePanel();
    panel->setSize (pageWidth, pageHeight);
    auto& p = *panel;

    addText (p, "info", "MCU: full X-Touch + LEDs / GENERIC: editable CC, Note, Pitch, relative encoders + feedback");

    auto& mode = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "mode");
    mode.addItem ("MCU / FULL X-TOUCH + motor + LED", 1);
    mode.addItem ("GENERIC / custom mapping + feedback", 2);
    // Set silently and before onChange exists: a notification here would close a working
    // connection just by opening the page.
    mode.setSelectedId (midi.midiGeneric ? 2 : 1, juce::dontSendNotification);

    auto& inputBox = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "input");
    inputBox.setTextWhenNothingSelected ("MIDI INPUT - controller to KORVAN");
    // The port in use wins over the one in the settings file, which only fills in when the surface
    // has no input id.
    fillDevices (inputBox, inputs, surface.inputId.isNotEmpty() ? surface.inputId : settings["input"].toString());

    auto& outputBox = p.addRow (std::make_unique<nativeUI::ConsoleComboBox>(), "output");
    outputBox.setTextWhenNothingSelected ("MIDI OUTPUT - motor / LEDs");
    fillDevices (outputBox, outputs, surface.outputId.isNotEmpty() ? surface.outputId : settings["output"].toString());

    auto& status = addText (p, "status",
                            juce::String (surface.input != nullptr ? "CONNECTED / " : "DISCONNECTED / ") +
                                juce::String ((int)midi.genericMappings.rows.size()) + " mappings");
    midi.midiStatusLabel = &status;

    juce::Component::SafePointer<Console> safe (this);
    juce::Component::SafePointer<juce::Label> safeStatus (&status);
    // The callbacks may run after the page has gone; the safe pointer then turns the message into
    // nothing.
    auto say = [safeStatus] (const juce::String& text)
    {
        if (safeStatus != nullptr)
            safeStatus->setText (text, juce::dontSendNotification);
    };

    // The reference to the box is sound because the box itself owns this callback. The new mode is
    // not written to the file here; on this page that happens with the next successful CONNECT.
    mode.onChange = [safe, &mode, say]
    {
        if (auto* c = safe.getComponent())
        {
            // Held controls are let go while the old mode and port are still in place. Only then
            // does the port close and the mode change, so no hold begun in one mode is left to the
            // other.
            c->releaseMidiHolds();
            c->midiSurface.close();
            c->resetMidiRuntime();
            c->midi.midiGeneric = mode.getSelectedId() == 2;
            say ("Mode changed / CONNECT again");
        }
    };

    // The device arrays are captured by copy, so the box ids keep pointing at the devices listed
    // when the page was built, even if one is plugged in or removed meanwhile. The boxes are rows
    // of the same panel as this button.
    addButton (p, "CONNECT / MCU ENABLES MOTOR + LED",
               [safe, &inputBox, &outputBox, inputs, outputs, say]
               {
                   if (auto* c = safe.getComponent())
                       say (c->connectFromMidiPage (deviceAt (inputBox, inputs), deviceAt (outputBox, outputs)));
               });

    addButton (p, "DISCONNECT MIDI CONTROLLER",
               [safe, say]
               {
                   if (auto* c = safe.getComponent())
                   {
                       // Mode and box selections are left alone, so CONNECT can open the same
                       // ports again. Holds are released first, as in the mode change.
                       c->releaseMidiHolds();
                       c->resetMidiRuntime();
                       c->midiSurface.close();
                       say ("DISCONNECTED");
                   }
               });

    addButton (p, "GENERIC MAPPING EDITOR / all controls, modes and feedback", postedCall (*this, &Console::showGenericMidiTable));
    addButton (p, "X-TOUCH LCD / CUSTOM TOP + CHANNEL NAME BELOW", postedCall (*this, &Console::showMidiLcdEditor));

    presentRouting (panel, "MIDI CONTROLLER / MCU + MIDI LEARN");
}

// Returns the status line for each outcome instead of showing it, and leaves the display to the
// page. The mode decides how much is required: generic can run on an input alone, MCU needs both
// ports.
juce::String Console::connectFromMidiPage (const juce::String& inputId, const juce::String& outputId)
{
    if (inputId.isEmpty() || (!midi.midiGeneric && outputId.isEmpty()))
        return "Select INPUT; MCU also requires OUTPUT";

    if (!connectMidiSurface (inputId, outputId))
        return "Cannot open MIDI ports. Close other applications using these ports.";

    // In generic mode a successful connection may still have no output, so the text is chosen from
    // the port that is really open and not from the selection.
    juce::String text = !midi.midiGeneric                    ? "CONNECTED MCU / motors enabled; touch fader before moving"
                        : midiSurface.output != nullptr ? "CONNECTED GENERIC / feedback OUTPUT ready"
                                                        : "CONNECTED INPUT ONLY / select OUTPUT for LED + motor feedback";

    // A failed save does not undo the connection: the surface works on, but the choice is not
    // stored.
    if (!saveMidiConfig())
        text = "Connected but MIDI config save failed";

    return text;
}

// Edits the top LCD row of the eight strips. Nothing reaches the stored texts until SAVE, which
// changes texts, display flag and file together or puts the old values back.
void Console::showMidiLcdEditor()
{
    if (host != nullptr)
    {
        host->showMidiLcdEditor();
        return;
    }

    auto* panel = new RoutePanel();
    panel->setSize (pageWidth, pageHeight);
    auto& p = *panel;

    addText (p, "info", "TOP: fixed custom text per physical strip (7 ASCII characters). BOTTOM: channel name follows bank/layer.");
    // Plain pointers to editors that are rows of the panel; the SAVE button using them belongs to
    // the same panel.
    std::array<juce::TextEditor*, 8> fields{};

    for (int i = 1; i <= 8; ++i)
    {
        addText (p, "label " + juce::String (i), "LCD " + juce::String (i) + " / TOP", 26);
        auto& field = p.addRow (std::make_unique<juce::TextEditor>(), "lcd " + juce::String (i));
        // This limits the length alone. The characters are dealt with by storedLcdText on saving.
        field.setInputRestrictions (McuFeedback::lcdCellWidth);
        field.setText (midi.lcdTop[(size_t)(i - 1)], false);
        fields[(size_t)(i - 1)] = &field;
    }

    auto& status = addText (p, "status", {});
    juce::Component::SafePointer<Console> safe (this);

    addButton (p, "SAVE LCD TEXT",
               [safe, fields, &status]
               {
                   auto* c = safe.getComponent();

                   if (c == nullptr)
                       return;

                   // Kept for the way back: saveMidiConfig writes the live state, so the new
                   // values must be in place before it is known whether the file can be written.
                   const auto keptTexts = c->midi.lcdTop;
                   const bool keptLcd = c->midi.xTouchDisplay;

                   for (size_t k = 0; k < fields.size(); ++k)
                       c->midi.lcdTop[k] = McuFeedback::storedLcdText (fields[k]->getText());

                   // Saving a text also switches the strip display on; otherwise
                   // refreshMidiFeedback might skip the LCD part and the text would not appear.
                   c->midi.xTouchDisplay = true;

                   if (c->saveMidiConfig())
                   {
                       // With the cache cleared, the next feedback pass sends the cells again at
                       // once, changed or not.
                       c->midiSurface.resetFeedbackCache();
                       status.setText ("Saved / LCD updated", juce::dontSendNotification);
                   }
                   else
                   {
                       // Both values go back together, so memory matches the state before the
                       // click.
                       c->midi.lcdTop = keptTexts;
                       c->midi.xTouchDisplay = keptLcd;
                       status.setText ("Save failed", juce::dontSendNotification);
                   }
               });

    presentRouting (panel, "X-TOUCH LCD TEXT");
}

void Console::showGenericMidiTable()
{
    if (host != nullptr)
    {
        host->showGenericMidiTable();
        return;
    }

    // The editor's labels go with it; its hooks may be running now, so they
    // are released on a later message.
    juce::MessageManager::callAsync ([gone = std::exchange (midi.midiEditorHooks, {})] {});
    // The old hooks were already taken out of the shared state above, so the new page does not
    // find those of an earlier editor.
    presentRouting (new GenericMidiTablePage (*this), "GENERIC MIDI / INPUT CONTROLS + KORVAN FUNCTIONS");
}

} // namespace nativeUI
