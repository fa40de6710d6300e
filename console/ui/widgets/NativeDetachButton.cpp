/*
 * Tells a click from a drag by the distance moved. Until the threshold is passed, events go to the
 * base button; after that they go to onDrag and onDrop instead.
 */
#include "ui/widgets/NativeDetachButton.h"

void NativeDetachButton::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    juce::TextButton::mouseDown (e);
}

void NativeDetachButton::mouseDrag (const juce::MouseEvent& e)
{
    bool started = false;

    // The distance is rounded first, so 12.4 pixels is still a press. Once set, dragging holds
    // until release, even if the pointer comes back.
    if (!dragging && juce::roundToInt (e.getOffsetFromDragStart().toFloat().getDistanceFromOrigin()) > dragThreshold)
        dragging = started = true;

    if (!dragging)
    {
        juce::TextButton::mouseDrag (e);
        return;
    }

    setState (juce::Button::buttonNormal);

    if (onDrag)
        onDrag (e.getScreenPosition(), started);
}

void NativeDetachButton::mouseUp (const juce::MouseEvent& e)
{
    if (!dragging)
    {
        juce::TextButton::mouseUp (e);
        return;
    }

    // The base mouseUp is not called on this path, so a drag never ends in a click.
    dragging = false;
    setState (juce::Button::buttonNormal);

    if (onDrop)
        onDrop (e.getScreenPosition());
}
