/*
 * Lets one mouse source at a time operate the slider. The first press claims it, and events from
 * other sources are dropped until that source is released.
 */
#include "ui/widgets/TouchSlider.h"

#include "ui/widgets/TouchInput.h"

namespace nativeUI
{

TouchSlider::TouchSlider()
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

bool TouchSlider::claimPress (int source) noexcept
{
    // A negative ownerSource means free. While finger 0 holds the slider, finger 1 is refused
    // here, and its later drag and release are ignored too.
    if (ownerSource >= 0)
        return false;

    ownerSource = source;
    return true;
}

bool TouchSlider::releasePress (int source) noexcept
{
    if (!ownsSource (source))
        return false;

    ownerSource = -1;
    return true;
}

void TouchSlider::mouseDown (const juce::MouseEvent& e)
{
    if (claimPress (e.source.getIndex()))
        juce::Slider::mouseDown (e);
}

void TouchSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (ownsSource (e.source.getIndex()))
        juce::Slider::mouseDrag (e);
}

void TouchSlider::mouseUp (const juce::MouseEvent& e)
{
    if (ownsSource (e.source.getIndex()))
    {
        juce::Slider::mouseUp (e);
        // Ownership ends only after the base slider has finished its drag.
        ownerSource = -1;
    }
}

void TouchSlider::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();

    // There is no peer until the slider sits in a native window. This can run repeatedly for the
    // same window.
    if (auto* peer = getPeer())
        registerWindowForTouch (*peer);
}

} // namespace nativeUI
