/*
 * Keeps one row of controls in step with a send that is stored elsewhere. Button clicks and level
 * drags go through change(), which reads the send, edits one field, updates the controls and hands
 * the whole send to the setter. The timer covers the other direction and copies outside changes
 * into the row.
 */
#include "ui/mixing/SendRow.h"

namespace nativeUI
{

SendRow::SendRow (const SendTarget& target, SendState initial, std::function<void (SendState)> setter, std::function<SendState()> getter)
    : state (initial), set (std::move (setter)), get (std::move (getter))
{
    name.setFont (juce::Font (12.0f));
    name.setText (target.label, juce::dontSendNotification);

    for (juce::Component* c : std::initializer_list<juce::Component*>{&name, &on, &pre, &level, &readout})
        addAndMakeVisible (c);

    // Target flag 1 marks sends that can be taken pre-fader; for the others the button still shows
    // the state but cannot be clicked.
    pre.setEnabled (target.flag == 1);
    level.value = state.db;

    on.onClick = [this] { change ([] (SendState& s) { s.on = !s.on; }); };
    pre.onClick = [this] { change ([] (SendState& s) { s.pre = !s.pre; }); };
    level.onChange = [this] (float db) { change ([db] (SendState& s) { s.db = db; }); };

    refresh();

    if (get)
        startTimer (80);
}

void SendRow::change (const std::function<void (SendState&)>& edit)
{
    if (get)
        state = get();

    edit (state);
    // Writing value directly does not call onChange, so showing a level here or in the timer never
    // triggers another edit.
    level.value = state.db;
    level.repaint();
    refresh();

    if (set)
        set (state);
}

void SendRow::refresh()
{
    on.setButtonText (state.on ? "ON" : "OFF");
    on.setToggleState (state.on, juce::dontSendNotification);
    pre.setButtonText (state.pre ? "PRE" : "POST");
    const auto text = state.db <= -90.0f ? juce::String ("-inf dB") : juce::String (state.db, 1) + " dB";

    if (readout.getText() != text)
        readout.setText (text, juce::dontSendNotification);
}

void SendRow::timerCallback()
{
    // While the thumb is held the send is not re-read, so the poll cannot pull the thumb away from
    // the pointer.
    if (!isShowing() || level.isDragging() || !get)
        return;

    state = get();

    if (level.value != state.db)
    {
        level.value = state.db;
        level.repaint();
    }

    refresh();
}

void SendRow::resized()
{
    const int w = getWidth();
    name.setBounds (4, 4, 125, 32);
    on.setBounds (130, 6, 55, 28);
    pre.setBounds (190, 6, 55, 28);
    // The 345 pixels are the 255 to the left plus 90 for the readout: at width 800 the level ends
    // at 710 and the readout starts at 715.
    level.setBounds (255, 4, w - 345, 32);
    readout.setBounds (w - 85, 4, 80, 32);
}

} // namespace nativeUI
