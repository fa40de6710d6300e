/*
 * Shows and edits one DcaState, held by reference, so that state must outlive the strip. User
 * actions write the state first, bring the widgets in line where needed, and then raise onChange.
 * refresh goes the other way, copying state and meter into the widgets without notifications, so
 * it can run at any time without setting off another edit. The callbacks are optional and are
 * tested before each call.
 */
#include "ui/widgets/DcaStrip.h"

#include "engine/FaderLaw.h"
#include "ui/widgets/ConsolePalette.h"
#include "ui/text/PopupMenus.h"

namespace nativeUI
{

// The menu numbers its items from 1 in this order, so item 1 is Teal. The hex text is what gets
// stored in the state, and refresh parses it back into a colour.
const std::array<DcaStrip::Colour, 7> DcaStrip::colours{{{"Teal", "ff146475"},
                                                         {"Blue", "ff235c99"},
                                                         {"Green", "ff246945"},
                                                         {"Red", "ff922d35"},
                                                         {"Orange", "ff99551f"},
                                                         {"Purple", "ff683c8c"},
                                                         {"Grey", "ff505d63"}}};

DcaStrip::DcaStrip (DcaState& state) : dca (state)
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{&name, &readout, &fader, &mute, &assign, &rename, &colour})
        addAndMakeVisible (c);

    name.setText (dca.name, juce::dontSendNotification);
    // A single or double click opens the editor; the last argument keeps the typed text when focus
    // is lost instead of discarding it.
    name.setEditable (true, true, false);
    name.setFont (juce::Font (14.0f, juce::Font::bold));
    name.setColour (juce::Label::backgroundColourId, juce::Colour (0xff146475));
    name.setTooltip ("Klik / sentuh sekali untuk rename DCA");
    readout.setJustificationType (juce::Justification::centred);
    fader.position = juce::jlimit (0.0f, 100.0f, dca.fader);

    name.onTextChange = [this]
    {
        // The name is stored in its bounded form. If bounding changed it, the label is corrected
        // without a notification, otherwise this handler would run again.
        const auto text = boundedName (name.getText());

        if (text != name.getText())
            name.setText (text, juce::dontSendNotification);

        dca.name = text;

        if (onChange)
            onChange();
    };

    fader.onValueChange = [this] (float position)
    {
        // The state is written before refresh, so refresh finds the fader already at that position
        // and updates only the readout.
        dca.fader = position;
        refresh();

        if (onChange)
            onChange();
    };

    fader.onTouch = [this]
    {
        if (onFaderPressed)
            onFaderPressed();
    };

    mute.onClick = [this]
    {
        // The state decides and the button follows: the click flips dca.mute, and refresh then
        // sets the toggle to match.
        dca.mute = !dca.mute;
        refresh();

        if (onChange)
            onChange();
    };

    assign.onClick = [this]
    {
        if (onAssign)
            onAssign();
    };

    rename.onClick = [this] { name.showEditor(); };
    colour.onClick = [this] { showColourMenu(); };
    refresh();
}

void DcaStrip::showColourMenu()
{
    juce::PopupMenu menu;

    for (int i = 0; i < (int)colours.size(); ++i)
        menu.addItem (i + 1, colours[(size_t)i].name);

    // The menu's answer can arrive after the strip has been deleted; the safe pointer is then null
    // and the choice is dropped.
    juce::Component::SafePointer<DcaStrip> safe (this);
    PopupMenus::show (menu, juce::PopupMenu::Options().withTargetComponent (&colour),
                      [safe] (int result)
                      {
                          if (safe != nullptr)
                              safe->chooseColour (result);
                      });
}

void DcaStrip::chooseColour (int id)
{
    // A menu closed without a choice returns 0, which stops here before it could index the table
    // at -1.
    if (id < 1 || id > (int)colours.size())
        return;

    dca.colour = colours[(size_t)id - 1].argb;
    refresh();

    if (onChange)
        onChange();
}

void DcaStrip::refresh()
{
    const auto meter = meterSource ? meterSource() : std::pair<float, float>{0.0f, 0.0f};

    // Repainting only on a changed level keeps idle strips from redrawing on each refresh. The
    // fader is switched to two meter columns here too, as the source delivers a left and right
    // pair.
    if (meter.first != fader.leftLevel || meter.second != fader.rightLevel)
    {
        fader.leftLevel = meter.first;
        fader.rightLevel = meter.second;
        fader.stereo = true;
        fader.repaint();
    }

    // Typing in the open editor must survive the tick.
    if (name.getCurrentTextEditor() == nullptr)
        name.setText (dca.name, juce::dontSendNotification);

    name.setColour (juce::Label::backgroundColourId, juce::Colour::fromString (dca.colour));

    const float position = juce::jlimit (0.0f, 100.0f, dca.fader);

    // Writing position directly does not raise onValueChange, so a change made elsewhere moves the
    // cap without being reported back as an edit.
    if (position != fader.position)
    {
        fader.position = position;
        fader.repaint();
    }

    // Position 0 is shown as minus infinity rather than converted; position 75 reads 0.0 dB.
    const auto text = dca.fader <= 0.0f ? juce::String ("-inf dB") : juce::String (faderPositionToDb (dca.fader), 1) + " dB";

    if (readout.getText() != text)
        readout.setText (text, juce::dontSendNotification);

    mute.setToggleState (dca.mute, juce::dontSendNotification);
}

void DcaStrip::paint (juce::Graphics& g)
{
    g.fillAll (palette::panelColour);
    g.setColour (palette::mutedTextColour);
    g.drawRect (getLocalBounds(), 1);
}

void DcaStrip::resized()
{
    // The fader takes the height the fixed rows leave over. It ends at 72 + h - 189 = h - 117, 7
    // px above the readout. RENAME and COLOR share a row: at a width of 110 they cover 4 to 54 and
    // 56 to 106.
    const int w = getWidth(), h = getHeight();
    name.setBounds (4, 4, w - 8, 35);
    rename.setBounds (4, 41, (w - 10) / 2, 24);
    colour.setBounds ((w - 10) / 2 + 6, 41, (w - 10) / 2, 24);
    fader.setBounds (5, 72, w - 10, h - 189);
    readout.setBounds (4, h - 110, w - 8, 25);
    mute.setBounds (4, h - 80, w - 8, 32);
    assign.setBounds (4, h - 42, w - 8, 32);
}

} // namespace nativeUI
