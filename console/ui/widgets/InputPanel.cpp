/*
 * Builds and lays out the input controls of one strip and turns user edits into callbacks. Edits
 * to source, trim, delay, polarity or mono travel together through raiseChange to onChange, while
 * the head-amp controls each have their own callback. State comes back the other way through
 * syncChannel and syncHeadAmp, which write the controls without notifying. The updating flag mutes
 * just the head-amp callbacks. Item ids are the strip's source number plus 2, so the lists filled
 * in the constructor must keep to that offset.
 */
#include "ui/widgets/InputPanel.h"

#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

InputPanel::InputPanel()
{
    title.setColour (juce::Label::textColourId, palette::accentColour);

    trim.setName ("TRIM");
    trim.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    trim.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 20);
    trim.setRange (-24.0, 24.0, 0.1);
    trim.setDoubleClickReturnValue (true, 0.0);

    delay.setSliderStyle (juce::Slider::IncDecButtons);
    delay.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 90, 20);
    delay.setRange (0.0, 500.0, 0.1);

    headAmpGain.setName ("TRIM");
    headAmpGain.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    headAmpGain.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 20);
    headAmpGain.setRange (-12.0, 60.0, 0.5);

    // Item id 1 stands for source -1, because sourceForItem subtracts 2. JUCE combo boxes reserve
    // id 0 for no selection, which is why the offset is 2 and not 1.
    source.addItem ("NONE", 1);

    // USB n gets id n + 1 and so becomes zero-based source n - 1: USB 1 has id 2 and gives source
    // 0.
    for (int n = 1; n <= StripIds::numInputs; ++n)
        source.addItem ("USB " + juce::String (n), n + 1);

    // Ids 50 and 51 map to sources 48 and 49. The USB ids above must stay below 50 or the two
    // would collide.
    source.addItem ("PC L", 50);
    source.addItem ("PC R", 51);

    headAmpSource.addItem ("HA NONE", 1);

    for (int n = 1; n <= StripIds::numInputs; ++n)
        headAmpSource.addItem ("HA " + juce::String (n), n + 1);

    for (auto* button : {&polarity, &mono, &phantom})
    {
        button->getProperties().set ("fontSize", 11);
        button->setWantsKeyboardFocus (false);
    }

    // These two flip on a click, so raiseChange reads their new state. phantom does not flip
    // itself: its click only asks through onPhantom, and its lit state is written by syncHeadAmp.
    polarity.setClickingTogglesState (true);
    mono.setClickingTogglesState (true);

    source.onChange = [this] { raiseChange(); };
    trim.onValueChange = [this] { raiseChange(); };
    delay.onValueChange = [this] { raiseChange(); };
    polarity.onClick = [this] { raiseChange(); };
    mono.onClick = [this] { raiseChange(); };

    headAmpSource.onChange = [this]
    {
        if (!updating && onHeadAmpSource)
            onHeadAmpSource (sourceForItem (headAmpSource.getSelectedId()));
    };

    headAmpGain.onValueChange = [this]
    {
        if (!updating && onHeadAmpGain)
            onHeadAmpGain ((float)headAmpGain.getValue());
    };

    phantom.onClick = [this]
    {
        if (!updating && onPhantom)
            onPhantom();
    };

    for (auto* c : std::initializer_list<juce::Component*>{&title, &source, &mono, &polarity, &gainCaption, &headAmpSource, &headAmpGain,
                                                           &phantom, &trimCaption, &trim, &delayCaption, &delay})
        addAndMakeVisible (c);
}

// Sends all five values whichever control changed, so the receiver gets the panel's complete
// state. The mono button's toggle state is passed as the stereo argument.
void InputPanel::raiseChange()
{
    if (onChange)
        onChange (sourceForItem (source.getSelectedId()), (float)trim.getValue(), (float)delay.getValue(), polarity.getToggleState(),
                  mono.getToggleState());
}

void InputPanel::syncChannel (const StripState& state)
{
    source.setSelectedId (itemForSource (state.input), juce::dontSendNotification);
    trim.setValue (state.trim, juce::dontSendNotification);
    delay.setValue (state.delay, juce::dontSendNotification);
    polarity.setToggleState (state.polarity, juce::dontSendNotification);
    mono.setToggleState (state.stereo, juce::dontSendNotification);
    // The caption follows the record, not the click, so it changes at the next sync.
    mono.setButtonText (state.stereo ? "STEREO" : "MONO");

    const bool channel = state.kind == "channel";
    const bool hasStereo = channel || state.kind == "group" || state.kind == "bus" || state.kind == "fx" || state.kind == "matrix";

    // Only channels can edit these. headAmpSource is enabled here, while syncHeadAmp decides about
    // the gain and phantom controls, so a full refresh needs both calls.
    for (auto* c : std::initializer_list<juce::Component*>{&source, &trim, &delay, &polarity, &headAmpSource})
        c->setEnabled (channel);

    mono.setEnabled (hasStereo);
}

void InputPanel::syncHeadAmp (int headAmpInput, float gain, int phantomState, bool enabled, bool isWing)
{
    // Restores the flag's former value on leaving the scope, which keeps the head-amp lambdas
    // silent for all the writes below.
    const juce::ScopedValueSetter<bool> quiet (updating, true);

    headAmpSource.setSelectedId (headAmpInput + 2, juce::dontSendNotification);

    const juce::Range<double> range (isWing ? -3.0 : -12.0, isWing ? 45.5 : 60.0);

    // The range must be in place before the value is set, since a slider clamps to its range: a
    // gain of 50 would be held at 45.5 under the isWing limits. It is replaced only when it
    // differs.
    if (headAmpGain.getRange() != range || headAmpGain.getInterval() != 0.5)
        headAmpGain.setRange (range, 0.5);

    headAmpGain.setValue (gain, juce::dontSendNotification);
    headAmpGain.setEnabled (enabled);

    phantom.setEnabled (enabled);
    phantom.setButtonText (phantomState < 0 ? "+48V ?" : (phantomState == 1 ? "+48 TX ON" : "+48 TX OFF"));
    phantom.setToggleState (phantomState == 1, juce::dontSendNotification);
}

StripState inputPanelRecord (const MixerModel& model, int stripId)
{
    // Takes a copy, so the stereo flag written below never reaches the model. Ids outside the
    // strips are clamped: -1 yields the record of strip 0, but skips the link lookup.
    auto record = model.strips[(size_t)juce::jlimit (0, StripIds::numStrips - 1, stripId)];

    if (stripId >= 0 && stripId < StripIds::numInputs)
        record.stereo = model.stereoLinks[(size_t)stripId / 2];

    return record;
}

void InputPanel::resized()
{
    struct Row
    {
        juce::Component* component;
        int y, height;
    };

    const Row rows[] = {{&title, 2, 18},         {&source, 24, 26},         {&mono, 54, 25},          {&polarity, 83, 25},
                        {&gainCaption, 113, 20}, {&headAmpSource, 137, 25}, {&headAmpGain, 166, 75},  {&phantom, 245, 26},
                        {&trimCaption, 277, 20}, {&trim, 301, 75},          {&delayCaption, 380, 20}, {&delay, 404, 48}};

    const int width = getWidth() - 6;
    const bool shrink = getHeight() < naturalHeight;

    for (const auto& row : rows)
    {
        int y = row.y, height = row.height;

        if (shrink)
        {
            // Multiplying before dividing keeps the integer ratio from collapsing to 0. At height
            // 229, half of 458, the delay row moves from 404 to 202 and its height goes from 48 to
            // 24.
            y = y * getHeight() / naturalHeight;
            height = height * getHeight() / naturalHeight;
        }

        row.component->setBounds (3, y, width, height);
    }

    // The constructor's 90-pixel text boxes are refitted to the column, but never below 30 pixels.
    for (auto* knob : {&headAmpGain, &trim})
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, juce::jmax (30, width), 20);
}

void InputPanel::paint (juce::Graphics& g)
{
    g.fillAll (palette::backgroundColour);
    g.setColour (juce::Colour (0xff52717b));
    g.drawRect (getLocalBounds(), 1);
}

} // namespace nativeUI
