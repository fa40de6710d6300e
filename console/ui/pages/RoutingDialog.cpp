#include "ui/pages/RoutingDialog.h"

namespace nativeUI
{

RoutingDialog::RoutingDialog (const juce::String& title, juce::Colour background) : PlacedWindow (title, background, true, false, 1.0f)
{
    // KEYBOARD types into the page's field: it must never take the focus from it.
    keyboard.setWantsKeyboardFocus (false);
    keyboard.setMouseClickGrabsKeyboardFocus (false);

    // The window manages its own children; these two sit above the content.
    juce::Component::addAndMakeVisible (back);
    juce::Component::addAndMakeVisible (keyboard);

    setUsingNativeTitleBar (true);
    setResizable (true, false);
    // On the desktop after the settings that make its native window anew.
    addToDesktop();
}

RoutingDialog::~RoutingDialog()
{
    juce::Component::removeChildComponent (&back);
    juce::Component::removeChildComponent (&keyboard);
}

void RoutingDialog::resized()
{
    juce::DialogWindow::resized();

    if (auto* content = getContentComponent())
        content->setBounds (4, 42, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 46));

    back.setBounds (8, 4, 130, 28);
    keyboard.setBounds (146, 4, 110, 28);
    back.toFront (false);
    keyboard.toFront (false);
}

void RoutingDialog::closeButtonPressed()
{
    if (onClose)
        onClose();

    setVisible (false);
}

} // namespace nativeUI

namespace nativeUI
{

bool RoutingDialog::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}

} // namespace nativeUI
