/*
 * Sorts a press on a rack slot into a tap, a drag or neither, and accepts drops from other slots
 * of the same strip. A drag carries the strip id and slot in its description, which the target
 * checks before it calls onMove. The button's toggle state is the one source for the inner switch,
 * which syncSwitch copies without notifying.
 */
#include "ui/widgets/RackButton.h"

namespace nativeUI
{

RackButton::RackButton()
{
    // The switch does not toggle itself; it only asks for the bypass. Its look changes once the
    // owner sets this button's toggle state.
    onSwitch.onClick = [this]
    {
        if (onBypass)
            onBypass();
    };

    addAndMakeVisible (onSwitch);
    syncSwitch();
}

juce::var RackButton::dragDescription() const
{
    juce::Array<juce::var> description{juce::var ("native-rack"), juce::var (stripId), juce::var (slot)};
    return juce::var (description);
}

void RackButton::mouseDown (const juce::MouseEvent& e)
{
    dragStarted = false;
    pressedWithLeft = e.mods.isLeftButtonDown();
    pressed = pressedWithLeft || e.source.isTouch();
    juce::TextButton::mouseDown (e);
}

void RackButton::mouseDrag (const juce::MouseEvent& e)
{
    if (pressed && !dragStarted && (float)e.getDistanceFromDragStart() > dragThreshold)
    {
        // Without a drag container among the parents no drag starts, and the event goes on to the
        // base button.
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        {
            dragStarted = true;
            // An empty image: the finger shows where the plug-in goes.
            juce::Image empty (juce::Image::ARGB, 1, 1, true);
            container->startDragging (dragDescription(), this, juce::ScaledImage (empty, 1.0), false, nullptr, &e.source);
            return;
        }
    }

    juce::TextButton::mouseDrag (e);
}

void RackButton::mouseUp (const juce::MouseEvent& e)
{
    // Since a drag needs more than 8 pixels and a tap less than 5, a release at 6 pixels does
    // neither.
    const bool tap = !dragStarted && pressedWithLeft && (float)e.getDistanceFromDragStart() < tapThreshold &&
                     getLocalBounds().contains (e.getPosition());

    if (tap)
    {
        juce::TextButton::mouseUp (e);
        return;
    }

    // A drag or a wobble: back to normal without clicking.
    pressed = false;
    setState (juce::Button::buttonNormal);
}

bool RackButton::acceptsDescription (const juce::var& description) const
{
    const auto* list = description.getArray();

    if (list == nullptr || list->size() != 3 || (*list)[0].toString() != "native-rack")
        return false;

    const auto& from = (*list)[2];

    // The types are checked before the casts below, so a description of another shape is refused
    // instead of being converted to some number.
    if (!(*list)[1].isInt() || !from.isInt())
        return false;

    // A move stays within one strip and slots 0 to 7, and a slot refuses a drop onto itself.
    return (int)(*list)[1] == stripId && (int)from >= 0 && (int)from <= 7 && (int)from != slot;
}

bool RackButton::isInterestedInDragSource (const SourceDetails& details)
{
    return acceptsDescription (details.description);
}

void RackButton::itemDropped (const SourceDetails& details)
{
    if (acceptsDescription (details.description) && onMove)
        onMove ((int)details.description[2], slot);
}

void RackButton::resized()
{
    onSwitch.setBounds (juce::jmax (0, getWidth() - 32), 1, 31, juce::jmax (1, getHeight() - 2));
}

void RackButton::buttonStateChanged()
{
    juce::TextButton::buttonStateChanged();
    syncSwitch();
}

void RackButton::syncSwitch()
{
    const bool on = getToggleState();
    onSwitch.setButtonText (on ? "ON" : "OFF");
    onSwitch.setToggleState (on, juce::dontSendNotification);
}

void RackButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (juce::Font (11.0f));
    // The text keeps clear of the switch: at width 100 it spans 3 to 63, while the switch starts
    // at 68.
    g.drawFittedText (getButtonText(), 3, 3, juce::jmax (0, juce::jmax (0, getWidth() - 34) - 6), juce::jmax (0, getHeight() - 6),
                      juce::Justification::centredLeft, 2);

    // Mirrors the toggle state once more at paint time, besides buttonStateChanged, so the switch
    // cannot stay out of step after a repaint.
    syncSwitch();
}

} // namespace nativeUI
